#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// Values of a route's `mechanism` that the checkout flow and the buyer window tell apart; others pass through.
struct CommerceRouteMechanism {
    static constexpr QLatin1StringView kProtocolCheckout{"protocol_checkout"}; // the store's own checkout places it
    static constexpr QLatin1StringView kLocalExecutor{"local_executor"};       // the agent in Chrome on this Mac
    static constexpr QLatin1StringView kCloudExecutor{"cloud_executor"};       // a cloud browser, up to payment
    static constexpr QLatin1StringView kCheckoutLink{"checkout_link"};         // the store's checkout, item in cart
    static constexpr QLatin1StringView kProductLink{"product_link"};           // the product page; also the fallback
};

// The one value of a route's `outcome` that is compared.
struct CommerceRouteOutcome {
    static constexpr QLatin1StringView kAddToCart{"add_to_cart"};
};

// Another checkout route for the same pick.
struct CommerceBuyerRouteOption {
    std::optional<QString> mechanism;
    std::optional<QString> outcome;
    std::optional<QString> reason;

    static json::Decoded<CommerceBuyerRouteOption> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceBuyerRouteOption&) const = default;
};

// The checkout route proposed for a pick, with its alternatives.
struct CommerceBuyerPickRoute {
    std::optional<QString> mechanism; // how the checkout is carried out
    std::optional<QString> outcome;   // where the route ends
    std::optional<QString> reason;
    std::optional<QList<CommerceBuyerRouteOption>> alternatives;

    static json::Decoded<CommerceBuyerPickRoute> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceBuyerPickRoute&) const = default;
};

} // namespace orvane
