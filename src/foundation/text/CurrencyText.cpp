#include "foundation/text/CurrencyText.h"

#include "foundation/text/IcuText.h"

#include <unicode/unum.h>

#include <memory>

namespace orvane {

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
    if (U_FAILURE(status) || length <= 0 || length > 128)
        return std::nullopt;
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}

} // namespace orvane
