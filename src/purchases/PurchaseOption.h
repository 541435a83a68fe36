#pragma once

// The short list of alternatives the purchase sheet steps through for one prepared purchase: the best fit, the other
// product candidates and what people in the user's network bought. Pure functions of the prepare reply.

#include "commerce/CommerceNetworkNudge.h"
#include "commerce/CommercePrepareResponse.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

struct PurchaseOption {
    enum class Source { bestFit, candidate, networkNudge };

    QString id; // the candidate id; unique within a list
    Source source = Source::candidate;
    QString title;
    QString subtitle;                          // "" when there is none
    std::optional<QString> priceText;          // none when no amount is known
    std::optional<QString> merchantText;       // merchant name or domain
    double confidence = 0;                     // 0 for a nudge that matches no candidate
    QStringList reasons;                       // at most 3, only on the best fit
    std::optional<CommerceNetworkNudge> nudge; // only on a network nudge

    // At most eight options: the best fit, the first two nudges, every candidate, the other nudges.
    static QList<PurchaseOption> options(const CommercePrepareResponse& reply);

    // "$25", "$24.99", "chf 12.50", "₹1999"; none without an amount. The currency defaults to USD.
    static std::optional<QString> priceTextFor(std::optional<double> amount, const std::optional<QString>& currency);

    // The product the server judged the best fit, or none without a product name or a candidate id.
    static std::optional<PurchaseOption> bestFit(const CommercePrepareResponse& reply,
                                                 const QList<CommerceCandidateOption>& candidates);

    // The network purchase a nudge candidate describes; none without metadata.
    static std::optional<CommerceNetworkNudge> nudgeFrom(const CommerceCandidateOption& candidate);
};

} // namespace orvane
