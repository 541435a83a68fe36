/*
 * Tells whether a code names a currency in use and writes amounts in a locale's currency form,
 * both through ICU's C interface. The two functions share no state, and the formatting does not
 * consult the list of codes, so a caller that wants listed currencies only has to ask for that
 * first.
 */
#include "foundation/text/CurrencyText.h"

#include "foundation/text/IcuText.h"

#include <unicode/ucurr.h>
#include <unicode/uenum.h>
#include <unicode/unum.h>

#include <QSet>

#include <memory>

namespace orvane {

bool isCurrencyCode(const QString& code)
{
    // Built once, on the first call; if ICU cannot open its list, the set stays empty and every
    // code is refused.
    static const QSet<QString> codes = [] {
        QSet<QString> out;
        UErrorCode status = U_ZERO_ERROR;
        UEnumeration* all = ucurr_openISOCurrencies(UCURR_COMMON | UCURR_NON_DEPRECATED, &status);
        if (U_FAILURE(status))
            return out;
        int32_t length = 0;
        while (const char* one = uenum_next(all, &length, &status)) {
            if (U_FAILURE(status))
                break;
            out.insert(QString::fromLatin1(one, length));
        }
        uenum_close(all);
        return out;
    }();
    if (code.size() != 3)
        return false;
    // Checked before upper-casing, which can turn another letter into an ASCII one: "ınr" with a
    // dotless i would become "INR".
    for (const QChar c : code) {
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            return false;
    }
    return codes.contains(code.toUpper());
}

std::optional<QString> currencyText(double amount, const QString& code, const QLocale& locale,
                                    std::optional<int> maxFractionDigits)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray localeID = locale.name().toUtf8();
    std::unique_ptr<UNumberFormat, decltype(&unum_close)> format(
        unum_open(UNUM_CURRENCY, nullptr, 0, localeID.constData(), nullptr, &status), &unum_close);
    if (U_FAILURE(status) || !format)
        return std::nullopt;
    unum_setTextAttribute(format.get(), UNUM_CURRENCY_CODE, icuText(code), static_cast<int32_t>(code.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // After the code: setting the currency brings back its own fraction digits.
    if (maxFractionDigits)
        unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, *maxFractionDigits);
    UChar buffer[128];
    const int32_t length = unum_formatDouble(format.get(), amount, buffer, 128, nullptr, &status);
    // A text of exactly 128 units still passes: ICU only warns that no terminator fitted, and the
    // explicit length below makes one unnecessary.
    if (U_FAILURE(status) || length <= 0 || length > 128)
        return std::nullopt;
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}

} // namespace orvane
