#include "graph/SourceHealth.h"

#include "graph/RecordHash.h"

namespace orvane {

json::Decoded<SourceHealth> SourceHealth::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    SourceHealth h;
    r.read("source", h.source).read("connected", h.connected).read("token_status", h.token_status);
    r.read("ingestion_state_last_synced_at", h.ingestion_state_last_synced_at);
    r.read("ingestion_state_last_polled_at", h.ingestion_state_last_polled_at);
    r.read("ingestion_state_last_error", h.ingestion_state_last_error);
    r.read("ingestion_state_needs_reconnect", h.ingestion_state_needs_reconnect);
    r.read("ingestion_state_last_error_at", h.ingestion_state_last_error_at);
    r.read("messages_count", h.messages_count);
    r.read("messages_oldest_ts", h.messages_oldest_ts).read("messages_newest_ts", h.messages_newest_ts);
    r.read("active_backfill_job", h.active_backfill_job);
    r.read("last_backfill_status", h.last_backfill_status).read("last_backfill_error", h.last_backfill_error);
    return r.finish(std::move(h));
}

QJsonObject SourceHealth::encode() const
{
    QJsonObject o;
    json::put(o, "source", source);
    json::put(o, "connected", connected);
    json::put(o, "token_status", token_status);
    json::put(o, "ingestion_state_last_synced_at", ingestion_state_last_synced_at);
    json::put(o, "ingestion_state_last_polled_at", ingestion_state_last_polled_at);
    json::put(o, "ingestion_state_last_error", ingestion_state_last_error);
    json::put(o, "ingestion_state_needs_reconnect", ingestion_state_needs_reconnect);
    json::put(o, "ingestion_state_last_error_at", ingestion_state_last_error_at);
    json::put(o, "messages_count", messages_count);
    json::put(o, "messages_oldest_ts", messages_oldest_ts);
    json::put(o, "messages_newest_ts", messages_newest_ts);
    json::put(o, "active_backfill_job", active_backfill_job);
    json::put(o, "last_backfill_status", last_backfill_status);
    json::put(o, "last_backfill_error", last_backfill_error);
    return o;
}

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
