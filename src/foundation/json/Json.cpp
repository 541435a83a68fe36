/*
 * Turns JSON bytes into Qt values and then into exact C++ types, with failures returned as
 * DecodeError values. Parsing comes first, then a Decoder specialization checks the value's JSON
 * type before converting it, so a wrong type is an error and not Qt's silent default. An error
 * starts at the failing value, and outer levels add their keys through prefixed() as it travels
 * up. ObjectReader instead holds the error itself and keeps the first one. The remaining helpers
 * write compact bytes and load an object from a file.
 */
#include "foundation/json/Json.h"

#include <QFile>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace orvane::json {

// Joins components with dots, except before an index such as "[2]": the path items, [2], price
// reads "items[2].price". An empty path, meaning the top-level value, gives an empty string.
QString DecodeError::pathString() const
{
    QString out;
    for (const QString& c : path) {
        if (c.startsWith(u'[') || out.isEmpty())
            out += c;
        else
            out += u'.' + c;
    }
    return out;
}

// Gives, for example, "type mismatch: expected string, found number at items[2].price"; the " at "
// part is dropped when the path is empty.
QString DecodeError::description() const
{
    QString what;
    switch (kind) {
    case Kind::KeyNotFound:
        what = QStringLiteral("missing key");
        break;
    case Kind::TypeMismatch:
        what = QStringLiteral("type mismatch");
        break;
    case Kind::ValueNotFound:
        what = QStringLiteral("null value");
        break;
    case Kind::DataCorrupted:
        what = QStringLiteral("data corrupted");
        break;
    }
    const QString at = pathString();
    return what + QStringLiteral(": ") + reason + (at.isEmpty() ? QString() : QStringLiteral(" at ") + at);
}

// Works on a copy and puts the component in front, because errors travel from the inner value
// outwards: "price" prefixed with "[2]" and then "items" ends up as items, [2], price.
DecodeError DecodeError::prefixed(const QString& component) const
{
    DecodeError e = *this;
    e.path.prepend(component);
    return e;
}

// Unlike the other factories this one already fills the path, so Field::read returns it without
// calling prefixed(); doing both would list the key twice.
DecodeError DecodeError::keyNotFound(const QString& key)
{
    // The key itself is part of the path once the reader prefixes it.
    return {Kind::KeyNotFound, {key}, QStringLiteral("no value for key")};
}

DecodeError DecodeError::typeMismatch(const QString& expected)
{
    return {Kind::TypeMismatch, {}, QStringLiteral("expected ") + expected};
}

DecodeError DecodeError::valueNotFound(const QString& expected)
{
    return {Kind::ValueNotFound, {}, QStringLiteral("expected ") + expected + QStringLiteral(", found null")};
}

DecodeError DecodeError::corrupted(const QString& reason)
{
    return {Kind::DataCorrupted, {}, reason};
}

const char* jsonTypeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "bool";
    case QJsonValue::Double:
        return "number";
    case QJsonValue::String:
        return "string";
    case QJsonValue::Array:
        return "array";
    case QJsonValue::Object:
        return "object";
    case QJsonValue::Undefined:
        // A key looked up but absent is Undefined, which the error text reports as "found
        // nothing".
        break;
    }
    return "nothing";
}

// Null gets its own error kind, so callers can tell a null value from one of the wrong type.
DecodeError mismatch(const QJsonValue& v, const char* expected)
{
    if (v.isNull())
        return DecodeError::valueNotFound(QString::fromLatin1(expected));
    return DecodeError::typeMismatch(QString::fromLatin1(expected) + QStringLiteral(", found ")
                                     + QString::fromLatin1(jsonTypeName(v)));
}

Decoded<bool> Decoder<bool>::decode(const QJsonValue& v)
{
    if (!v.isBool())
        return std::unexpected(mismatch(v, "bool"));
    return v.toBool();
}

Decoded<QString> Decoder<QString>::decode(const QJsonValue& v)
{
    // toString() gives an empty string for other types, so without this check a number would pass
    // as "".
    if (!v.isString())
        return std::unexpected(mismatch(v, "string"));
    return v.toString();
}

Decoded<double> Decoder<double>::decode(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::unexpected(mismatch(v, "number"));
    return v.toDouble();
}

Decoded<qint64> Decoder<qint64>::decode(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::unexpected(mismatch(v, "integer"));
    // Qt keeps integer literals as exact 64-bit values; a double only counts when it is integral and in range.
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int)
        return var.toLongLong();
    const double d = v.toDouble();
    // The upper bound is exclusive because the largest 64-bit integer has no exact double: it
    // rounds up to 2^63, which would overflow the cast. The lower bound, -2^63, is exact and
    // allowed. 0.5 fails the trunc test, and 1e300 the range test.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::unexpected(DecodeError::corrupted(QStringLiteral("number does not fit a 64-bit integer")));
    return static_cast<qint64>(d);
}

// Decodes at 64 bits first and then narrows, so 3000000000 is reported as out of range instead of
// wrapping to a negative number.
Decoded<int> Decoder<int>::decode(const QJsonValue& v)
{
    auto wide = Decoder<qint64>::decode(v);
    if (!wide)
        return std::unexpected(wide.error());
    if (*wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
        return std::unexpected(DecodeError::corrupted(QStringLiteral("number does not fit a 32-bit integer")));
    return static_cast<int>(*wide);
}

Decoded<QJsonObject> Decoder<QJsonObject>::decode(const QJsonValue& v)
{
    if (!v.isObject())
        return std::unexpected(mismatch(v, "object"));
    return v.toObject();
}

Decoded<QJsonArray> Decoder<QJsonArray>::decode(const QJsonValue& v)
{
    if (!v.isArray())
        return std::unexpected(mismatch(v, "array"));
    return v.toArray();
}

namespace {

// Where the first raw control character (U+0000 to U+001F) stands inside a string: JSON takes them there only escaped,
// and Qt's parser takes them as they are (a NUL would then travel on in the decoded text).
std::optional<qsizetype> rawControlInString(const QByteArray& bytes)
{
    const char* const text = bytes.constData();
    bool inString = false;
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and count as control
        // characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (!inString) {
            inString = c == '"';
        } else if (c == '\\') {
            // Without this skip, the escaped quote in "a\"b" would end the string early and
            // reverse inside and outside for the rest of the text.
            ++i; // the escaped character; the parser judges the escape
        } else if (c == '"') {
            inString = false;
        } else if (c < 0x20) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

Decoded<QJsonValue> parse(const QByteArray& bytes)
{
    // Runs before Qt's parser, which would accept these characters. Line breaks and tabs between
    // tokens still pass.
    if (const auto at = rawControlInString(bytes))
        return std::unexpected(DecodeError::corrupted(
            QStringLiteral("invalid JSON (unescaped control character in a string at offset %1)").arg(*at)));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        return std::unexpected(DecodeError::corrupted(
            QStringLiteral("invalid JSON (%1 at offset %2)").arg(err.errorString()).arg(err.offset)));
    if (doc.isObject())
        return QJsonValue(doc.object());
    if (doc.isArray())
        return QJsonValue(doc.array());
    return std::unexpected(DecodeError::corrupted(QStringLiteral("empty document")));
}

Decoded<QJsonValue> parseValue(const QByteArray& bytes)
{
    // Qt's parser takes only an object or an array at the top; one element of an array written around the bytes is the
    // value itself, whatever its kind.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + bytes + ']', &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(
            DecodeError::corrupted(QStringLiteral("The given data was not valid JSON (%1)").arg(error.errorString())));
    const QJsonArray wrapped = doc.array();
    // Empty input becomes [] with no element, and 1,2 becomes an array of two; both parse, but
    // neither is a single value.
    if (wrapped.size() != 1)
        return std::unexpected(DecodeError::corrupted(QStringLiteral("The given data was not valid JSON")));
    return wrapped.at(0);
}

// After a failure m_object stays empty, so later lookups find no keys while m_error keeps the
// cause.
ObjectReader::ObjectReader(const QJsonValue& value)
{
    if (value.isObject())
        m_object = value.toObject();
    else
        m_error = mismatch(value, "object");
}

bool ObjectReader::hasValue(const QString& key) const
{
    const QJsonValue v = m_object.value(key);
    return !v.isUndefined() && !v.isNull();
}

void ObjectReader::fail(const QString& key, const QString& reason)
{
    // The first error wins, including one set by the constructor; later failures are often only
    // its consequences.
    if (m_error)
        return;
    DecodeError e = DecodeError::corrupted(reason);
    if (!key.isEmpty())
        e.path.prepend(key);
    m_error = e;
}

QByteArray compactBytes(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray compactBytes(const QJsonArray& a)
{
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// A file that can't be opened, invalid JSON and a top-level array all give nullopt, so the caller
// can't tell them apart.
std::optional<QJsonObject> readObjectFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace orvane::json
