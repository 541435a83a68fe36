/*
 * Carries a source's health record to and from JSON through one field table, and hashes it. decode
 * and encode share that table, so a key is spelled once and holds in both directions. The hash
 * lists the members by hand, so a new member has to be added there as well as to the table.
 */
#include "graph/SourceHealth.h"

#include "foundation/json/Fields.h"

#include "graph/RecordHash.h"

namespace orvane {

namespace {

// Ties each JSON key to the member it fills. The four required keys belong to the plain members
// and the optional ones to the std::optional members, so keep the two in step when a member
// changes type.
const auto kSourceHealthFields = json::fields<SourceHealth>(
    json::required("source", &SourceHealth::source), json::required("connected", &SourceHealth::connected),
    json::required("token_status", &SourceHealth::token_status),
    json::optional("ingestion_state_last_synced_at", &SourceHealth::ingestion_state_last_synced_at),
    json::optional("ingestion_state_last_polled_at", &SourceHealth::ingestion_state_last_polled_at),
    json::optional("ingestion_state_last_error", &SourceHealth::ingestion_state_last_error),
    json::optional("ingestion_state_needs_reconnect", &SourceHealth::ingestion_state_needs_reconnect),
    json::optional("ingestion_state_last_error_at", &SourceHealth::ingestion_state_last_error_at),
    json::required("messages_count", &SourceHealth::messages_count),
    json::optional("messages_oldest_ts", &SourceHealth::messages_oldest_ts),
    json::optional("messages_newest_ts", &SourceHealth::messages_newest_ts),
    json::optional("active_backfill_job", &SourceHealth::active_backfill_job),
    json::optional("last_backfill_status", &SourceHealth::last_backfill_status),
    json::optional("last_backfill_error", &SourceHealth::last_backfill_error));

} // namespace

json::Decoded<SourceHealth> SourceHealth::decode(const QJsonValue& value)
{
    return kSourceHealthFields.decode(value);
}

QJsonObject SourceHealth::encode() const
{
    return kSourceHealthFields.encode(*this);
}

// Takes in the same fourteen members that the defaulted operator== compares. Hashing something
// that == ignores would let equal records land in different buckets of a hashed container; leaving
// a member out would only cost collisions.
size_t qHash(const SourceHealth& h, size_t seed) noexcept
{
    return RecordHash(seed)
        .add(h.source)
        .add(h.connected)
        .add(h.token_status)
        .add(h.ingestion_state_last_synced_at)
        .add(h.ingestion_state_last_polled_at)
        .add(h.ingestion_state_last_error)
        .add(h.ingestion_state_needs_reconnect)
        .add(h.ingestion_state_last_error_at)
        .add(h.messages_count)
        .add(h.messages_oldest_ts)
        .add(h.messages_newest_ts)
        .add(h.active_backfill_job)
        .add(h.last_backfill_status)
        .add(h.last_backfill_error)
        .value();
}

} // namespace orvane
