#pragma once

#include "graph/NetworkScoreModel.h"
#include "session/ReplyDecoding.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

#include <utility>

namespace orvane {

// The score request held open until the test answers it; replies run through the pipeline's decoding.
class ScriptedScoreRequest {
public:
    NetworkScoreModel::Request request()
    {
        return [this](NetworkScoreModel::Completion completion) { m_pending.append(std::move(completion)); };
    }

    int sent() const { return m_sent + int(m_pending.size()); }
    qsizetype pending() const { return m_pending.size(); }

    // Completes the request at `index` (oldest first); what it queued waits for the event loop.
    void complete(qsizetype index, const RequestOutcome<NetworkScoreResponse>& outcome)
    {
        NetworkScoreModel::Completion completion = m_pending.takeAt(index);
        ++m_sent;
        completion(outcome);
    }
    // The same, then runs the tasks it queued.
    void answer(qsizetype index, const RequestOutcome<NetworkScoreResponse>& outcome)
    {
        complete(index, outcome);
        QCoreApplication::sendPostedEvents();
    }
    void answerBody(qsizetype index, const QByteArray& body)
    {
        decodeReply<NetworkScoreResponse>(ReplyResult(body), QStringLiteral("/relationships/network_score"),
                                          [&](RequestOutcome<NetworkScoreResponse> outcome) {
                                              answer(index, outcome);
                                          });
    }
    void answerError(qsizetype index, const EngineAPIError& error)
    {
        answer(index, std::unexpected(RequestError(error)));
    }

private:
    QList<NetworkScoreModel::Completion> m_pending;
    int m_sent = 0;
};

inline NetworkScoreResponse sampleScore(qint64 score = 1284)
{
    NetworkScoreResponse r;
    r.score = score;
    r.weekly_delta = 12;
    r.percentile = 87.4;
    r.cohort_size = 5120;
    r.min_cohort = 500;
    r.computed_at = QStringLiteral("2026-01-01T03:00:00Z");
    return r;
}

} // namespace orvane
