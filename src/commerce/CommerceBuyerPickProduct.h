#pragma once

#include "commerce/CommerceBuyingOption.h"
#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// One variant of a pick's product on offer.
struct CommerceBuyerPickVariant {
    std::optional<QString> title;
    std::optional<QString> variantId; // the store's identifier
    std::optional<double> price;
    std::optional<QString> availability;

    static json::Decoded<CommerceBuyerPickVariant> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceBuyerPickVariant&) const = default;
};

// The product of a pick and the offer shown for it.
struct CommerceBuyerPickProduct {
    std::optional<QString> title; // third source of the pick's identity
    std::optional<QString> brand;
    std::optional<QString> merchantDomain;
    std::optional<QString> merchantName;
    std::optional<double> price; // in `currency`
    std::optional<QString> currency;
    std::optional<QString> url; // second source of the pick's identity
    std::optional<QString> imageUrl;
    std::optional<QString> variant; // the variant offered, as text
    std::optional<QList<CommerceBuyerPickVariant>> variants;
    std::optional<QString> openUrl;
    std::optional<QString> affiliateDisclosure;
    std::optional<double> wasPrice;
    std::optional<double> rating;  // average stars
    std::optional<qint64> reviews; // ratings behind `rating`
    std::optional<QString> bought;
    std::optional<QStringList> badges;
    std::optional<QString> stock;
    std::optional<QString> coupon;
    std::optional<QString> delivery;
    std::optional<QString> returns;
    std::optional<QList<CommerceBuyingOption>> offers; // the first is the offer shown
    std::optional<QString> offerWhy;
    std::optional<qint64> checkedAt; // milliseconds since 1970 UTC
    std::optional<QString> factsLine;
    std::optional<QString> offerLine;
    std::optional<QString> alsoLine;

    static json::Decoded<CommerceBuyerPickProduct> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceBuyerPickProduct&) const = default;
};

} // namespace orvane
