#include "commerce/ReadablePrice.h"

#include "foundation/text/CurrencyText.h"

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
    return std::isfinite(amount) && amount > 0 && amount <= kMaxPayableAmount;
}

bool isChargeAmount(double amount)
{
    return std::isfinite(amount) && amount >= 0 && amount <= kMaxPayableAmount;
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
        return true;
    const CommerceBuyerPickProduct& product = *pick.product;
    if (!isReadableCurrency(product.currency) || !payable(product.price) || !payable(product.wasPrice))
        return false;
    for (const CommerceBuyerPickVariant& variant : product.variants.value_or(QList<CommerceBuyerPickVariant>())) {
        if (!payable(variant.price))
            return false;
    }
    for (const CommerceBuyingOption& offer : product.offers.value_or(QList<CommerceBuyingOption>())) {
        if (!payable(offer.price) || !payable(offer.total) || !payable(offer.wasPrice)
            || (offer.shipping && !isChargeAmount(*offer.shipping)))
            return false;
    }
    return true;
}

} // namespace orvane
