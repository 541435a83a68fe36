#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace orvane {

// The spending cap of a purchase the shopping agent checks out: whole currency units. Every function gives none
// for an amount the 64-bit arithmetic cannot hold (an infinite or huge price or total), which then counts as an
// amount that does not parse.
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
// Said before Link is asked when the spending limit is below a total the store already named: the checkout would
// stop over the cap. None when the limit covers the total or either does not read.
std::optional<QString> capBelowTotalSentence(std::optional<double> limit, std::optional<double> total,
                                             const std::optional<QString>& currency);

} // namespace orvane
