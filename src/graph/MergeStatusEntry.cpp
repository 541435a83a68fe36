/*
 * Reads the list of decided merges from JSON: each type's `decode` hands the value to a constant
 * field table that pairs JSON keys with members. The tables are set up at namespace scope, so
 * static initialisers in other source files can't count on them being ready.
 */
#include "graph/MergeStatusEntry.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kMergePersonRefFields = json::fields<MergePersonRef>(json::defaulted("name", &MergePersonRef::name),
                                                                json::optional("id", &MergePersonRef::id));

// `reason` is a std::optional, so its absence stays visible to the caller. `confidence` is a plain
// number, where a missing value can't be told from a real 0.
const auto kMergeStatusEntryFields = json::fields<MergeStatusEntry>(
    json::required("id", &MergeStatusEntry::id), json::required("person_a", &MergeStatusEntry::person_a),
    json::required("person_b", &MergeStatusEntry::person_b),
    json::defaulted("confidence", &MergeStatusEntry::confidence), json::optional("reason", &MergeStatusEntry::reason),
    json::required("status", &MergeStatusEntry::status));

const auto kMergesListResponseFields = json::fields<MergesListResponse>(
    json::required("merges", &MergesListResponse::merges), json::optional("has_more", &MergesListResponse::has_more));

} // namespace

json::Decoded<MergePersonRef> MergePersonRef::decode(const QJsonValue& value)
{
    return kMergePersonRefFields.decode(value);
}

json::Decoded<MergeStatusEntry> MergeStatusEntry::decode(const QJsonValue& value)
{
    return kMergeStatusEntryFields.decode(value);
}

json::Decoded<MergesListResponse> MergesListResponse::decode(const QJsonValue& value)
{
    return kMergesListResponseFields.decode(value);
}

} // namespace orvane
