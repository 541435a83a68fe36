#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// Something a person recommends (or warns against), from the person-context reply.
struct RecommendItem {
    QString id;
    std::optional<QString> item;
    std::optional<QString> kind;
    std::optional<QString> category;
    std::optional<QString> sentiment;
    std::optional<QString> reason;
    std::optional<QString> said_on;
    std::optional<bool> in_expertise;
    std::optional<qint64> mentions;

    bool operator==(const RecommendItem&) const = default;

    static json::Decoded<RecommendItem> decode(const QJsonValue& value);
    QJsonObject encode() const;

    // The item and the recommender's reason as shown: trimmed; none when empty or sealed.
    std::optional<QString> readableItem() const;
    std::optional<QString> readableReason() const;
    // "Product", "Brand", "Place" or "Service" for exactly those kinds; none for any other.
    std::optional<QString> kindLabel() const;
    // "Warns against", the kind, the category, the month it was said and "×N" from two mentions on: the ones
    // that apply, joined by " · "; empty when none does.
    QString metaLine() const;
};

size_t qHash(const RecommendItem& item, size_t seed = 0) noexcept;

} // namespace orvane
