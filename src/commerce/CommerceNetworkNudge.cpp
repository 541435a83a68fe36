/*
 * Reads and writes a network nudge, and keeps a malformed one from failing the reply whose list it
 * sits in. A single table drives both directions; decode adds a fallback to an empty nudge on top
 * of it.
 */
#include "commerce/CommerceNetworkNudge.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kCommerceNetworkNudgeFields = json::fields<CommerceNetworkNudge>(
    json::required("candidate_id", &CommerceNetworkNudge::candidateId),
    json::required("peer_display_name", &CommerceNetworkNudge::peerDisplayName),
    json::required("product_name", &CommerceNetworkNudge::productName),
    json::optional("brand", &CommerceNetworkNudge::brand), json::optional("category", &CommerceNetworkNudge::category),
    json::optional("price", &CommerceNetworkNudge::price), json::optional("currency", &CommerceNetworkNudge::currency),
    json::optional("merchant_domain", &CommerceNetworkNudge::merchantDomain),
    json::optional("purchased_ago", &CommerceNetworkNudge::purchasedAgo),
    json::optional("sentiment_label", &CommerceNetworkNudge::sentimentLabel),
    json::optional("reason", &CommerceNetworkNudge::reason),
    json::optional("evidence_kind", &CommerceNetworkNudge::evidenceKind),
    json::optional("search_url", &CommerceNetworkNudge::searchUrl),
    json::optional("product_url", &CommerceNetworkNudge::productUrl));

} // namespace

json::Decoded<CommerceNetworkNudge> CommerceNetworkNudge::decode(const QJsonValue& value)
{
    // This has to come before the table: its failure alone would not tell a non-object from a bad
    // key, and both would end as an empty nudge.
    if (!value.isObject())
        return std::unexpected(json::mismatch(value, "object"));
    auto nudge = kCommerceNetworkNudgeFields.decode(value);
    // Good keys are dropped with the bad one: an object with a valid candidate_id but a wrongly
    // typed price loses its id too.
    if (!nudge)
        return CommerceNetworkNudge{};
    return nudge;
}

QJsonObject CommerceNetworkNudge::encode() const
{
    return kCommerceNetworkNudgeFields.encode(*this);
}

} // namespace orvane
