#pragma once

#include "foundation/json/Json.h"
#include "graph/JSONValue.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace orvane {

// A backfill running for an ingestion source.
struct ActiveBackfillJob {
    QString job_id;
    std::optional<QString> started_at;
    // Free-form values the service reports, such as "messages_loaded". Keyed, so two maps with the
    // same entries are equal whatever order they arrived in.
    std::optional<QMap<QString, JSONValue>> progress;

    bool operator==(const ActiveBackfillJob&) const = default;

    static json::Decoded<ActiveBackfillJob> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

size_t qHash(const ActiveBackfillJob& job, size_t seed = 0) noexcept;

} // namespace orvane
