/*
 * Decodes and encodes the prepare reply with its buyer fit summary, and cuts a reply down to the
 * part worth holding on to. Each type has one table used in both directions. The reply's table
 * nests the other commerce types, so how strict or lenient a part is gets settled by that part's
 * own decode.
 */
#include "commerce/CommercePrepareResponse.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// The summary as a whole may be absent from a reply, but once there it needs all its keys except
// candidate_id, or the reply fails with it.
const auto kCommerceBuyerFitSummaryFields = json::fields<CommerceBuyerFitSummary>(
    json::required("label", &CommerceBuyerFitSummary::label),
    json::required("confidence", &CommerceBuyerFitSummary::confidence),
    json::required("evidence_type", &CommerceBuyerFitSummary::evidenceType),
    json::required("personalized", &CommerceBuyerFitSummary::personalized),
    json::required("reasons", &CommerceBuyerFitSummary::reasons),
    json::optional("candidate_id", &CommerceBuyerFitSummary::candidateId),
    json::required("merchant_name", &CommerceBuyerFitSummary::merchantName),
    json::required("merchant_domain", &CommerceBuyerFitSummary::merchantDomain));

const auto kCommercePrepareResponseFields = json::fields<CommercePrepareResponse>(
    json::required("intent", &CommercePrepareResponse::intent),
    json::required("status", &CommercePrepareResponse::status),
    json::required("purchase_sheet", &CommercePrepareResponse::purchaseSheet),
    json::required("warnings", &CommercePrepareResponse::warnings),
    json::optional("buyer_fit_summary", &CommercePrepareResponse::buyerFitSummary),
    json::optional("payment_rail_summary", &CommercePrepareResponse::paymentRailSummary),
    json::optional("network_nudges", &CommercePrepareResponse::networkNudges),
    json::optional("picks", &CommercePrepareResponse::picks),
    json::optional("ranked_candidates", &CommercePrepareResponse::rankedCandidates),
    json::optional("picks_pending", &CommercePrepareResponse::picksPending),
    json::optional("pages_pending", &CommercePrepareResponse::pagesPending),
    json::optional("notice", &CommercePrepareResponse::notice),
    json::optional("reply", &CommercePrepareResponse::reply), json::optional("steps", &CommercePrepareResponse::steps));

} // namespace

json::Decoded<CommerceBuyerFitSummary> CommerceBuyerFitSummary::decode(const QJsonValue& value)
{
    return kCommerceBuyerFitSummaryFields.decode(value);
}

QJsonObject CommerceBuyerFitSummary::encode() const
{
    return kCommerceBuyerFitSummaryFields.encode(*this);
}

json::Decoded<CommercePrepareResponse> CommercePrepareResponse::decode(const QJsonValue& value)
{
    return kCommercePrepareResponseFields.decode(value);
}

QJsonObject CommercePrepareResponse::encode() const
{
    return kCommercePrepareResponseFields.encode(*this);
}

// Works on a copy, so the full reply stays intact for the caller. Qt's lists share their data
// until changed, so copying the reply first does not duplicate thousands of picks.
CommercePrepareResponse CommercePrepareResponse::kept() const
{
    CommercePrepareResponse out = *this;
    // An absent list stays absent instead of becoming an empty one. With a bound of 30, a list of
    // 10,000 picks keeps its first 30 and a list of 12 passes through whole.
    if (out.picks)
        out.picks = firstKept(*out.picks, kMaxPicksKept);
    if (out.rankedCandidates)
        out.rankedCandidates = firstKept(*out.rankedCandidates, kMaxRankedKept);
    return out;
}

} // namespace orvane
