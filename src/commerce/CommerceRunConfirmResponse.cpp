/*
 * Reads and writes the reply to a purchase confirmation, and the order records inside it, as JSON.
 * Each type has one table that pairs its JSON keys with its members; `decode` and `encode` both
 * run on that table, so a key spelled or made optional there changes in both directions at once.
 * The tables hold no state between calls.
 */
#include "commerce/CommerceRunConfirmResponse.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// With no key required, an object carrying none of these still reads, as an order whose six
// members are all empty. Whoever uses an order has to test the member it needs, not just that the
// order is there.
const auto kCommerceOrderConfirmationFields = json::fields<CommerceOrderConfirmation>(
    json::optional("order_id", &CommerceOrderConfirmation::orderId),
    json::optional("status", &CommerceOrderConfirmation::status),
    json::optional("total", &CommerceOrderConfirmation::total),
    json::optional("currency", &CommerceOrderConfirmation::currency),
    json::optional("merchant_domain", &CommerceOrderConfirmation::merchantDomain),
    json::optional("provider", &CommerceOrderConfirmation::provider));

// The required keys belong to the members of plain type and the optional ones to the
// `std::optional` members, so a member's type and its entry here have to change together.
const auto kCommerceRunConfirmResponseFields = json::fields<CommerceRunConfirmResponse>(
    json::required("run_id", &CommerceRunConfirmResponse::runId),
    json::required("state", &CommerceRunConfirmResponse::state),
    json::required("step_key", &CommerceRunConfirmResponse::stepKey),
    json::required("message", &CommerceRunConfirmResponse::message),
    json::required("requires_user", &CommerceRunConfirmResponse::requiresUser),
    json::required("settled", &CommerceRunConfirmResponse::settled),
    json::optional("idempotent", &CommerceRunConfirmResponse::idempotent),
    json::required("blockers", &CommerceRunConfirmResponse::blockers),
    json::required("safety_status", &CommerceRunConfirmResponse::safetyStatus),
    json::optional("safety_checks", &CommerceRunConfirmResponse::safetyChecks),
    json::optional("order", &CommerceRunConfirmResponse::order),
    json::optional("order_confirmation", &CommerceRunConfirmResponse::orderConfirmation),
    json::optional("payment_rail_summary", &CommerceRunConfirmResponse::paymentRailSummary));

} // namespace

json::Decoded<CommerceOrderConfirmation> CommerceOrderConfirmation::decode(const QJsonValue& value)
{
    return kCommerceOrderConfirmationFields.decode(value);
}

QJsonObject CommerceOrderConfirmation::encode() const
{
    return kCommerceOrderConfirmationFields.encode(*this);
}

json::Decoded<CommerceRunConfirmResponse> CommerceRunConfirmResponse::decode(const QJsonValue& value)
{
    return kCommerceRunConfirmResponseFields.decode(value);
}

QJsonObject CommerceRunConfirmResponse::encode() const
{
    return kCommerceRunConfirmResponseFields.encode(*this);
}

} // namespace orvane
