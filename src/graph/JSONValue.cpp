#include "graph/JSONValue.h"

#include <QHashFunctions>
#include <QLocale>

#include <cmath>

namespace orvane {

namespace {

// Plain notation in the middle range, exponent notation for very large and very small magnitudes;
// the shortest digits either way, so the text reads back as the same float.
QString floatText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0.0) // Qt's text drops the sign of -0.0
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    const double magnitude = std::fabs(value);
    if (magnitude < 1e-4 || magnitude >= 0x1p53)
        return QString::number(value, 'e', QLocale::FloatingPointShortest);
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QString JSONValue::displayText() const
{
    switch (kind()) {
    case Case::string:
        return std::get<QString>(m_payload);
    case Case::int64:
        return QString::number(std::get<qint64>(m_payload));
    case Case::float64:
        return floatText(std::get<double>(m_payload));
    case Case::boolean:
        return std::get<bool>(m_payload) ? QStringLiteral("true") : QStringLiteral("false");
    case Case::null:
        break;
    }
    return {};
}

json::Decoded<JSONValue> JSONValue::decode(const QJsonValue& value)
{
    // Each reading is tried in turn; the first that fits wins. Booleans never read as numbers.
    if (value.isNull() || value.isUndefined())
        return null();
    if (auto integer = json::Decoder<qint64>::decode(value))
        return int64(*integer);
    if (auto number = json::Decoder<double>::decode(value))
        return float64(*number);
    if (auto flag = json::Decoder<bool>::decode(value))
        return boolean(*flag);
    if (auto text = json::Decoder<QString>::decode(value))
        return string(std::move(*text));
    return null();
}

QJsonValue JSONValue::encode() const
{
    switch (kind()) {
    case Case::string:
        return std::get<QString>(m_payload);
    case Case::int64:
        return QJsonValue(std::get<qint64>(m_payload));
    case Case::float64:
        return std::get<double>(m_payload);
    case Case::boolean:
        return std::get<bool>(m_payload);
    case Case::null:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

size_t qHash(const JSONValue& value, size_t seed) noexcept
{
    const auto position = static_cast<int>(value.kind());
    switch (value.kind()) {
    case JSONValue::Case::string:
        return qHashMulti(seed, position, std::get<QString>(value.payload()));
    case JSONValue::Case::int64:
        return qHashMulti(seed, position, std::get<qint64>(value.payload()));
    case JSONValue::Case::float64: {
        // 0.0 and -0.0 are equal, so they must hash alike.
        const double number = std::get<double>(value.payload());
        return qHashMulti(seed, position, number == 0.0 ? 0.0 : number);
    }
    case JSONValue::Case::boolean:
        return qHashMulti(seed, position, std::get<bool>(value.payload()));
    case JSONValue::Case::null:
        break;
    }
    return qHashMulti(seed, position);
}

} // namespace orvane
