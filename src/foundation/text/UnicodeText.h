#pragma once

// Text as people see it, on ICU, for QString (its UTF-16 goes to ICU as is).
//
// - A character is an extended grapheme cluster: "e" + U+0301, a flag or a family joined by ZWJ is
//   one character. Counts and "the first character" of free text go through these functions, never
//   through QString::size() or QChar.
// - Case mapping is full Unicode mapping in the root locale ("ß" upper-cases to "SS"); the user's
//   locale never matters.
// - Order, equality and keys of free text are strict::textLess / textEqual / textKey
//   (foundation/strict/TextOrder.h); regular expressions are IcuRegex (foundation/text/IcuRegex.h).
//
// Every function is pure and may run on any thread.

#include <QString>

#include <QStringList>
#include <cstdint>
#include <cstring>

namespace orvane {

// The characters of `text`, in order; joined they give `text` back.
QStringList graphemes(const QString& text);
// The first character, or the empty text for an empty text.
QString firstGrapheme(const QString& text);
qsizetype graphemeCount(const QString& text);
// Unicode scalars (code points): a surrogate pair is one, and so is a lone surrogate.
qsizetype scalarCount(const QString& text);

// `text` without leading and trailing white space and line breaks: general category Z,
// U+0009 to U+000D and U+0085, by code point. Format characters such as U+200B stay.
// trimSpacesAndTabs (Trim.h) is the narrower trim for spaces and tabs only.
QString trimmed(const QString& text);
namespace detail {
QStringView trimmedViewOfUnusualEnds(QStringView text);
}
// The same trim as a view into `text`, for callers that copy only what they keep. Inline: most texts end in
// printable ASCII and need no look-up, and callers trim many texts in a row.
inline QStringView trimmedView(QStringView text)
{
    const auto plain = [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; };
    if (text.isEmpty() || (plain(text.front()) && plain(text.back())))
        return text;
    return detail::trimmedViewOfUnusualEnds(text);
}

// Every code unit below U+0080: such a text is composed already and maps case the same way everywhere.
inline bool isAscii(QStringView text)
{
    // Names, channels and times are short: four code units at a time here beat the call for those.
    if (text.size() > 32)
        return QtPrivate::isAscii(text);
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    for (; end - p >= 4; p += 4) {
        std::uint64_t four = 0;
        std::memcpy(&four, p, sizeof four);
        if (four & 0xFF80'FF80'FF80'FF80u)
            return false;
    }
    for (; p != end; ++p) {
        if (*p >= 0x80)
            return false;
    }
    return true;
}

// Full case mapping in the root locale; the result may be longer than `text`.
QString lowercased(const QString& text);
QString uppercased(const QString& text);
// Every word's first character upper case, the rest lower case; words are separated by white space.
QString capitalizedWords(const QString& text);
// A key sent as a label shown as words: underscores as spaces, each word capitalised ("close_friend" gives
// "Close Friend").
QString labelWords(const QString& key);

// Tests of one character (a grapheme, as graphemes() gives it) by its first scalar; an empty
// text is none of them.
// Numeric_Type is not None: ASCII and other scripts' digits, fractions such as ½, numerals such as 一.
bool isNumberCharacter(const QString& character);
// The Alphabetic property: letters of every script (and letter-like marks and numerals such as Ⅻ).
bool isLetter(const QString& character);
// The Uppercase property: "A", "Ä", "Σ" (and letter-like symbols such as Ⓐ).
bool isUppercaseLetter(const QString& character);
// White space and line breaks, the ones trimmed() takes: " ", U+00A0, "\n", "\r\n", U+2028.
bool isWhiteSpace(const QString& character);

// The bidirectional formatting characters (the Bidi_Control property): the embeddings and overrides U+202A to
// U+202E, the isolates U+2066 to U+2069, the marks U+200E and U+200F and the Arabic letter mark U+061C.
inline bool isDirectionControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
// Outside text (a server's, a link's, a file's) as it may be shown: without direction controls, so that it reads in
// the order it is held ("Invoice \u202Egpj.exe" shows as "Invoice gpj.exe", not as "Invoice exe.jpg") and does not
// reorder the words around it. The same text, shared, when it holds none.
QString withoutDirectionControls(const QString& text);

} // namespace orvane
