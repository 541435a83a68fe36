#include "beliefs/TimePhrase.h"

#include "foundation/text/IcuRegex.h"

#include <QStringList>
#include <QVarLengthArray>

#include <string_view>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace orvane {

namespace {

// Month or season with a day, day range or year; preposition with a month or season; day before a
// month; year or decade led by a preposition or part of the period; ISO-style date; numeric date;
// relative period.
const char16_t* const kAlternatives[] = {
    uR"re(\b(?:(?:in|on|since|from|until|till|through|by|during|around|before|after|as of|next|last|this)\s+)?(?:(?:early|mid|late|the end of|end of|the start of|start of)[\s-]+)?(?:\d{1,2}(?:st|nd|rd|th)?\s+(?:of\s+)?)?(?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sept?(?:ember)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?|spring|summer|autumn|fall|winter)\.?(?:\s+\d{1,2}(?:st|nd|rd|th)?(?:\s*[-–]\s*\d{1,2}(?:st|nd|rd|th)?)?(?:,?\s+(?:19|20)\d{2}s?)?|,?\s+(?:19|20)\d{2}s?)\b)re",
    uR"re(\b(?:in|on|since|from|until|till|through|by|during|around|before|after|as of|next|last|this)\s+(?:(?:early|mid|late|the end of|end of|the start of|start of)[\s-]+)?(?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sept?(?:ember)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?|spring|summer|autumn|fall|winter)\b)re",
    uR"re(\b(?:(?:in|on|since|from|until|till|through|by|during|around|before|after|as of|next|last|this)\s+)?(?:(?:early|mid|late|the end of|end of|the start of|start of)[\s-]+)?\d{1,2}(?:st|nd|rd|th)?\s+(?:of\s+)?(?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sept?(?:ember)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?|spring|summer|autumn|fall|winter)\b)re",
    uR"re(\b(?:(?:in|on|since|from|until|till|through|by|during|around|before|after|as of|next|last|this)\s+(?:(?:early|mid|late|the end of|end of|the start of|start of)[\s-]+)?|(?:early|mid|late|the end of|end of|the start of|start of)[\s-]+)(?:19|20)\d{2}s?(?:-\d{1,2}(?:-\d{1,2})?)?\b)re",
    uR"re(\b(?:19|20)\d{2}-\d{1,2}(?:-\d{1,2})?\b)re",
    uR"re(\b\d{1,2}[/.]\d{1,2}[/.]\d{2,4}\b)re",
    uR"re(\b(?:next|last|this)\s+(?:week|weekend|month|year)\b)re",
};

const IcuRegex& timePhraseRegex()
{
    // A function-local static: compiled once, and first use from several threads is safe.
    static const IcuRegex regex = IcuRegex::compile(timePhrasePattern(), IcuRegex::CaseInsensitive).value();
    return regex;
}

// Every alternative needs a decimal digit (`\d`, or "19"/"20") or one of these words or their stems: a
// month, a season, or "week", "month", "year". Case-insensitive matching compares full case foldings, so a
// match leaves its word in the text's folding. Most texts name no time, and this rules them out without
// the matcher, which tries every alternative at every position.
constexpr std::u16string_view kRequiredStems[] = {
    u"jan", u"feb", u"mar",    u"apr",    u"may",    u"jun",  u"jul",    u"aug",  u"sep",   u"oct",
    u"nov", u"dec", u"spring", u"summer", u"autumn", u"fall", u"winter", u"week", u"month", u"year",
};

bool mayHoldTimePhrase(const QString& text)
{
    const auto* source = reinterpret_cast<const UChar*>(text.constData());
    QVarLengthArray<char16_t, 512> folded(text.size());
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(folded.data(), int32_t(folded.size()), source, int32_t(text.size()),
                                   U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        folded.resize(length);
        status = U_ZERO_ERROR;
        length = u_strFoldCase(folded.data(), int32_t(folded.size()), source, int32_t(text.size()), U_FOLD_CASE_DEFAULT,
                               &status);
    }
    if (U_FAILURE(status))
        return true;
    const QStringView view(folded.data(), length);
    for (qsizetype i = 0; i < view.size(); ++i) {
        const char16_t unit = view[i].unicode();
        if (unit < 0x80) {
            if (unit >= u'0' && unit <= u'9')
                return true;
            continue;
        }
        char32_t point = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < view.size() && QChar::isLowSurrogate(view[i + 1].unicode()))
            point = QChar::surrogateToUcs4(unit, view[++i].unicode());
        if (u_isdigit(UChar32(point)))
            return true;
    }
    for (const std::u16string_view stem : kRequiredStems) {
        if (view.contains(QStringView(stem.data(), qsizetype(stem.size()))))
            return true;
    }
    return false;
}

} // namespace

const QString& timePhrasePattern()
{
    static const QString pattern = [] {
        QStringList alternatives;
        for (const char16_t* alternative : kAlternatives)
            alternatives.append(QString::fromUtf16(alternative));
        return alternatives.join(u'|');
    }();
    return pattern;
}

bool matchesTimePhrase(const QString& text)
{
    return mayHoldTimePhrase(text) && timePhraseRegex().firstMatch(text).has_value();
}

} // namespace orvane
