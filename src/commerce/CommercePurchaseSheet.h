#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// Details of a product or merchant candidate. Lenient: once it is an object it always decodes, and a key that is
// missing, null or of another type is simply absent.
struct CommerceCandidateMetadata {
    // The `kind` of a candidate that stands for a network nudge; the nudge fields then describe it.
    static constexpr QLatin1StringView kKindNetworkNudge{"network_nudge"};

    std::optional<QString> kind;
    std::optional<QString> searchUrl;
    std::optional<QString> fallbackReason;
    std::optional<QString> merchantDomain;
    std::optional<QString> productQuery;
    std::optional<QString> peerDisplayName;
    std::optional<QString> purchasedAgo;
    std::optional<QString> sentimentLabel;
    std::optional<QString> nudgeReason;
    std::optional<QString> evidenceKind;
    std::optional<QString> brand;
    std::optional<QString> category;
    std::optional<double> price;
    std::optional<QString> currency;
    std::optional<QString> productUrl;
    std::optional<QString> priceKey;

    static json::Decoded<CommerceCandidateMetadata> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// One product or merchant to choose from; identified by `id`.
struct CommerceCandidateOption {
    QString id;
    QString label;
    QString subtitle;
    double confidence = 0;
    std::optional<CommerceCandidateMetadata> metadata;

    static json::Decoded<CommerceCandidateOption> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// What a prepared purchase would buy, where, at which price, and how checkout would go.
struct CommercePurchaseSheet {
    // The search-only fallback: no cart, no checkout; the sheet searches the selected merchant instead.
    static constexpr QLatin1StringView kModeFallbackSearch{"fallback_search"};
    // Link types for which checkout is offered; the Shopify one is also a cart-permalink checkout.
    static constexpr QLatin1StringView kLinkShopifyCartPermalink{"shopify_cart_permalink"};
    static constexpr QLatin1StringView kLinkBigcommerceCheckoutUrl{"bigcommerce_checkout_url"};
    // Link types whose main action opens the product page, respectively the cart, at the merchant.
    static constexpr QLatin1StringView kLinkAmazonProductUrl{"amazon_product_url"};
    static constexpr QLatin1StringView kLinkAmazonAddToCartUrl{"amazon_add_to_cart_url"};

    std::optional<QString> mode;
    std::optional<QString> checkoutLinkType;
    QString productName;
    QString merchantName;
    QString merchantDomain;
    std::optional<double> lastPrice;
    std::optional<double> currentPrice;
    std::optional<QString> lastPriceCurrency;
    std::optional<QString> currentPriceCurrency;
    std::optional<QString> deliveryEstimate;
    std::optional<QString> lastOrderDate; // display text
    std::optional<qint64> lastOrderAtMs;
    qint64 quantity = 0;
    double confidence = 0;
    QString reason;
    bool requiresRevalidation = false;
    std::optional<QString> primaryActionLabel;
    std::optional<QString> openSearchUrl;
    QStringList checkoutPlan;
    std::optional<QString> clarificationQuestion;
    std::optional<QList<CommerceCandidateOption>> productCandidates;
    std::optional<QList<CommerceCandidateOption>> merchantCandidates;
    std::optional<QString> selectedProductCandidateId;
    std::optional<QString> selectedMerchantDomain;
    std::optional<bool> needsConfirmation; // absent counts as false
    std::optional<QString> priceKey;

    static json::Decoded<CommercePurchaseSheet> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
