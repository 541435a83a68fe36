/*
 * Walks JSON bytes once, tracking whether it is inside a string, and gives the offset of the first
 * surrogate escape that lacks its other half.
 */
#include "foundation/json/LoneSurrogate.h"

#include <QChar>

namespace orvane::json {

namespace {

// The code unit of the escape "\uXXXX" starting at `at`, when there is one.
std::optional<char16_t> unicodeEscapeAt(const QByteArray& bytes, qsizetype at)
{
    if (at + 6 > bytes.size() || bytes.at(at) != '\\' || bytes.at(at + 1) != 'u')
        return std::nullopt;
    bool ok = false;
    const uint unit = bytes.mid(at + 2, 4).toUInt(&ok, 16);
    return ok ? std::optional<char16_t>(char16_t(unit)) : std::nullopt;
}

} // namespace

std::optional<qsizetype> escapedLoneSurrogate(const QByteArray& bytes)
{
    const char* const text = bytes.constData();
    bool inString = false;
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i) {
        const char c = text[i];
        if (!inString) {
            inString = c == '"';
        } else if (c == '"') {
            inString = false;
        } else if (c == '\\') {
            const auto unit = unicodeEscapeAt(bytes, i);
            if (!unit || !QChar::isSurrogate(*unit)) {
                ++i; // the escaped character
                // Passing only the backslash and the byte after it keeps an escaped quote from
                // ending the string.
                continue;
            }
            // A low surrogate met here is lone, since a matched pair is stepped over whole.
            const auto low = QChar::isHighSurrogate(*unit) ? unicodeEscapeAt(bytes, i + 6) : std::nullopt;
            if (!low || !QChar::isLowSurrogate(*low))
                return i;
            // With the loop's own step this makes 12 bytes, two six-byte escapes.
            i += 11; // both escapes
        }
    }
    return std::nullopt;
}

} // namespace orvane::json
