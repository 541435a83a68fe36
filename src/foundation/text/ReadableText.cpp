#include "foundation/text/ReadableText.h"

#include "foundation/strict/TextOrder.h"
#include "foundation/text/IcuText.h"
#include "foundation/text/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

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

// An emoji's own character (a pictograph, a flag, a keycap): its joiners and presentation selectors are part of the
// picture it shows.
bool isEmojiCharacter(const QString& character)
{
    int32_t at = 0;
    UChar32 first = 0;
    U16_NEXT(icuText(character), at, int32_t(character.size()), first);
    return u_hasBinaryProperty(first, UCHAR_EXTENDED_PICTOGRAPHIC)
           || u_hasBinaryProperty(first, UCHAR_REGIONAL_INDICATOR) || character.endsWith(QChar(0x20E3));
}

bool visibleCharacter(const QString& character)
{
    const bool emoji = isEmojiCharacter(character);
    const int32_t length = int32_t(character.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U16_NEXT(icuText(character), at, length, c);
        if (!showsAsItself(c) || (!emoji && u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)))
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
