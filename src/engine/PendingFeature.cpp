/*
 * Turns the JSON of the feature endpoints and of a local run's result line into plain structs.
 * Each type has a constant field table that pairs a JSON key with a member, and its decode() hands
 * the value to that table. ApplyFeatureResponse alone drives an ObjectReader by hand, because one
 * of its keys must not be able to fail the reply.
 */
#include "engine/PendingFeature.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// Five keys must be present. A feature with only those decodes with the struct's own defaults for
// the defaulted keys: auto_runnable true, graph_setup false and attempt_count 0.
const auto kPendingFeatureFields = json::fields<PendingFeature>(
    json::required("feature_key", &PendingFeature::feature_key),
    json::required("description", &PendingFeature::description),
    json::required("requires_local_access", &PendingFeature::requires_local_access),
    json::required("estimated_duration_sec", &PendingFeature::estimated_duration_sec),
    json::required("status", &PendingFeature::status), json::defaulted("auto_runnable", &PendingFeature::auto_runnable),
    json::defaulted("graph_setup", &PendingFeature::graph_setup),
    json::optional("blocked_reason", &PendingFeature::blocked_reason),
    json::defaulted("attempt_count", &PendingFeature::attempt_count),
    json::optional("next_retry_at", &PendingFeature::next_retry_at));

const auto kPendingFeaturesResponseFields = json::fields<PendingFeaturesResponse>(
    json::required("features", &PendingFeaturesResponse::features));

// result_summary is left out on purpose, since an entry here would make a malformed summary an
// error; decode() reads it after these.
const auto kApplyFeatureResponseFields = json::fields<ApplyFeatureResponse>(
    json::required("feature_key", &ApplyFeatureResponse::feature_key),
    json::required("status", &ApplyFeatureResponse::status),
    json::optional("lease_id", &ApplyFeatureResponse::lease_id),
    json::optional("blocked_reason", &ApplyFeatureResponse::blocked_reason),
    json::optional("error", &ApplyFeatureResponse::error));

// Here the summary is in the table, so unlike in ApplyFeatureResponse a malformed one fails the
// whole line.
const auto kLocalFeatureResultFields = json::fields<LocalFeatureResult>(
    json::optional("feature_key", &LocalFeatureResult::feature_key),
    json::required("status", &LocalFeatureResult::status),
    json::optional("blocked_reason", &LocalFeatureResult::blocked_reason),
    json::optional("error", &LocalFeatureResult::error), json::optional("summary", &LocalFeatureResult::summary));

} // namespace

json::Decoded<PendingFeature> PendingFeature::decode(const QJsonValue& value)
{
    return kPendingFeatureFields.decode(value);
}

json::Decoded<PendingFeaturesResponse> PendingFeaturesResponse::decode(const QJsonValue& value)
{
    return kPendingFeaturesResponseFields.decode(value);
}

json::Decoded<ApplyFeatureResponse> ApplyFeatureResponse::decode(const QJsonValue& value)
{
    json::ObjectReader reader(value);
    ApplyFeatureResponse out;
    reader.readFields(kApplyFeatureResponseFields, out);
    // The summary is looked at only once the declared fields have been read without error.
    if (reader.ok()) {
        // The server's free-form summary: anything but an object of texts is dropped, not fatal.
        if (auto summary = json::Decoder<QMap<QString, QString>>::decode(
                reader.object().value(QStringLiteral("result_summary"))))
            out.result_summary = std::move(*summary);
    }
    return reader.finish(std::move(out));
}

json::Decoded<LocalFeatureResult> LocalFeatureResult::decode(const QJsonValue& value)
{
    return kLocalFeatureResultFields.decode(value);
}

} // namespace orvane
