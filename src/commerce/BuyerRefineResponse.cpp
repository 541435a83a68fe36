/*
 * Converts the reply to a refine request between JSON and structs. The response is the outer
 * object, and its required action says what the window is to do, while the remaining members carry
 * the material for it. Decoding settles only shape and types through the key tables; whether the
 * members present suit the action's type is left to the code that acts on the reply.
 */
#include "commerce/BuyerRefineResponse.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kRefineOptionFields = json::fields<BuyerRefineOption>(json::required("label", &BuyerRefineOption::label));

// The four keys are independent of one another, so a reply may report a price change without
// naming any picks added or removed.
const auto kChangesFields = json::fields<BuyerRefineChanges>(
    json::optional("added", &BuyerRefineChanges::added), json::optional("removed", &BuyerRefineChanges::removed),
    json::optional("price_delta", &BuyerRefineChanges::priceDelta),
    json::optional("currency", &BuyerRefineChanges::currency));

// "no_budget" and "budget_max" are stored side by side and not reconciled here: 300 together with
// true keeps both, and the reader must look at the flag first.
const auto kConstraintsFields = json::fields<BuyerRefineConstraints>(
    json::optional("budget_max", &BuyerRefineConstraints::budgetMax),
    json::optional("no_budget", &BuyerRefineConstraints::noBudget),
    json::optional("currency", &BuyerRefineConstraints::currency),
    json::optional("exclude_brands", &BuyerRefineConstraints::excludeBrands));

// Only "type" is required, since the other keys depend on it. {"type":"highlight","row":"p2"} sets
// type and row and leaves the rest unset, but a highlight without "row" decodes too, so test the
// member before using it. An unknown type is still a string and does not fail the decode.
const auto kActionFields = json::fields<BuyerRefineAction>(
    json::required("type", &BuyerRefineAction::type), json::optional("order", &BuyerRefineAction::order),
    json::optional("exclude_brand", &BuyerRefineAction::excludeBrand),
    json::optional("include_brand", &BuyerRefineAction::includeBrand),
    json::optional("max_price", &BuyerRefineAction::maxPrice),
    json::optional("no_budget", &BuyerRefineAction::noBudget), json::optional("row", &BuyerRefineAction::row),
    json::optional("text", &BuyerRefineAction::text), json::optional("section", &BuyerRefineAction::section),
    json::optional("query", &BuyerRefineAction::query), json::optional("options", &BuyerRefineAction::options));

// A reply without "action" fails even when it has a chat line; a reply that asks for nothing still
// has to send an action.
const auto kResponseFields = json::fields<BuyerRefineResponse>(
    json::required("action", &BuyerRefineResponse::action), json::optional("reply", &BuyerRefineResponse::reply),
    json::optional("page_change", &BuyerRefineResponse::pageChange),
    json::optional("pick_ids", &BuyerRefineResponse::pickIds),
    json::optional("ranked_candidates", &BuyerRefineResponse::rankedCandidates),
    json::optional("changes", &BuyerRefineResponse::changes),
    json::optional("constraints", &BuyerRefineResponse::constraints),
    json::optional("picks", &BuyerRefineResponse::picks), json::optional("searching", &BuyerRefineResponse::searching),
    json::optional("steps", &BuyerRefineResponse::steps));

} // namespace

json::Decoded<BuyerRefineOption> BuyerRefineOption::decode(const QJsonValue& value)
{
    return kRefineOptionFields.decode(value);
}

QJsonObject BuyerRefineOption::encode() const
{
    return kRefineOptionFields.encode(*this);
}

json::Decoded<BuyerRefineChanges> BuyerRefineChanges::decode(const QJsonValue& value)
{
    return kChangesFields.decode(value);
}

QJsonObject BuyerRefineChanges::encode() const
{
    return kChangesFields.encode(*this);
}

json::Decoded<BuyerRefineConstraints> BuyerRefineConstraints::decode(const QJsonValue& value)
{
    return kConstraintsFields.decode(value);
}

QJsonObject BuyerRefineConstraints::encode() const
{
    return kConstraintsFields.encode(*this);
}

json::Decoded<BuyerRefineAction> BuyerRefineAction::decode(const QJsonValue& value)
{
    return kActionFields.decode(value);
}

QJsonObject BuyerRefineAction::encode() const
{
    return kActionFields.encode(*this);
}

json::Decoded<BuyerRefineResponse> BuyerRefineResponse::decode(const QJsonValue& value)
{
    return kResponseFields.decode(value);
}

QJsonObject BuyerRefineResponse::encode() const
{
    return kResponseFields.encode(*this);
}

} // namespace orvane
