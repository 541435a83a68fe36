#include "beliefs/TimePhrase.h"

#include "foundation/text/IcuRegex.h"

#include <QStringList>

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
    return timePhraseRegex().firstMatch(text).has_value();
}

} // namespace orvane
