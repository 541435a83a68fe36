#include "commerce/ReadablePrice.h"

#include "foundation/text/CurrencyText.h"
#include "foundation/text/FixedDecimals.h"

#include <cmath>

namespace orvane {

namespace {

bool payable(const std::optional<double>& amount)
{
    return !amount || isPayableAmount(*amount);
}

} // namespace

bool isPayableAmount(double amount)
{
    // As the price text writes it: an amount it would show as $0.00 is no price.
    return std::isfinite(amount) && amount > 0 && amount <= kMaxPayableAmount
           && fixedDecimals(amount, 2) != QLatin1String("0.00");
}

bool isChargeAmount(double amount)
{
    return amount == 0 || isPayableAmount(amount);
}

bool isReadableCurrency(const std::optional<QString>& currency)
{
    return !currency || currency->isEmpty() || isCurrencyCode(*currency);
}

bool pickPriceReadable(const CommerceBuyerPick& pick)
{
    if (pick.band
        && (!isReadableCurrency(pick.band->currency) || !isChargeAmount(pick.band->low)
            || !isPayableAmount(pick.band->high)))
        return false;
    if (!pick.product)
        return false;
    const CommerceBuyerPickProduct& product = *pick.product;
    if (!isReadableCurrency(product.currency) || !payable(product.price) || !payable(product.wasPrice))
        return false;
    // A price to buy it at, where the pick shows one (the first offer's, else the product's): without it, a purchase
    // would be offered at an amount nobody named, whatever other stores ask.
    const QList<CommerceBuyingOption> offers = product.offers.value_or(QList<CommerceBuyingOption>());
    const bool shownPrice = product.price || (!offers.isEmpty() && (offers.first().price || offers.first().total));
    if (!shownPrice)
        return false;
    for (const CommerceBuyerPickVariant& variant : product.variants.value_or(QList<CommerceBuyerPickVariant>())) {
        if (!payable(variant.price))
            return false;
    }
    for (const CommerceBuyingOption& offer : offers) {
        if (!payable(offer.price) || !payable(offer.total) || !payable(offer.wasPrice)
            || (offer.shipping && !isChargeAmount(*offer.shipping)))
            return false;
    }
    return true;
}

} // namespace orvane
