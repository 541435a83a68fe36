/*
 * Converts one ranked candidate between JSON and its struct, using the same table both ways.
 */
#include "commerce/CommerceRankedCandidate.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// Only the id is required. `rank` is carried, not applied: nothing here sorts by it, and the
// prepare reply's kept() cuts by position, so a candidate ranked 1 but listed 201st is dropped.
const auto kCommerceRankedCandidateFields = json::fields<CommerceRankedCandidate>(
    json::required("id", &CommerceRankedCandidate::id), json::optional("label", &CommerceRankedCandidate::label),
    json::optional("brand", &CommerceRankedCandidate::brand), json::optional("price", &CommerceRankedCandidate::price),
    json::optional("currency", &CommerceRankedCandidate::currency),
    json::optional("rank", &CommerceRankedCandidate::rank), json::optional("why", &CommerceRankedCandidate::why));

} // namespace

json::Decoded<CommerceRankedCandidate> CommerceRankedCandidate::decode(const QJsonValue& value)
{
    return kCommerceRankedCandidateFields.decode(value);
}

QJsonObject CommerceRankedCandidate::encode() const
{
    return kCommerceRankedCandidateFields.encode(*this);
}

} // namespace orvane
