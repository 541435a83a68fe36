/*
 * Trims a typed one-time code and words the reason it cannot be sent. The check judges the same
 * text that typedCode returns, going from its characters to emptiness to length.
 */
#include "foundation/text/OneTimeCode.h"

#include "foundation/text/UnicodeText.h"

#include <QLocale>

#include <algorithm>

namespace orvane {

namespace {

QString digitsWanted(const OneTimeCodeRule& rule)
{
    const QLocale locale;
    if (rule.fewestDigits == rule.mostDigits)
        return locale.toString(qlonglong(rule.mostDigits)) + QStringLiteral(" digits");
    return locale.toString(qlonglong(rule.fewestDigits)) + QStringLiteral(" to ")
           + locale.toString(qlonglong(rule.mostDigits)) + QStringLiteral(" digits");
}

} // namespace

QString typedCode(const QString& typed)
{
    return trimmed(typed);
}

std::optional<QString> codeProblem(const QString& typed, const OneTimeCodeRule& rule, bool asked)
{
    const QString code = typedCode(typed);
    // An empty code passes this test, having no character to fail it, and is refused below only
    // once `asked` is set.
    if (!std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return QStringLiteral("The code is ") + digitsWanted(rule)
               + QStringLiteral(", 0 to 9, with no letters, spaces or signs between them.");
    if (asked && code.isEmpty())
        return QStringLiteral("Enter the code: ") + digitsWanted(rule) + QLatin1Char('.');
    // Every code unit is an ASCII digit now, so counting units counts digits.
    if (code.size() > rule.mostDigits || (asked && code.size() < rule.fewestDigits))
        return QStringLiteral("The code is ") + digitsWanted(rule) + QStringLiteral("; this one has ")
               + QLocale().toString(qlonglong(code.size())) + QLatin1Char('.');
    // A code still too short while typing ends here as well: "123" under a six-digit rule passes
    // until `asked` is true, and is then told it has 3.
    return std::nullopt;
}

} // namespace orvane
