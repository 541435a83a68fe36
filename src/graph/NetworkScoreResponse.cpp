/*
 * Decodes the network score reply through a field table and turns its ranking fields into one line
 * of text, using the percentile when there is one and the cohort fields to explain its absence
 * otherwise.
 */
#include "graph/NetworkScoreResponse.h"

#include "foundation/json/Fields.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// min_cohort is required because rankingText() reads it without a check.
const auto kNetworkScoreFields = json::fields<NetworkScoreResponse>(
    json::required("score", &NetworkScoreResponse::score),
    json::optional("weekly_delta", &NetworkScoreResponse::weekly_delta),
    json::optional("percentile", &NetworkScoreResponse::percentile),
    json::optional("cohort_size", &NetworkScoreResponse::cohort_size),
    json::required("min_cohort", &NetworkScoreResponse::min_cohort),
    json::required("computed_at", &NetworkScoreResponse::computed_at));

// A whole number held in a double, in plain digits; printed rather than converted, so a percentile
// far outside 0…100 cannot overflow an integer. Adding 0 turns -0 into 0.
QString wholeNumber(double value)
{
    return QString::number(value + 0.0, 'f', 0);
}

} // namespace

json::Decoded<NetworkScoreResponse> NetworkScoreResponse::decode(const QJsonValue& value)
{
    return kNetworkScoreFields.decode(value);
}

QString NetworkScoreResponse::rankingText() const
{
    if (percentile) {
        // Rounds against the user on both sides: 87.4 leaves 12.6 and shows "Top 13%", while 49.9
        // shows "Ahead of 49%". The floor of 1 keeps 100 from showing "Top 0%".
        if (*percentile >= 50)
            return QStringLiteral("Top %1% of Nembry users")
                .arg(wholeNumber(std::max(1.0, std::ceil(100 - *percentile))));
        return QStringLiteral("Ahead of %1% of Nembry users").arg(wholeNumber(std::floor(*percentile)));
    }
    if (!cohort_size)
        return QStringLiteral("Ranked after the nightly update");
    // The cohort is large enough here, so its size cannot be why the percentile is absent.
    if (*cohort_size >= min_cohort)
        return QStringLiteral("Not ranked: nothing synced in 14 days");
    return QStringLiteral("Ranking starts at %1 users").arg(QString::number(min_cohort));
}

} // namespace orvane
