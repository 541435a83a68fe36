#pragma once

#include "commerce/CommerceBuyerPick.h"

#include <QString>

#include <optional>

namespace orvane {

// No store sells one thing for more; a larger amount from a server is a broken reply, not a price.
inline constexpr double kMaxPayableAmount = 1'000'000;

// An amount a store could charge for a thing: a finite number above zero, at most kMaxPayableAmount.
bool isPayableAmount(double amount);
// A part of a price that may be nothing (shipping): finite, zero or more, at most kMaxPayableAmount.
bool isChargeAmount(double amount);
// A currency as a reply gives it: absent or empty (dollars) or an ISO 4217 code.
bool isReadableCurrency(const std::optional<QString>& currency);

// Every amount the pick shows or offers reads as a price in a readable currency. A pick that does not is shown
// without a price and offers no purchase: the window says the store's price couldn't be read.
bool pickPriceReadable(const CommerceBuyerPick& pick);

} // namespace orvane
