/*
 * Decodes one person's detail and the recent messages listed with it, through a field table for
 * each type. There is no encoder or fast route for these types, so the tables are used for reading
 * alone.
 */
#include "graph/PersonDetail.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// channel_name is the one key that isn't required. Its member is a plain QString, so a missing
// name can't be told from an empty one afterwards.
const auto kPersonRecentMessageFields = json::fields<PersonRecentMessage>(
    json::required("id", &PersonRecentMessage::id), json::required("platform", &PersonRecentMessage::platform),
    json::required("content", &PersonRecentMessage::content),
    json::defaulted("channel_name", &PersonRecentMessage::channel_name),
    json::required("timestamp_ms", &PersonRecentMessage::timestamp_ms),
    json::required("age", &PersonRecentMessage::age));

// display_name is an optional member, so code that shows it must handle its absence; the other
// keys must be present, even when a list has no entries.
const auto kPersonDetailFields = json::fields<PersonDetail>(
    json::required("id", &PersonDetail::id), json::optional("display_name", &PersonDetail::display_name),
    json::required("identifiers", &PersonDetail::identifiers), json::required("platforms", &PersonDetail::platforms),
    json::required("created_at", &PersonDetail::created_at),
    json::required("recent_messages", &PersonDetail::recent_messages),
    json::required("message_count", &PersonDetail::message_count));

} // namespace

json::Decoded<PersonRecentMessage> PersonRecentMessage::decode(const QJsonValue& value)
{
    return kPersonRecentMessageFields.decode(value);
}

json::Decoded<PersonDetail> PersonDetail::decode(const QJsonValue& value)
{
    return kPersonDetailFields.decode(value);
}

} // namespace orvane
