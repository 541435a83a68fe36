#include "foundation/text/ReadableText.h"

#include "foundation/strict/TextOrder.h"
#include "foundation/text/IcuText.h"
#include "foundation/text/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <QList>
#include <QStringList>

#include <algorithm>

namespace orvane {

namespace {

// NFC puts one other character in the place of `c` (a singleton decomposition: U+212A KELVIN SIGN gives "K").
bool composedAsAnother(UChar32 c)
{
    static const UNormalizer2* const nfc = [] {
        UErrorCode status = U_ZERO_ERROR;
        return unorm2_getNFCInstance(&status);
    }();
    UChar mapping[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unorm2_getRawDecomposition(nfc, c, mapping, 8, &status);
    if (U_FAILURE(status) || length <= 0)
        return false;
    int32_t at = 0;
    UChar32 first = 0;
    U16_NEXT(mapping, at, length, first);
    return at == length && first != c;
}

bool showsAsItself(UChar32 c)
{
    if (c == u' ')
        return true;
    switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SURROGATE:
        return false;
    default:
        break;
    }
    return !isDirectionControl(char32_t(c)) && !composedAsAnother(c);
}

// Marks stacked on one character beyond this draw over the lines around it: enough for Vietnamese, pointed Hebrew and
// Tibetan stacks, far from a pile that smears a row.
constexpr int kMaxMarksPerCharacter = 4;

QList<UChar32> codePoints(const QString& character)
{
    QList<UChar32> points;
    const int32_t length = int32_t(character.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U16_NEXT(icuText(character), at, length, c);
        points.append(c);
    }
    return points;
}

bool isMark(UChar32 c)
{
    const int8_t type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool isTag(UChar32 c)
{
    return c >= 0xE0020 && c <= 0xE007E;
}

// An emoji's own character (a pictograph, a flag, a keycap).
bool isEmojiCharacter(const QList<UChar32>& points)
{
    return u_hasBinaryProperty(points.first(), UCHAR_EXTENDED_PICTOGRAPHIC)
           || u_hasBinaryProperty(points.first(), UCHAR_REGIONAL_INDICATOR) || points.last() == 0x20E3;
}

// An invisible character at `i` of an emoji that is part of the picture it shows: a joiner between two pictographs, one
// presentation selector after what it selects, or the tag letters and end of a subdivision flag (🏴 then tags).
bool drawnInEmoji(const QList<UChar32>& points, qsizetype i)
{
    const UChar32 c = points.at(i);
    const UChar32 before = i > 0 ? points.at(i - 1) : 0;
    const UChar32 after = i + 1 < points.size() ? points.at(i + 1) : 0;
    if (c == 0x200D)
        return before != 0x200D && u_hasBinaryProperty(after, UCHAR_EXTENDED_PICTOGRAPHIC);
    if (c == 0xFE0F || c == 0xFE0E)
        return i > 0 && !u_hasBinaryProperty(before, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    if (isTag(c) || c == 0xE007F) {
        qsizetype first = i;
        while (first > 0 && isTag(points.at(first - 1)))
            --first;
        qsizetype last = i;
        while (last + 1 < points.size() && isTag(points.at(last + 1)))
            ++last;
        if (c == 0xE007F)
            first = last = i;
        const bool flag = first > 0 && points.at(first - 1) == 0x1F3F4;
        const bool ended = last + 1 < points.size() && points.at(last + 1) == 0xE007F;
        return c == 0xE007F ? isTag(before) : flag && ended && last - first < 7;
    }
    return false;
}

bool visibleCharacter(const QString& character)
{
    const QList<UChar32> points = codePoints(character);
    if (points.isEmpty())
        return true;
    const bool emoji = isEmojiCharacter(points);
    int marks = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const UChar32 c = points.at(i);
        if (!showsAsItself(c) || (isMark(c) && ++marks > kMaxMarksPerCharacter))
            return false;
        if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) && !(emoji && drawnInEmoji(points, i)))
            return false;
    }
    return true;
}

// The words as compared: composed, lower case, one U+0020 between words and none at the ends.
QString comparedWords(const QString& text)
{
    return lowercased(strict::textKey(text)).split(u' ', Qt::SkipEmptyParts).join(u' ');
}

} // namespace

bool readsAsHeld(const QString& text)
{
    if (isAscii(text))
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c != u'\x7F'; });
    const QStringList characters = graphemes(text);
    return std::all_of(characters.cbegin(), characters.cend(), visibleCharacter);
}

bool sameReadWords(const QString& a, const QString& b)
{
    return readsAsHeld(a) && readsAsHeld(b) && strict::textEqual(comparedWords(a), comparedWords(b));
}

} // namespace orvane
