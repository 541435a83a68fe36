/*
 * Holds one source's connection, ingestion, message and backfill state as a plain value that can
 * be compared, hashed and turned to and from JSON.
 */
#pragma once

#include "foundation/json/Json.h"
#include "graph/ActiveBackfillJob.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The service's health record of one ingestion source. Times are kept as the texts it sends.
struct SourceHealth {
    QString source;
    bool connected = false;
    QString token_status;
    std::optional<QString> ingestion_state_last_synced_at;
    std::optional<QString> ingestion_state_last_polled_at;
    std::optional<QString> ingestion_state_last_error;
    std::optional<bool> ingestion_state_needs_reconnect;
    std::optional<QString> ingestion_state_last_error_at;
    qint64 messages_count = 0;
    std::optional<QString> messages_oldest_ts;
    std::optional<QString> messages_newest_ts;
    std::optional<ActiveBackfillJob> active_backfill_job;
    std::optional<QString> last_backfill_status;
    std::optional<QString> last_backfill_error;

    // The source name is the identity, so two records of one source share an id even when
    // everything else differs.
    const QString& id() const { return source; }

    // Compares every member, unlike id(), so a change in a single count or error text makes two
    // records unequal.
    bool operator==(const SourceHealth&) const = default;

    static json::Decoded<SourceHealth> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

size_t qHash(const SourceHealth& health, size_t seed = 0) noexcept;

} // namespace orvane
