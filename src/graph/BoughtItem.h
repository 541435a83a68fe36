#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QLocale>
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

    // The product, brand and `when` as shown: trimmed; none when empty or sealed.
    std::optional<QString> readableProduct() const;
    std::optional<QString> readableBrand() const;
    std::optional<QString> readableWhen() const;
    // "~" and the price: with a currency code in `locale`'s currency form without decimals ("~$40"), without
    // one rounded half away from zero ("~40"). None without a price, or for one that has no such form (not a
    // finite number, or a whole number beyond 64 bits).
    std::optional<QString> priceText(const QLocale& locale = QLocale()) const;
    // The readable brand, the price text and the readable `when`, the ones present joined by " · ".
    QString detailLine(const QLocale& locale = QLocale()) const;
};

size_t qHash(const BoughtItem& item, size_t seed = 0) noexcept;

} // namespace orvane
