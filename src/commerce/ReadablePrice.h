#pragma once

#include "commerce/CommerceBuyerPick.h"
#include "mandate/PayableAmount.h"

#include <QString>

#include <optional>

namespace orvane {

// An amount a store could charge for a thing: a finite number at most kMaxPayableAmount that is not shown as nothing
// (written with two decimals, it is not "0.00": 0.004 is no price, 0.005 shows as 0.01 and is one).
bool isPayableAmount(double amount);
// A part of a price that may be nothing (shipping): exactly zero, or a payable amount.
bool isChargeAmount(double amount);
// A currency as a reply gives it: absent or empty (dollars) or an ISO 4217 code.
bool isReadableCurrency(const std::optional<QString>& currency);

// The pick names the price it is shown at (its first offer's total or price, or the product's price) and every amount
// it shows or offers reads as a price in a readable currency. A pick that does not is shown without a price and offers
// no purchase: the window says the store's price couldn't be read.
bool pickPriceReadable(const CommerceBuyerPick& pick);

} // namespace orvane
