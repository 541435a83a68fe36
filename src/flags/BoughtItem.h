#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// Something a person bought, from the person-context reply. Every field may be missing.
struct BoughtItem {
    std::optional<QString> product;
    std::optional<QString> brand;
    std::optional<double> price;
    std::optional<QString> currency;
    std::optional<QString> when;

    bool operator==(const BoughtItem&) const = default;

    static json::Decoded<BoughtItem> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

size_t qHash(const BoughtItem& item, size_t seed = 0) noexcept;

} // namespace orvane
