/*
 * Writes JSON text whose bytes depend only on the keys and values given. Text passes through one
 * string writer, canonicalJSONFields turns a map of text values into fragments, the caller may add
 * numbers or null to them, and canonicalJSONObject joins the lot. Nothing is sorted while writing,
 * because CanonicalKeyOrder already keeps both kinds of map in order. Text with an unpaired
 * surrogate yields nullopt, and the partly written buffer is dropped with it.
 */
#include "mandate/CanonicalJson.h"

#include "mandate/MandateFormat.h"

namespace orvane {

// Compares whole code points, not UTF-16 units: U+1F600 is stored as D83D DE00, so by units it
// would sort before U+FF61 although its scalar value is larger.
bool CanonicalKeyOrder::operator()(const QString& a, const QString& b) const
{
    qsizetype ia = 0;
    qsizetype ib = 0;
    while (ia < a.size() && ib < b.size()) {
        const char32_t ca = mandate_format::nextCodePoint(a, ia);
        const char32_t cb = mandate_format::nextCodePoint(b, ib);
        if (ca != cb)
            return ca < cb;
    }
    // One key ran out with no difference found, so the shorter sorts first: "ab" comes before
    // "abc". Equal keys give false, as std::map needs from a strict ordering.
    return ia == a.size() && ib < b.size();
}

namespace {

// False, with `out` partly written, when the text holds a lone or reversed surrogate.
[[nodiscard]] bool appendCanonicalJSONString(QByteArray& out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            // A run of non-ASCII text goes out as its UTF-8, surrogate pairs kept together. The
            // encoder would write "?" for an unpaired surrogate, so such a run is refused first.
            qsizetype j = i + 1;
            while (j < n && text[j].unicode() >= 0x80)
                ++j;
            const QStringView run = text.sliced(i, j - i);
            if (!run.isValidUtf16())
                return false;
            out.append(run.toUtf8());
            i = j;
            continue;
        }
        switch (c) {
        case u'"':
            out.append("\\\"", 2);
            break;
        case u'\\':
            out.append("\\\\", 2);
            break;
        case 0x08:
            out.append("\\b", 2);
            break;
        case 0x09:
            out.append("\\t", 2);
            break;
        case 0x0A:
            out.append("\\n", 2);
            break;
        case 0x0C:
            out.append("\\f", 2);
            break;
        case 0x0D:
            out.append("\\r", 2);
            break;
        default:
            if (c < 0x20) {
                const char esc[6] = {'\\', 'u', '0', '0', hex[(c >> 4) & 0xF], hex[c & 0xF]};
                out.append(esc, 6);
            } else {
                out.append(static_cast<char>(c));
            }
        }
        ++i;
    }
    out.append('"');
    return true;
}

} // namespace

std::optional<QByteArray> canonicalJSONString(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    if (!appendCanonicalJSONString(out, text))
        return std::nullopt;
    return out;
}

std::optional<CanonicalFragments> canonicalJSONFields(const CanonicalTextFields& fields)
{
    CanonicalFragments out;
    for (const auto& [key, value] : fields) {
        auto fragment = canonicalJSONString(value);
        if (!fragment)
            return std::nullopt;
        out.emplace(key, std::move(*fragment));
    }
    return out;
}

std::optional<QByteArray> canonicalJSONObject(const CanonicalFragments& fragments)
{
    QByteArray out;
    qsizetype size = 2;
    // The 4 covers two quotes, a colon and a comma. This is only a reservation: escapes or
    // non-ASCII text in a key may need more, and the array then grows.
    for (const auto& [key, fragment] : fragments)
        size += key.size() + fragment.size() + 4;
    out.reserve(size);
    out.append('{');
    bool first = true;
    for (const auto& [key, fragment] : fragments) {
        if (!first)
            out.append(',');
        first = false;
        if (!appendCanonicalJSONString(out, key))
            return std::nullopt;
        out.append(':');
        // The fragment goes in unchecked and unescaped, so it must already be complete JSON.
        out.append(fragment);
    }
    out.append('}');
    return out;
}

QByteArray canonicalJSONInteger(qint64 value)
{
    return QByteArray::number(value);
}

} // namespace orvane
