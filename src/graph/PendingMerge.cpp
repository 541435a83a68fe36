/*
 * Decodes the list of suggested person merges through three field tables, one for each level: the
 * reply, a suggestion and each of its two sides. There is no encoder, so these types are only
 * read.
 */
#include "graph/PendingMerge.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// These tables are set up during static initialisation, so decode() should not be called from
// another file's static initialisers.
const auto kPersonMergeSideFields = json::fields<PersonMergeSide>(
    json::defaulted("name", &PersonMergeSide::name), json::optional("platform", &PersonMergeSide::platform),
    json::optional("identifier", &PersonMergeSide::identifier), json::optional("type", &PersonMergeSide::type));

// Both sides use the same type and therefore the same rules. confidence is a plain double, so
// readers cannot tell a defaulted 0.0 from one that was sent.
const auto kPendingMergeFields = json::fields<PendingMerge>(
    json::required("id", &PendingMerge::id), json::required("person_a", &PendingMerge::person_a),
    json::required("person_b", &PendingMerge::person_b), json::defaulted("confidence", &PendingMerge::confidence),
    json::optional("reason", &PendingMerge::reason), json::required("status", &PendingMerge::status));

const auto kPendingMergesResponseFields = json::fields<PendingMergesResponse>(
    json::required("pending_merges", &PendingMergesResponse::pending_merges));

} // namespace

json::Decoded<PersonMergeSide> PersonMergeSide::decode(const QJsonValue& value)
{
    return kPersonMergeSideFields.decode(value);
}

json::Decoded<PendingMerge> PendingMerge::decode(const QJsonValue& value)
{
    return kPendingMergeFields.decode(value);
}

json::Decoded<PendingMergesResponse> PendingMergesResponse::decode(const QJsonValue& value)
{
    return kPendingMergesResponseFields.decode(value);
}

} // namespace orvane
