/*
 * Checks a typed text against a rule and words the first fault as a sentence. The three public
 * functions go through the same search, so a fault and its sentence agree. The search walks the
 * code points first, then counts characters, then looks for a blank entry. Nothing is kept between
 * calls and the text is not altered.
 */
#include "foundation/text/EntryRule.h"

#include "foundation/text/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <QLocale>

namespace orvane {

namespace {

bool isLineBreak(char32_t c)
{
    // U+0085, the vertical tab and the form feed are left out, so they count as control characters
    // and are refused even in multiline text.
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// The scalar at `at` and its length in code units; a lone surrogate stands for itself.
char32_t scalarAt(const QString& text, qsizetype at, qsizetype& units)
{
    const QChar first = text.at(at);
    if (first.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(first, text.at(at + 1));
    }
    units = 1;
    return first.unicode();
}

bool isRefusedControl(char32_t c, bool multiline)
{
    if (multiline && (c == u'\t' || isLineBreak(c)))
        return false;
    // A surrogate seen here is a lone one, since scalarAt has already joined the pairs.
    return u_charType(UChar32(c)) == U_CONTROL_CHAR || U_IS_SURROGATE(c) || U_IS_UNICODE_NONCHAR(c);
}

// An invisible character that begins a character of its own: joiners and selectors inside a character (an emoji
// sequence, a Persian word's non-joiner after its letter) belong to the letter before them.
bool beginsInvisibleCharacter(const QString& text, qsizetype& found)
{
    qsizetype at = 0;
    for (const QString& character : graphemes(text)) {
        qsizetype units = 0;
        // U+200B between two letters forms a character of its own and is found; U+200D between two
        // joined emoji is not the first scalar and passes.
        if (u_hasBinaryProperty(UChar32(scalarAt(character, 0, units)), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
            found = at;
            return true;
        }
        at += character.size();
    }
    return false;
}

struct Found {
    EntryFault fault;
    char32_t scalar = 0;
};

std::optional<Found> characterFault(const QString& text, const EntryRule& rule)
{
    bool ignorable = false;
    for (qsizetype i = 0, units = 0; i < text.size(); i += units) {
        const char32_t c = scalarAt(text, i, units);
        // Has to come before the control test: "\n" is a control character too and would get the
        // wrong sentence.
        if (!rule.multiline && isLineBreak(c))
            return Found{EntryFault::lineBreak, c};
        if (isRefusedControl(c, rule.multiline))
            return Found{EntryFault::controlCharacter, c};
        if (rule.shownToOthers && isDirectionControl(c))
            return Found{EntryFault::directionControl, c};
        // Only noted here, so a direction control later in the text is reported ahead of an
        // earlier invisible character.
        ignorable = ignorable || u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    }
    // Only a text that holds one at all is walked by characters.
    qsizetype at = 0;
    if (rule.shownToOthers && ignorable && beginsInvisibleCharacter(text, at)) {
        qsizetype units = 0;
        return Found{EntryFault::invisibleCharacter, scalarAt(text, at, units)};
    }
    return std::nullopt;
}

std::optional<Found> firstFault(const QString& text, const EntryRule& rule)
{
    // A character fault wins over length, and length over blank: seven spaces under a limit of
    // five are too long, not blank.
    if (auto found = characterFault(text, rule))
        return found;
    // Blanks at the ends count too. A rule that leaves maxCharacters at 0 refuses any text that is
    // not empty.
    if (graphemeCount(text) > rule.maxCharacters)
        return Found{EntryFault::tooLong};
    if (rule.required && trimmedView(text).isEmpty())
        return Found{EntryFault::blank};
    return std::nullopt;
}

QString codePoint(char32_t c)
{
    // Pads to four hex digits but does not cut longer values: 0x7 gives U+0007, and 0x1F3F4 keeps
    // its five digits.
    return QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
}

// `found` must come from this same text and rule, since the blank and length sentences read both
// again.
QString sentence(const Found& found, const QString& text, const EntryRule& rule)
{
    const QString& name = rule.name;
    const QString retype = QStringLiteral("; type it again rather than pasting it.");
    switch (found.fault) {
    case EntryFault::blank:
        return name + (text.isEmpty() ? QStringLiteral(" is empty") : QStringLiteral(" is empty (spaces don’t count)"))
               + QStringLiteral("; fill it in.");
    case EntryFault::tooLong: {
        const QLocale locale;
        return name + QStringLiteral(" is ") + locale.toString(qlonglong(graphemeCount(text)))
               + QStringLiteral(" characters long; keep it to ") + locale.toString(qlonglong(rule.maxCharacters))
               + QStringLiteral(" or fewer.");
    }
    case EntryFault::lineBreak:
        return name + QStringLiteral(" holds a line break; keep it on one line.");
    case EntryFault::controlCharacter:
        // Only a one-line entry gets here with a tab; multiline rules accept it.
        if (found.scalar == u'\t')
            return name + QStringLiteral(" holds a tab; use a space instead.");
        return name + QStringLiteral(" holds a hidden control character (") + codePoint(found.scalar) + QLatin1Char(')')
               + retype;
    case EntryFault::directionControl:
        return name + QStringLiteral(" holds a text-direction control (") + codePoint(found.scalar)
               + QStringLiteral(") that changes how it reads") + retype;
    case EntryFault::invisibleCharacter:
        return name + QStringLiteral(" holds an invisible character (") + codePoint(found.scalar) + QLatin1Char(')')
               + retype;
    }
    // Every listed fault returns above; this ends the function for a value outside the enum.
    return name;
}

} // namespace

std::optional<EntryFault> entryFault(const QString& text, const EntryRule& rule)
{
    const auto found = firstFault(text, rule);
    return found ? std::optional(found->fault) : std::nullopt;
}

std::optional<QString> entryProblem(const QString& text, const EntryRule& rule)
{
    const auto found = firstFault(text, rule);
    return found ? std::optional(sentence(*found, text, rule)) : std::nullopt;
}

std::optional<QString> entryProblemWhileTyping(const QString& text, const EntryRule& rule)
{
    const auto found = firstFault(text, rule);
    // Blank is the last test made, so passing over it hides no other fault.
    if (!found || found->fault == EntryFault::blank)
        return std::nullopt;
    return sentence(*found, text, rule);
}

} // namespace orvane
