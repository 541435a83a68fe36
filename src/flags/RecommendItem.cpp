/*
 * Converts a recommendation to and from JSON and hashes it. Decoding and encoding share one field
 * table, so each key is tied to its member in a single place.
 */
#include "flags/RecommendItem.h"

#include "foundation/json/Fields.h"

#include "graph/RecordHash.h"

namespace orvane {

namespace {

// Only `id` is required; the other eight fields are declared optional.
const auto kRecommendItemFields = json::fields<RecommendItem>(
    json::required("id", &RecommendItem::id),
    json::optional("item", &RecommendItem::item),
    json::optional("kind", &RecommendItem::kind),
    json::optional("category", &RecommendItem::category),
    json::optional("sentiment", &RecommendItem::sentiment),
    json::optional("reason", &RecommendItem::reason),
    json::optional("said_on", &RecommendItem::said_on),
    json::optional("in_expertise", &RecommendItem::in_expertise),
    json::optional("mentions", &RecommendItem::mentions));

} // namespace

json::Decoded<RecommendItem> RecommendItem::decode(const QJsonValue& value)
{
    return kRecommendItemFields.decode(value);
}

QJsonObject RecommendItem::encode() const
{
    return kRecommendItemFields.encode(*this);
}

size_t qHash(const RecommendItem& r, size_t seed) noexcept
{
    // Equal records must hash alike, so a field added here has to be one that equality compares as
    // well.
    return RecordHash(seed)
        .add(r.id)
        .add(r.item)
        .add(r.kind)
        .add(r.category)
        .add(r.sentiment)
        .add(r.reason)
        .add(r.said_on)
        .add(r.in_expertise)
        .add(r.mentions)
        .value();
}

} // namespace orvane
