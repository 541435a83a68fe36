#pragma once

#include "commerce/CommerceBuyerPick.h"
#include "commerce/CommerceRankedCandidate.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace orvane {

// The identity of each pick, in order.
QStringList pickIDs(const QList<CommerceBuyerPick>& picks);

// The shown picks in their order, each merged with its polled copy when that copy brings something the shown one
// lacks, then the polled picks not shown yet, in their order.
QList<CommerceBuyerPick> mergePicks(const QList<CommerceBuyerPick>& current, const QList<CommerceBuyerPick>& polled);

// A pick known only as a ranked candidate: its rank, its id as `candidate_id`, not prepared, and a product of its
// label, brand, price and currency. None without a candidate.
std::optional<CommerceBuyerPick> pickFromCandidate(const std::optional<CommerceRankedCandidate>& candidate);

// Why the user sets a pick aside for this search.
enum class NotThisReason { price, brand, skip };

// The reason as the server and analytics take it: "price", "brand" or "skip".
QString notThisReasonText(NotThisReason reason);
// The user's chat line for setting `pick` aside.
QString notThisChatLine(NotThisReason reason, const CommerceBuyerPick& pick);

} // namespace orvane
