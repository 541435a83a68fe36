#include "foundation/json/QtJsonRules.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <system_error>

namespace orvane::json::detail {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether the string whose first byte is at `begin` is a text value written without escapes but with a raw control
// character: the QJsonObject reader drops its opening byte order mark (see plainTextAsQtReads), and written with
// escapes for the parser it would keep it.
bool isPlainTextValueToEscape(std::string_view bytes, std::size_t begin)
{
    std::size_t end = begin;
    bool control = false;
    while (end < bytes.size() && bytes[end] != '"') {
        if (bytes[end] == '\\')
            return false;
        control = control || static_cast<unsigned char>(bytes[end]) < 0x20;
        ++end;
    }
    std::size_t next = end + 1;
    while (next < bytes.size() && isSpace(bytes[next]))
        ++next;
    return control && end < bytes.size() && (next == bytes.size() || bytes[next] != ':');
}

// Each byte of `bytes` handed to `write` with whether it goes as an escape of its own (see sizeEscapedAsQtReads); the
// byte order mark that opens a plain text value is left out, as the QJsonObject reader leaves it out.
template <class Write>
void escapeAsQtReads(std::string_view bytes, Write&& write)
{
    bool inString = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (!inString) {
            inString = c == '"';
            write(c, false);
            if (inString && bytes.substr(i + 1).starts_with(kByteOrderMark) && isPlainTextValueToEscape(bytes, i + 1))
                i += kByteOrderMark.size();
        } else if (c == '\\' && i + 1 < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[++i]);
            if (next < 0x20 || next >= 0x80) {
                write(next, true);
            } else {
                write(c, false);
                write(next, false);
            }
        } else {
            inString = c != '"';
            write(c, c < 0x20);
        }
    }
}

} // namespace

std::string_view plainTextAsQtReads(std::string_view utf8)
{
    if (utf8.starts_with(kByteOrderMark))
        utf8.remove_prefix(kByteOrderMark.size());
    return utf8;
}

QString textKeepingByteOrderMark(std::string_view utf8)
{
    if (!utf8.starts_with(kByteOrderMark))
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    return QChar(0xfeff) + textKeepingByteOrderMark(utf8.substr(kByteOrderMark.size()));
}

bool textAsQJsonReads(const char* p, QString& out, const char** end)
{
    out.clear();
    const char* run = p;
    // The text has an escape or a lone surrogate: Qt's parser keeps every byte order mark in it.
    const auto flush = [&] {
        if (p != run)
            out += textKeepingByteOrderMark(std::string_view(run, std::size_t(p - run)));
    };
    for (;;) {
        if (*p == '"') {
            flush();
            if (end)
                *end = p;
            return true;
        }
        if (*p != '\\') {
            ++p;
            continue;
        }
        flush();
        char16_t unit = 0;
        int length = 2;
        switch (p[1]) {
        case 'b':
            unit = u'\b';
            break;
        case 'f':
            unit = u'\f';
            break;
        case 'n':
            unit = u'\n';
            break;
        case 'r':
            unit = u'\r';
            break;
        case 't':
            unit = u'\t';
            break;
        case 'u':
            for (int i = 2; i < 6; ++i) {
                const int digit = hexValue(p[i]);
                if (digit < 0)
                    return false;
                unit = static_cast<char16_t>(unit << 4 | digit);
            }
            length = 6;
            break;
        default:
            // A byte from 0x80 on begins a longer UTF-8 sequence here, whose rest Qt's parser then refuses on its own.
            if (static_cast<unsigned char>(p[1]) >= 0x80)
                return false;
            unit = static_cast<unsigned char>(p[1]);
            break;
        }
        out += QChar(unit);
        p += length;
        run = p;
    }
}

bool numberAsQtReads(std::string_view token, double& out)
{
    while (!token.empty()
           && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    const char* p = token.data();
    const char* const end = p + token.size();
    const auto digits = [&p, end] {
        while (p < end && isDigit(*p))
            ++p;
    };
    if (p < end && *p == '-')
        ++p;
    if (p < end && *p == '0')
        ++p;
    else
        digits();
    if (p < end && *p == '.') {
        ++p;
        digits();
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        digits();
    }
    if (p != end || token.empty())
        return false;
    // std::from_chars draws Qt's lines: what overflows, and what rounds to zero from digits that are not all zero, is
    // out of range.
    const auto [at, error] = std::from_chars(token.data(), end, out);
    return error == std::errc() && at == end;
}

int nestingOf(std::string_view json)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::size_t sizeEscapedAsQtReads(std::string_view bytes)
{
    std::size_t size = 0;
    escapeAsQtReads(bytes, [&size](unsigned char, bool escape) { size += escape ? 6 : 1; });
    return size;
}

void writeEscapedAsQtReads(std::string_view bytes, char* out)
{
    escapeAsQtReads(bytes, [&out](unsigned char c, bool escape) {
        if (!escape) {
            *out++ = static_cast<char>(c);
            return;
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        const char unit[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out = std::copy(std::begin(unit), std::end(unit), out);
    });
}

} // namespace orvane::json::detail
