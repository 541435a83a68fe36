#pragma once

#include "commerce/CommerceBuyerPick.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommerceNetworkNudge.h"
#include "commerce/CommercePaymentRailSummary.h"
#include "commerce/CommercePurchaseSheet.h"
#include "commerce/CommerceRankedCandidate.h"
#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// Why the chosen product and merchant fit the buyer.
struct CommerceBuyerFitSummary {
    QString label;
    double confidence = 0;
    QString evidenceType;
    bool personalized = false; // rests on the buyer's own history
    QStringList reasons;
    std::optional<QString> candidateId;
    QString merchantName;
    QString merchantDomain;

    static json::Decoded<CommerceBuyerFitSummary> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// Reply of preparing an intent for checkout. Strict throughout, except inside candidate metadata and network nudges:
// one bad value anywhere else fails the whole reply.
struct CommercePrepareResponse {
    // The one `status` readers test, compared exactly: anything else means the sheet is not ready yet.
    static constexpr QLatin1StringView kStatusReady{"ready"};

    CommerceIntent intent;
    QString status;
    CommercePurchaseSheet purchaseSheet;
    QStringList warnings; // the key must be there even when empty
    std::optional<CommerceBuyerFitSummary> buyerFitSummary;
    std::optional<CommercePaymentRailSummary> paymentRailSummary;
    std::optional<QList<CommerceNetworkNudge>> networkNudges;
    std::optional<QList<CommerceBuyerPick>> picks;
    std::optional<QList<CommerceRankedCandidate>> rankedCandidates;
    std::optional<bool> picksPending; // the buyer window keeps polling picks while true
    std::optional<bool> pagesPending; // likewise, while the picks' pages are built
    std::optional<QString> notice;
    std::optional<QString> reply;
    std::optional<QStringList> steps;

    static json::Decoded<CommercePrepareResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;

    // What is kept of a reply once it is applied (the buyer window, the prepare tracker): the picks of the overview's
    // grid of three columns ten rows deep, the first the agent ranked, and the ranked candidates a rerank names
    // picks among. A reply of 10,000 picks kept whole would hold hundreds of megabytes.
    static constexpr qsizetype kMaxPicksKept = 30;
    static constexpr qsizetype kMaxRankedKept = 200;
    // This reply with its picks and ranked candidates within those bounds, in lists of their own size.
    CommercePrepareResponse kept() const;
};

// The first `bound` of `list` in a list of its own size: the part of a list the decoder sized for thousands that a
// copy would otherwise keep room for.
template <class T>
QList<T> firstKept(const QList<T>& list, qsizetype bound)
{
    return list.size() > bound ? list.first(bound) : list;
}

} // namespace orvane
