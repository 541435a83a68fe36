/*
 * Words a checkout route for the user. `routeDescription` picks a sentence by mechanism and
 * refines it by link type or, for the local executor, by outcome; `prepareCheckoutHint` goes by
 * link type alone. Neither keeps state, and both pass the merchant name through `storeOrDefault`
 * before using it.
 */
#include "checkout/CheckoutRouteText.h"

#include "buyer/BuyerRouteText.h"
#include "commerce/CommercePurchaseSheet.h"
#include "commerce/CommerceRunVocabulary.h"

namespace orvane {

namespace {

constexpr QLatin1StringView kContactSeller{"contact_seller"};

// An absent value matches no word, so a missing outcome or link type falls through to the general
// sentence of its mechanism. The comparison is exact, including case.
bool is(const std::optional<QString>& value, QLatin1StringView word)
{
    return value && *value == word;
}

} // namespace

std::optional<QString> routeDescription(const std::optional<QString>& mechanism, const std::optional<QString>& outcome,
                                        const std::optional<QString>& linkType, const QString& merchantName)
{
    if (!mechanism)
        return std::nullopt;
    const QString m = storeOrDefault(merchantName);
    if (*mechanism == CommerceRunMechanism::kProtocolCheckout)
        return QStringLiteral("Prepares this order with %1. It is placed only when you confirm the total.").arg(m);
    if (*mechanism == CommerceRunMechanism::kCheckoutLink) {
        // This link type ends in the cart, not at checkout, so the sentence asks the user to check
        // it first.
        if (is(linkType, CommercePurchaseSheet::kLinkAmazonAddToCartUrl))
            return QStringLiteral("Opens your cart at %1 with this item. Check it and place the order there.").arg(m);
        return QStringLiteral("Opens checkout at %1 with this item in your cart. You place the order there.").arg(m);
    }
    if (*mechanism == CommerceRunMechanism::kLocalExecutor) {
        // Nothing is bought on this route, so it must be caught before the sentence about checking
        // out and approving.
        if (is(outcome, kContactSeller))
            return QStringLiteral("Your computer drafts a message to the seller. You send it.");
        return QStringLiteral("The shopping agent checks out at %1 from this computer. Nembry places the order once "
                              "you approve in Link.")
            .arg(m);
    }
    if (*mechanism == CommerceRunMechanism::kProductLink) {
        if (is(linkType, CommercePurchaseSheet::kLinkAmazonProductUrl))
            return QStringLiteral("Opens the product page at %1. Pick the exact item, add it to your cart and place "
                                  "the order there.")
                .arg(m);
        return QStringLiteral("Opens the product page at %1. You place the order there.").arg(m);
    }
    // A mechanism not matched above gives no sentence instead of a guess, which leaves the caller
    // free to show `prepareCheckoutHint`.
    return std::nullopt;
}

QString prepareCheckoutHint(const std::optional<QString>& linkType, const QString& merchantName)
{
    const QString m = storeOrDefault(merchantName);
    if (is(linkType, CommercePurchaseSheet::kLinkAmazonProductUrl))
        return QStringLiteral("Prepare Checkout opens the product page at %1. Pick the exact item, add it to your "
                              "cart and place the order there.")
            .arg(m);
    if (is(linkType, CommercePurchaseSheet::kLinkAmazonAddToCartUrl))
        return QStringLiteral("Prepare Checkout opens your cart at %1 with this item. Check it and place the order "
                              "there.")
            .arg(m);
    // Any other link type, or none, ends here; this sentence doesn't name the merchant.
    return QStringLiteral("Prepare Checkout will open a prepared cart and pause before final order placement.");
}

} // namespace orvane
