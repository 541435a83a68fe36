#pragma once

#include "mandate/PurchaseTerms.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace orvane {

// The spending cap of a purchase the shopping agent checks out: whole currency units, never below 1 and never above
// the payable bound. Every function gives none for an amount the 64-bit arithmetic cannot hold (an infinite or huge
// price or total), which then counts as an amount that does not parse.
struct ExecutorCapRange {
    qint64 lower = 0;
    qint64 upper = 0;

    qint64 clamp(qint64 value) const { return qBound(lower, value, upper); }
    bool operator==(const ExecutorCapRange&) const = default;
};

// The price plus 15 %, but at least 10 units more, rounded up to a whole unit.
std::optional<qint64> defaultExecutorCap(double price);
// From the price rounded up to twice the default cap.
std::optional<ExecutorCapRange> executorCapRange(double price);
// From the confirmed total rounded up to twice the grand total rounded down; none unless both texts are numbers.
std::optional<ExecutorCapRange> executorCapRange(const QString& confirmedTotal, const QString& grandTotal);
// `value` rounded down, when a 64-bit integer holds it.
std::optional<qint64> wholeUnitsDown(double value);
// "131.00".
QString executorCapText(qint64 cap);

// What a purchase the shopping agent checks out is expected to cost before the store names its total: the item's
// price times the quantity (below 2 counts as 1). None when the route only fills a cart on this computer, or when the
// price or the product is not a price (ReadablePrice).
std::optional<double> estimatedSpend(const QString& effectiveMechanism, const QString& effectiveOutcome,
                                     std::optional<double> price, qint64 quantity);
// The spending limit shown for that spend before the store names its total: the cap the user chose, else the
// default, always within the spend's range. It is the limit the purchase takes when the user presses.
std::optional<qint64> shownExecutorCap(double spend, std::optional<qint64> chosen);

// The terms' totals are money a mandate binds (two decimals, above nothing, not past the payable bound) in a currency
// the app can name: the store's total reads. The unit price is left to the mandate's own checks.
bool signingTermsReadable(const PurchaseTerms& terms);
inline const QString kTotalUnreadable = QStringLiteral("The store's total couldn't be read, so nothing was sent.");
// Said before Link is asked when the spending limit is below a total the store already named: the checkout would
// stop over the cap. None when the limit covers the total; a limit or total that is no price is said to be
// unreadable, never written out.
std::optional<QString> capBelowTotalSentence(std::optional<double> limit, std::optional<double> total,
                                             const std::optional<QString>& currency);

// How an order the store told back goes beyond the spend the user approved ("not in the USD you approved", "more
// than the $50 you approved"); none when it is within it. Amounts are decimal texts.
std::optional<QString> beyondApprovedSpend(const QString& total, const QString& currency, const QString& approvedTotal,
                                           const QString& approvedCurrency);

} // namespace orvane
