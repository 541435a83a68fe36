#pragma once

#include "foundation/json/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// One side of a suggested merge, as the user would recognise it.
struct PersonMergeSide {
    QString name;
    std::optional<QString> platform;
    std::optional<QString> identifier;
    std::optional<QString> type;

    static json::Decoded<PersonMergeSide> decode(const QJsonValue& value);
};

// The service's suggestion that two person records are one person; `id` goes back as `merge_id`.
struct PendingMerge {
    QString id;
    PersonMergeSide person_a;
    PersonMergeSide person_b;
    double confidence = 0.0;
    std::optional<QString> reason;
    QString status;

    static json::Decoded<PendingMerge> decode(const QJsonValue& value);
};

// The reply of GET /persons/pending-merges.
struct PendingMergesResponse {
    QList<PendingMerge> pending_merges;

    static json::Decoded<PendingMergesResponse> decode(const QJsonValue& value);
};

} // namespace orvane
