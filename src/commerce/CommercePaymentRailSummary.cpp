/*
 * Converts the payment rail summary between JSON and its struct through one table that serves both
 * directions. Decoding is strict and passes `status` through unchecked, so a value outside the
 * header's constants still decodes and is left to the readers.
 */
#include "commerce/CommercePaymentRailSummary.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// A missing cap is allowed but a missing currency is not, even though the currency describes the
// cap. `blockers` must likewise be present when nothing blocks, as an empty list.
const auto kCommercePaymentRailSummaryFields = json::fields<CommercePaymentRailSummary>(
    json::required("rail", &CommercePaymentRailSummary::rail),
    json::required("status", &CommercePaymentRailSummary::status),
    json::required("label", &CommercePaymentRailSummary::label),
    json::required("provider", &CommercePaymentRailSummary::provider),
    json::optional("amount_cap", &CommercePaymentRailSummary::amountCap),
    json::required("currency", &CommercePaymentRailSummary::currency),
    json::required("merchant_scope", &CommercePaymentRailSummary::merchantScope),
    json::required("blockers", &CommercePaymentRailSummary::blockers),
    json::required("requires_user", &CommercePaymentRailSummary::requiresUser),
    json::required("safe_for_confirm", &CommercePaymentRailSummary::safeForConfirm),
    json::required("reason", &CommercePaymentRailSummary::reason),
    json::optional("mechanism", &CommercePaymentRailSummary::mechanism),
    json::optional("outcome", &CommercePaymentRailSummary::outcome));

} // namespace

json::Decoded<CommercePaymentRailSummary> CommercePaymentRailSummary::decode(const QJsonValue& value)
{
    return kCommercePaymentRailSummaryFields.decode(value);
}

QJsonObject CommercePaymentRailSummary::encode() const
{
    return kCommercePaymentRailSummaryFields.encode(*this);
}

} // namespace orvane
