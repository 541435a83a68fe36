#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// Where the current price sits against the usual band; matched exactly, in lower case.
struct BuyerPricePosition {
    static constexpr QLatin1StringView kBelow{"below"};
    static constexpr QLatin1StringView kWithin{"within"};
    static constexpr QLatin1StringView kAbove{"above"};
};

// One observed price.
struct BuyerPricePoint {
    QString date;
    double price = 0;
    std::optional<QString> currency;

    static json::Decoded<BuyerPricePoint> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerPricePoint&) const = default;
};

// The product's usual price band, in percentiles, and where the current price sits in it.
struct BuyerPriceBand {
    std::optional<QString> currency;
    std::optional<double> p25;
    std::optional<double> p75;
    std::optional<QString> position; // see BuyerPricePosition

    static json::Decoded<BuyerPriceBand> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerPriceBand&) const = default;
};

// The prices observed for one product; a bad point or band fails the whole reply.
struct BuyerPriceHistory {
    std::optional<QList<BuyerPricePoint>> points; // left to right as the sparkline draws them
    std::optional<QString> summary;
    std::optional<BuyerPriceBand> band;
    std::optional<qint64> daysObserved;

    static json::Decoded<BuyerPriceHistory> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const BuyerPriceHistory&) const = default;
};

} // namespace orvane
