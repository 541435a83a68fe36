#pragma once

#include "commerce/CommercePrepareResponse.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace orvane {

// The application's one record of prepare calls, keyed by intent id: how many are in flight, which candidate the
// latest reply settled on, the latest reply (as much of it as the buyer window keeps) and how many have landed. Only
// the prepare endpoint writes it; GUI thread only. Entries are never pruned.
class CommercePrepareTracker final : public QObject {
    Q_OBJECT
public:
    explicit CommercePrepareTracker(QObject* parent = nullptr);

    // Created on first use, kept for the life of the process.
    static CommercePrepareTracker& shared();

    // Calls started and not yet completed; an entry exists only while it is at least 1.
    const QHash<QString, qint64>& counts() const { return m_counts; }
    const QHash<QString, QString>& preparedCandidate() const { return m_preparedCandidate; }
    const QHash<QString, CommercePrepareResponse>& lastResponse() const { return m_lastResponse; }
    // Completed calls, successful or not; only grows.
    const QHash<QString, qint64>& landings() const { return m_landings; }

    void beginPrepare(const QString& intentID);
    // A completed call: its reply, or none when it failed.
    void recordReply(const std::optional<CommercePrepareResponse>& reply, const QString& intentID);
    // Takes one call off the count; observers hear of it even when there was no entry.
    void finishPrepare(const QString& intentID);

    // The candidate is the intent's prepared candidate and no prepare of the intent is under way.
    bool isPrepared(const std::optional<QString>& intentID, const std::optional<QString>& candidateID) const;

    // The first prepared pick's candidate; a prepared pick without one falls back to the sheet's selection at once.
    static std::optional<QString> preparedCandidateID(const CommercePrepareResponse& reply);

signals:
    // After every write to `counts`.
    void countsChanged();

private:
    void setCounts(QHash<QString, qint64> counts);

    QHash<QString, qint64> m_counts;
    QHash<QString, QString> m_preparedCandidate;
    QHash<QString, CommercePrepareResponse> m_lastResponse;
    QHash<QString, qint64> m_landings;
};

} // namespace orvane
