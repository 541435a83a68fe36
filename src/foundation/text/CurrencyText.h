#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace orvane {

// `amount` in `locale`'s currency form for the ISO code `code` ("$40", "40,00 €"), rounded the way ICU
// rounds by default (half to even). `maxFractionDigits` caps the currency's own number of decimals; none
// keeps them. None when the locale or the code cannot be formatted.
// A currency code in use today, as ISO 4217 lists it and ICU knows it: three ASCII letters, in either case ("USD",
// "eur"). Anything else a server sends as a currency is not one.
bool isCurrencyCode(const QString& code);

std::optional<QString> currencyText(double amount, const QString& code, const QLocale& locale,
                                    std::optional<int> maxFractionDigits = std::nullopt);

} // namespace orvane
