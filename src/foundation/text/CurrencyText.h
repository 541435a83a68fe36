#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace orvane {

// `amount` in `locale`'s currency form for the ISO code `code` ("$40", "40,00 €"), rounded the way ICU
// rounds by default (half to even). `maxFractionDigits` caps the currency's own number of decimals; none
// keeps them. None when the locale or the code cannot be formatted.
std::optional<QString> currencyText(double amount, const QString& code, const QLocale& locale,
                                    std::optional<int> maxFractionDigits = std::nullopt);

} // namespace orvane
