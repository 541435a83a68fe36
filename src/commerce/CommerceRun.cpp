/*
 * Converts a commerce run, and the reply that wraps it under the key "run", between JSON and their
 * structs. Each type has one table for both directions, and the wrapper builds on the run's own
 * conversion.
 */
#include "commerce/CommerceRun.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// All four keys are required, so a run without safety_status fails to decode instead of passing
// with a blank one.
const auto kCommerceRunFields = json::fields<CommerceRun>(json::required("id", &CommerceRun::id),
                                                          json::required("intent_id", &CommerceRun::intentId),
                                                          json::required("state", &CommerceRun::state),
                                                          json::required("safety_status", &CommerceRun::safetyStatus));

const auto kCommerceRunResponseFields = json::fields<CommerceRunResponse>(
    json::required("run", &CommerceRunResponse::run));

} // namespace

json::Decoded<CommerceRun> CommerceRun::decode(const QJsonValue& value)
{
    return kCommerceRunFields.decode(value);
}

QJsonObject CommerceRun::encode() const
{
    return kCommerceRunFields.encode(*this);
}

json::Decoded<CommerceRunResponse> CommerceRunResponse::decode(const QJsonValue& value)
{
    return kCommerceRunResponseFields.decode(value);
}

QJsonObject CommerceRunResponse::encode() const
{
    return kCommerceRunResponseFields.encode(*this);
}

} // namespace orvane
