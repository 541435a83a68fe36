#pragma once

#include "foundation/json/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// One side of a decided merge.
struct MergePersonRef {
    QString name;
    std::optional<QString> id;

    static json::Decoded<MergePersonRef> decode(const QJsonValue& value);
};

// A merge suggestion that has been decided; `id` names it in the reconsider call.
struct MergeStatusEntry {
    QString id;
    MergePersonRef person_a;
    MergePersonRef person_b;
    double confidence = 0.0;
    std::optional<QString> reason;
    QString status;

    static json::Decoded<MergeStatusEntry> decode(const QJsonValue& value);
};

// The reply of GET /persons/merges. An absent `has_more` is not the same as false.
struct MergesListResponse {
    QList<MergeStatusEntry> merges;
    std::optional<bool> has_more;

    static json::Decoded<MergesListResponse> decode(const QJsonValue& value);
};

} // namespace orvane
