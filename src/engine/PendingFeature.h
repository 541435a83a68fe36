#pragma once

#include "foundation/json/Json.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace orvane {

// One feature the server announces for the account (GET /user/pending_features).
struct PendingFeature {
    QString feature_key;
    QString description;
    bool requires_local_access = false;
    qint64 estimated_duration_sec = 0;
    QString status;
    bool auto_runnable = true; // absent or null: runnable
    bool graph_setup = false;  // absent or null: not part of the graph set-up
    std::optional<QString> blocked_reason;
    qint64 attempt_count = 0; // absent or null: none yet
    std::optional<QString> next_retry_at;

    bool operator==(const PendingFeature&) const = default;

    static json::Decoded<PendingFeature> decode(const QJsonValue& value);
};

struct PendingFeaturesResponse {
    QList<PendingFeature> features;

    bool operator==(const PendingFeaturesResponse&) const = default;

    static json::Decoded<PendingFeaturesResponse> decode(const QJsonValue& value);
};

// The reply of POST /user/apply_feature: done in the cloud, or a lease for a local run.
struct ApplyFeatureResponse {
    QString feature_key;
    QString status;
    std::optional<QString> lease_id;
    std::optional<QString> blocked_reason;
    std::optional<QString> error;
    // None also when the value is not an object of texts: the summary never costs the reply.
    std::optional<QMap<QString, QString>> result_summary;

    bool operator==(const ApplyFeatureResponse&) const = default;

    static json::Decoded<ApplyFeatureResponse> decode(const QJsonValue& value);
};

// The JSON result line a local feature run prints.
struct LocalFeatureResult {
    std::optional<QString> feature_key;
    QString status;
    std::optional<QString> blocked_reason;
    std::optional<QString> error;
    std::optional<QMap<QString, QString>> summary; // present: an object of texts, else the line does not decode

    bool operator==(const LocalFeatureResult&) const = default;

    static json::Decoded<LocalFeatureResult> decode(const QJsonValue& value);
};

} // namespace orvane
