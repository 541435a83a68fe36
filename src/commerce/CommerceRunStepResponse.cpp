/*
 * Reads and writes the reply to one step of a checkout run as JSON. A single table pairs the keys
 * with the members and serves both directions, so what `encode` writes uses the keys that `decode`
 * looks for.
 */
#include "commerce/CommerceRunStepResponse.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// Five keys are required: the run, its state, its step, the message and whether the user is
// needed. The others depend on the step, so code acting on one has to handle its absence.
// `checkout_total` is bound to a text member, so the amount passes through with its digits as sent
// instead of going through a double.
const auto kCommerceRunStepResponseFields = json::fields<CommerceRunStepResponse>(
    json::required("run_id", &CommerceRunStepResponse::runId), json::required("state", &CommerceRunStepResponse::state),
    json::required("step_key", &CommerceRunStepResponse::stepKey),
    json::required("message", &CommerceRunStepResponse::message),
    json::optional("open_url", &CommerceRunStepResponse::openUrl),
    json::optional("go_link", &CommerceRunStepResponse::goLink),
    json::optional("self_chat_channel", &CommerceRunStepResponse::selfChatChannel),
    json::optional("prefill_applied", &CommerceRunStepResponse::prefillApplied),
    json::required("requires_user", &CommerceRunStepResponse::requiresUser),
    json::optional("blockers", &CommerceRunStepResponse::blockers),
    json::optional("safety_status", &CommerceRunStepResponse::safetyStatus),
    json::optional("safety_checks", &CommerceRunStepResponse::safetyChecks),
    json::optional("signing_terms", &CommerceRunStepResponse::signingTerms),
    json::optional("mechanism", &CommerceRunStepResponse::mechanism),
    json::optional("outcome", &CommerceRunStepResponse::outcome),
    json::optional("affiliate_disclosure", &CommerceRunStepResponse::affiliateDisclosure),
    json::optional("cloud_job_id", &CommerceRunStepResponse::cloudJobId),
    json::optional("phone_push_available", &CommerceRunStepResponse::phonePushAvailable),
    json::optional("checkout_total", &CommerceRunStepResponse::checkoutTotal),
    json::optional("checkout_currency", &CommerceRunStepResponse::checkoutCurrency));

} // namespace

json::Decoded<CommerceRunStepResponse> CommerceRunStepResponse::decode(const QJsonValue& value)
{
    return kCommerceRunStepResponseFields.decode(value);
}

QJsonObject CommerceRunStepResponse::encode() const
{
    return kCommerceRunStepResponseFields.encode(*this);
}

} // namespace orvane
