#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// One store's offer of an item.
struct CommerceBuyingOption {
    std::optional<QString> store;
    std::optional<QString> url;
    std::optional<double> price;
    std::optional<double> shipping; // 0: no charge; absent: not given
    std::optional<double> total;
    std::optional<QString> delivery;   // read when `delivery_by` is absent or not a date
    std::optional<QString> deliveryBy; // its first ten characters: yyyy-MM-dd in UTC
    std::optional<QString> returns;    // read when `return_days` is absent
    std::optional<qint64> returnDays;  // 0: final sale
    std::optional<bool> freeReturns;
    std::optional<bool> inStock; // false: out of stock; absent says nothing
    std::optional<double> wasPrice;
    std::optional<QString> openUrl;
    std::optional<QString> affiliateDisclosure;

    static json::Decoded<CommerceBuyingOption> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceBuyingOption&) const = default;
};

} // namespace orvane
