/*
 * Keeps per-intent bookkeeping of prepare calls, so that readers can tell whether a candidate is
 * ready for checkout. A call goes through beginPrepare, recordReply and finishPrepare in that
 * order. Only the count changes emit a signal, so the reply has to be recorded before the call is
 * finished, or observers would look at the previous candidate.
 */
#include "commerce/CommercePrepareTracker.h"

namespace orvane {

CommercePrepareTracker::CommercePrepareTracker(QObject* parent)
    : QObject(parent)
{
}

// Never deleted, so it outlives static destruction. The first call also decides which thread the
// object belongs to.
CommercePrepareTracker& CommercePrepareTracker::shared()
{
    static CommercePrepareTracker* const tracker = new CommercePrepareTracker;
    return *tracker;
}

void CommercePrepareTracker::setCounts(QHash<QString, qint64> counts)
{
    // Stored before the signal, so a directly connected slot already reads the new counts.
    m_counts = std::move(counts);
    emit countsChanged();
}

void CommercePrepareTracker::beginPrepare(const QString& intentID)
{
    QHash<QString, qint64> counts = m_counts;
    counts[intentID] += 1;
    setCounts(std::move(counts));
}

void CommercePrepareTracker::recordReply(const std::optional<CommercePrepareResponse>& reply, const QString& intentID)
{
    // Taken from the whole reply, not from kept(), which would lose a prepared pick in position
    // 31.
    const std::optional<QString> candidate = reply ? preparedCandidateID(*reply) : std::nullopt;
    // A failed call or an empty id clears what an earlier reply had settled.
    if (candidate && !candidate->isEmpty())
        m_preparedCandidate.insert(intentID, *candidate);
    else
        m_preparedCandidate.remove(intentID);
    if (reply)
        m_lastResponse.insert(intentID, reply->kept());
    else
        m_lastResponse.remove(intentID);
    m_landings[intentID] += 1;
}

void CommercePrepareTracker::finishPrepare(const QString& intentID)
{
    QHash<QString, qint64> counts = m_counts;
    // With no entry the default 1 gives 0 and nothing is stored; a count of 2 becomes 1 and stays.
    const qint64 left = counts.value(intentID, 1) - 1;
    if (left < 1)
        counts.remove(intentID);
    else
        counts.insert(intentID, left);
    setCounts(std::move(counts));
}

bool CommercePrepareTracker::isPrepared(const std::optional<QString>& intentID,
                                        const std::optional<QString>& candidateID) const
{
    if (!intentID)
        return false;
    // While a newer prepare runs, the recorded candidate may be about to change, so it does not
    // count yet.
    if (m_counts.value(*intentID, 0) != 0)
        return false;
    if (!candidateID || candidateID->isEmpty())
        return false;
    const auto prepared = m_preparedCandidate.constFind(*intentID);
    return prepared != m_preparedCandidate.cend() && *prepared == *candidateID;
}

std::optional<QString> CommercePrepareTracker::preparedCandidateID(const CommercePrepareResponse& reply)
{
    for (const CommerceBuyerPick& pick : reply.picks.value_or(QList<CommerceBuyerPick>{})) {
        if (pick.prepared.value_or(false)) {
            if (pick.candidateId)
                return pick.candidateId;
            break;
        }
    }
    return reply.purchaseSheet.selectedProductCandidateId;
}

} // namespace orvane
