/*
 * Reads the lists of runs whose end is yet to be told to the user, and the reply to marking one as
 * told. Each type has its own field table; the run record is also written, while the two replies
 * are only read.
 */
#include "commerce/CommerceUntoldRuns.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kCommerceUntoldRunFields = json::fields<CommerceUntoldRun>(
    json::required("run_id", &CommerceUntoldRun::runID),
    json::optional("suggestion_id", &CommerceUntoldRun::suggestionID),
    json::required("terms", &CommerceUntoldRun::terms),
    json::required("approved_at_ms", &CommerceUntoldRun::approvedAtMs));

const auto kCommerceUntoldRunsFields = json::fields<CommerceUntoldRuns>(
    json::required("runs", &CommerceUntoldRuns::runs));

const auto kCommerceRunToldFields = json::fields<CommerceRunTold>(json::required("told", &CommerceRunTold::told));

} // namespace

json::Decoded<CommerceUntoldRun> CommerceUntoldRun::decode(const QJsonValue& value)
{
    return kCommerceUntoldRunFields.decode(value);
}

QJsonObject CommerceUntoldRun::encode() const
{
    return kCommerceUntoldRunFields.encode(*this);
}

json::Decoded<CommerceUntoldRuns> CommerceUntoldRuns::decode(const QJsonValue& value)
{
    return kCommerceUntoldRunsFields.decode(value);
}

json::Decoded<CommerceRunTold> CommerceRunTold::decode(const QJsonValue& value)
{
    return kCommerceRunToldFields.decode(value);
}

} // namespace orvane
