#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The user's usual price band for this kind of item.
struct CommerceBuyerPickBand {
    double low = 0;
    double high = 0;
    std::optional<QString> currency;
    std::optional<qint64> receiptCount; // receipts the band rests on

    static json::Decoded<CommerceBuyerPickBand> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceBuyerPickBand&) const = default;
};

} // namespace orvane
