#pragma once

#include "foundation/json/Json.h"

#include <QString>

#include <optional>

namespace orvane {

// The reply of GET /relationships/network_score: the nightly score, its change over the week and the
// user's standing among all users. Only ever decoded.
struct NetworkScoreResponse {
    qint64 score = 0;
    std::optional<qint64> weekly_delta;
    std::optional<double> percentile;
    std::optional<qint64> cohort_size;
    qint64 min_cohort = 0;
    QString computed_at; // kept as sent; neither parsed nor shown

    bool operator==(const NetworkScoreResponse&) const = default;

    static json::Decoded<NetworkScoreResponse> decode(const QJsonValue& value);

    // The one-line ranking copy, its numbers in plain decimal digits.
    QString rankingText() const;
};

} // namespace orvane
