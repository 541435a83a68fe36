#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// Why a pick fits the user, in one sentence, and where that comes from.
struct CommerceBuyerPickReason {
    QString claim;
    std::optional<QString> detail;
    std::optional<QString> sourceKind;
    std::optional<QString> sourceLabel; // the source as the user sees it
    std::optional<qint64> observedAtMs;
    std::optional<QString> factKey; // the stored fact the reason rests on

    static json::Decoded<CommerceBuyerPickReason> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const CommerceBuyerPickReason&) const = default;
};

} // namespace orvane
