/*
 * Appends JSON straight to the caller's byte array, with one flag deciding whether a comma comes
 * before the next item. Keys, values and opening brackets ask separate() first and then set the
 * flag for whatever follows them. Nesting isn't checked: the caller must pair begin and end calls
 * and write one value after each key. QJsonValue trees enter through writeCompactValue, which
 * picks the matching call by type.
 */
#include "foundation/json/CompactWriter.h"

#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace orvane::json {

namespace {

// Takes a value from 0 to 15 and gives a lower-case digit.
char hexDigit(unsigned v)
{
    return static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10);
}

} // namespace

// One flag is enough for any depth, because a closed container is itself an item of its parent. In
// {"a":[1,2],"b":3} the flag is false after '[', so 1 gets no comma; it is true after 1, so 2 gets
// one; endArray sets it again, so "b" gets one too.
void CompactWriter::separate()
{
    if (m_needsComma)
        m_out.append(',');
}

void CompactWriter::beginArray()
{
    separate();
    m_out.append('[');
    m_needsComma = false;
}

void CompactWriter::endArray()
{
    m_out.append(']');
    // Set even after an empty array, whose begin call had cleared it.
    m_needsComma = true;
}

void CompactWriter::beginObject()
{
    separate();
    m_out.append('{');
    m_needsComma = false;
}

void CompactWriter::endObject()
{
    m_out.append('}');
    m_needsComma = true;
}

// The key is copied as it stands, without escaping, so it must be plain ASCII with no quotes,
// backslashes or control characters. The QString overload escapes.
void CompactWriter::key(QLatin1StringView key)
{
    separate();
    m_out.append('"').append(key.data(), key.size()).append("\":", 2);
    // The value belongs right after the colon, so its own separate() must add nothing.
    m_needsComma = false;
}

void CompactWriter::key(const QString& key)
{
    separate();
    string(key);
    m_out.append(':');
    m_needsComma = false;
}

void CompactWriter::value(bool v)
{
    separate();
    m_out.append(v ? QByteArrayView("true") : QByteArrayView("false"));
    m_needsComma = true;
}

void CompactWriter::value(qint64 v)
{
    separate();
    m_out.append(QByteArray::number(v));
    m_needsComma = true;
}

void CompactWriter::value(double v)
{
    separate();
    // As QJsonDocument writes it: the shortest form that reads back the same, and null for what JSON cannot hold.
    if (std::isfinite(v))
        m_out.append(QByteArray::number(v, 'g', QLocale::FloatingPointShortest));
    else
        m_out.append("null", 4);
    m_needsComma = true;
}

void CompactWriter::value(const QString& v)
{
    separate();
    string(v);
    m_needsComma = true;
}

void CompactWriter::null()
{
    separate();
    m_out.append("null", 4);
    m_needsComma = true;
}

// The bytes aren't checked: they must form one complete value, or the surrounding text stops being
// valid JSON.
void CompactWriter::raw(const QByteArray& json)
{
    separate();
    m_out.append(json);
    m_needsComma = true;
}

// Appends the text quoted, escaped and in UTF-8. It leaves the comma flag alone, because a key and
// a value set it differently afterwards.
void CompactWriter::string(QStringView text)
{
    // At most six bytes per UTF-16 unit, and the quotes.
    const qsizetype start = m_out.size();
    // Room for the worst case is made once, so the loop writes through a bare pointer without
    // bounds checks. A one-letter text gets 8 bytes and uses 3.
    m_out.resize(start + text.size() * 6 + 2);
    char* out = m_out.data() + start;
    *out++ = '"';
    const char16_t* src = text.utf16();
    const char16_t* const end = src + text.size();
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *out++ = static_cast<char>(u);
                continue;
            }
            *out++ = '\\';
            switch (u) {
            case u'"':
                *out++ = '"';
                break;
            case u'\\':
                *out++ = '\\';
                break;
            case 0x8:
                *out++ = 'b';
                break;
            case 0xc:
                *out++ = 'f';
                break;
            case 0xa:
                *out++ = 'n';
                break;
            case 0xd:
                *out++ = 'r';
                break;
            case 0x9:
                *out++ = 't';
                break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hexDigit(u >> 4);
                *out++ = hexDigit(u & 0xf);
            }
        } else if (u < 0x800) {
            *out++ = static_cast<char>(0xc0 | (u >> 6));
            *out++ = static_cast<char>(0x80 | (u & 0x3f));
        } else if (u == 0xfeff) {
            // Escaped, so no reader takes it for a byte order mark.
            out = std::copy_n("\\ufeff", 6, out);
        } else if (u < 0xd800 || u > 0xdfff) {
            *out++ = static_cast<char>(0xe0 | (u >> 12));
            *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            *out++ = static_cast<char>(0x80 | (u & 0x3f));
        } else if (u < 0xdc00 && src != end && *src >= 0xdc00 && *src <= 0xdfff) {
            // Joins a surrogate pair, consuming its second unit: d83d de00 gives 0x10000 + 0xf400
            // + 0x200 = 0x1f600, written as the four bytes f0 9f 98 80.
            const char32_t c = 0x10000 + ((char32_t(u) - 0xd800) << 10) + (char32_t(*src++) - 0xdc00);
            *out++ = static_cast<char>(0xf0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            *out++ = static_cast<char>(0x80 | (c & 0x3f));
        } else {
            // A lone surrogate has no UTF-8 form: escaped, as QJsonDocument does.
            *out++ = '\\';
            *out++ = 'u';
            *out++ = hexDigit((u >> 12) & 0xf);
            *out++ = hexDigit((u >> 8) & 0xf);
            *out++ = hexDigit((u >> 4) & 0xf);
            *out++ = hexDigit(u & 0xf);
        }
    }
    *out++ = '"';
    // Cuts off the unused part of the worst-case room, so the next append lands right after the
    // closing quote.
    m_out.resize(out - m_out.constData());
}

void writeCompactValue(CompactWriter& w, const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        w.value(v.toBool());
        return;
    case QJsonValue::String:
        w.value(v.toString());
        return;
    case QJsonValue::Object:
        // Nested trees are turned into bytes as a whole and inserted as one value.
        w.raw(compactBytes(v.toObject()));
        return;
    case QJsonValue::Array:
        w.raw(compactBytes(v.toArray()));
        return;
    case QJsonValue::Double: {
        // A whole number kept as an integer is written as one.
        const QVariant number = v.toVariant();
        // Going through a double would lose digits above 2^53: 9007199254740993 would come out as
        // 9007199254740992.
        if (number.typeId() == QMetaType::LongLong || number.typeId() == QMetaType::Int)
            w.value(number.toLongLong());
        else
            w.value(v.toDouble());
        return;
    }
    // Null comes here, and so does an undefined value, which has no JSON form of its own.
    default:
        w.null();
        return;
    }
}

} // namespace orvane::json
