/*
 * Works out whole-unit spending caps from prices and totals, and words the cases where a limit or
 * an order doesn't fit what the user approved. Prices become integer cents before any percentage
 * is taken, and results pass through one bounding step, so a range stays between 1 and the highest
 * cap. Before the store names a total, an estimated spend leads to a shown cap; afterwards the
 * range comes from the total texts instead. Nothing is kept between calls: a missing result means
 * the input couldn't be used or there is nothing to say.
 */
#include "checkout/ExecutorCap.h"

#include "buyer/BuyerPriceText.h"
#include "commerce/CommerceRunVocabulary.h"
#include "commerce/ReadablePrice.h"
#include "foundation/strict/Strict.h"
#include "foundation/text/UnicodeText.h"
#include "mandate/MandateFormat.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// 2^63: the first double past the signed 64-bit range.
constexpr double kLimit = 9223372036854775808.0;
// The highest cap: what no purchase is paid above.
constexpr qint64 kHighestCap = static_cast<qint64>(kMaxPayableAmount);

std::optional<qint64> toInt64(double value)
{
    // Casting a double outside the integer's range is undefined, so it is refused first. The lower
    // end is allowed because -2^63 fits, while 2^63 itself does not.
    if (!std::isfinite(value) || value < -kLimit || value >= kLimit)
        return std::nullopt;
    return static_cast<qint64>(value);
}

// The price in cents, rounded half away from zero.
std::optional<qint64> cents(double price)
{
    // The product can land a hair beside a whole cent, so it is rounded rather than cut off. A
    // product that overflows to infinity is refused by toInt64.
    return toInt64(std::round(price * 100.0));
}

// A limit is never nothing and never past the payable bound; a range that cannot stay within both is none.
std::optional<ExecutorCapRange> boundedRange(qint64 lower, qint64 upper)
{
    lower = std::max(lower, qint64(1));
    if (lower > kHighestCap)
        return std::nullopt;
    // std::clamp needs its bounds in order, which the check above ensures. An upper end below the
    // lower one is raised to it, leaving a range of one value.
    return ExecutorCapRange{lower, std::clamp(upper, lower, kHighestCap)};
}

// Counts in ten-thousandths of a unit, so 15 % stays exact: 100000 is the 10-unit minimum, and
// adding 9999 before dividing rounds up. For 41.04, c is 4104: 410400 plus the minimum margin
// makes 510400, which gives 52. For 100.00, 15 % is 150000, so 1150000 gives 115.
std::optional<qint64> defaultCapOfCents(qint64 c)
{
    qint64 fifteen = 0;
    qint64 hundred = 0;
    qint64 sum = 0;
    if (__builtin_mul_overflow(c, qint64(15), &fifteen) || __builtin_mul_overflow(c, qint64(100), &hundred))
        return std::nullopt;
    const qint64 margin = std::max(fifteen, qint64(100000));
    if (__builtin_add_overflow(hundred, margin, &sum) || __builtin_add_overflow(sum, qint64(9999), &sum))
        return std::nullopt;
    return sum / 10000;
}

} // namespace

std::optional<qint64> defaultExecutorCap(double price)
{
    const std::optional<qint64> c = cents(price);
    return c ? defaultCapOfCents(*c) : std::nullopt;
}

std::optional<ExecutorCapRange> executorCapRange(double price)
{
    const std::optional<qint64> c = cents(price);
    const std::optional<qint64> cap = c ? defaultCapOfCents(*c) : std::nullopt;
    qint64 rounded = 0;
    qint64 doubled = 0;
    // Adding 99 cents before dividing by 100 rounds up. For 41.04, 4203 / 100 gives 42, and the
    // default cap of 52 doubles to 104, so the range is 42 to 104.
    if (!cap || __builtin_add_overflow(*c, qint64(99), &rounded) || __builtin_mul_overflow(*cap, qint64(2), &doubled))
        return std::nullopt;
    return boundedRange(rounded / 100, doubled);
}

std::optional<ExecutorCapRange> executorCapRange(const QString& confirmedTotal, const QString& grandTotal)
{
    const std::optional<double> total = strict::parseDouble(confirmedTotal);
    const std::optional<double> grand = strict::parseDouble(grandTotal);
    if (!total || !grand)
        return std::nullopt;
    // Rounding goes inwards at both ends: with both totals at "43.19" the range is 44 to 86, as
    // twice the total is 86.38.
    const std::optional<qint64> lower = toInt64(std::ceil(*total));
    const std::optional<qint64> upper = toInt64(std::floor(2.0 * *grand));
    if (!lower || !upper)
        return std::nullopt;
    return boundedRange(*lower, *upper);
}

std::optional<qint64> wholeUnitsDown(double value)
{
    return toInt64(std::floor(value));
}

QString executorCapText(qint64 cap)
{
    return QString::asprintf("%lld.00", static_cast<long long>(cap));
}

std::optional<double> estimatedSpend(const QString& effectiveMechanism, const QString& effectiveOutcome,
                                     std::optional<double> price, qint64 quantity)
{
    if (effectiveMechanism == CommerceRunMechanism::kLocalExecutor
        && effectiveOutcome == CommerceRunOutcome::kAddToCart)
        return std::nullopt;
    if (!price || !isPayableAmount(*price))
        return std::nullopt;
    const double spend = *price * double(std::max<qint64>(quantity, 1));
    // Checked again after multiplying, since a payable unit price can pass the bound once the
    // quantity is applied.
    return isPayableAmount(spend) ? std::optional<double>(spend) : std::nullopt;
}

std::optional<qint64> shownExecutorCap(double spend, std::optional<qint64> chosen)
{
    const std::optional<ExecutorCapRange> range = executorCapRange(spend);
    if (!range)
        return std::nullopt;
    // The user's choice is still clamped below. For a spend of 41.04, no choice gives 52, a choice
    // of 500 gives 104 and a choice of 10 gives 42.
    const std::optional<qint64> cap = chosen ? chosen : defaultExecutorCap(spend);
    return range->clamp(cap.value_or(range->lower));
}

bool signingTermsReadable(const PurchaseTerms& terms)
{
    return mandate_format::isTotalText(terms.confirmedTotal) && mandate_format::isTotalText(terms.confirmedGrandTotal)
           && mandate_format::isCurrencyText(terms.currency) && isReadableCurrency(terms.currency);
}

std::optional<QString> capBelowTotalSentence(std::optional<double> limit, std::optional<double> total,
                                             const std::optional<QString>& currency)
{
    if (!limit || !total)
        return std::nullopt;
    // Written out, an amount that is no price would read as a dash: the sentence says so instead.
    if (!isPayableAmount(*total) || !isReadableCurrency(currency))
        return kTotalUnreadable;
    // Compared only after the total was checked, so an unreadable total is reported even when the
    // limit would cover it.
    if (*limit >= *total)
        return std::nullopt;
    if (!isPayableAmount(*limit))
        return kTotalUnreadable;
    // The advised limit is rounded up because caps are whole units: a total of 43.19 asks for at
    // least 44.
    return QStringLiteral("Your spending limit of ") + buyerPriceText(*limit, currency)
           + QStringLiteral(" is below the store's total of ") + buyerPriceText(*total, currency)
           + QStringLiteral(" with tax and shipping, so no order could be placed. Raise it to at least ")
           + buyerPriceText(std::ceil(*total), currency) + QStringLiteral(" before asking Link.");
}

std::optional<QString> beyondApprovedSpend(const QString& total, const QString& currency, const QString& approvedTotal,
                                           const QString& approvedCurrency)
{
    const QString code = uppercased(trimmed(currency));
    const QString approvedCode = uppercased(trimmed(approvedCurrency));
    // Currencies are compared only when both are named; with one of them blank, the amounts alone
    // decide. Trimming and uppercasing make " usd" equal to "USD".
    if (!code.isEmpty() && !approvedCode.isEmpty() && code != approvedCode)
        return QStringLiteral("not in the ") + approvedCode + QStringLiteral(" you approved");
    const std::optional<double> amount = strict::parseDouble(total);
    const std::optional<double> approved = strict::parseDouble(approvedTotal);
    // Compared in cents: the store's "50.00" is not above an approved "50".
    if (amount && approved && std::llround(*amount * 100.0) > std::llround(*approved * 100.0))
        return QStringLiteral("more than the ") + decimalPriceText(approvedTotal, approvedCurrency)
               + QStringLiteral(" you approved");
    return std::nullopt;
}

} // namespace orvane
