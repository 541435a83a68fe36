#pragma once

#include "foundation/time/Clock.h"
#include "graph/NetworkScoreResponse.h"
#include "session/AuthSessionStore.h"
#include "session/RequestOutcome.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class EngineClient;
class NotificationBus;

// The signed-in user's network score, kept for the account and fetched at most hourly by the canvas's
// refresh. Lives on the GUI thread; `changed()` follows every real change of a published property.
class NetworkScoreModel : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(RequestOutcome<NetworkScoreResponse>)>;
    // Sends the score request and calls the completion once, on the GUI thread.
    using Request = std::function<void(Completion)>;
    using SessionReader = std::function<std::optional<AuthSessionSnapshot>()>;

    // A fetch within this age of the last completed one is not repeated while a score or the
    // not-supported verdict is held.
    static constexpr qint64 kRefreshAge = 3600; // seconds

    // Reads the signed-in account now and observes "Orvane.authStateChanged" on `notifications` for as
    // long as the model lives. Starts no fetch.
    NetworkScoreModel(Request request, std::shared_ptr<Clock> clock, SessionReader readSession,
                      NotificationBus& notifications, QObject* parent = nullptr);
    ~NetworkScoreModel() override;

    // The application's model, made on first use on the GUI thread with the live wiring.
    static NetworkScoreModel& shared();
    // GET "/relationships/network_score" through `client` (30-second class, one resend after a
    // time-out), as the shared model sends it. `client` outlives the model.
    static Request requestThrough(EngineClient& client);

    // --- Published state ---
    const std::optional<NetworkScoreResponse>& score() const { return m_score; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool unsupported() const { return m_unsupported; }

    // --- Bookkeeping ---
    qint64 accountGeneration() const { return m_accountGeneration; }
    qint64 requestSerial() const { return m_requestSerial; }
    const std::optional<QString>& lastAccount() const { return m_lastAccount; }
    // When the last fetch ended with a score or the not-supported verdict.
    const std::optional<QDateTime>& lastFetch() const { return m_lastFetch; }

    // Fetches unless a fetch in the last hour left a score or the not-supported verdict.
    void refresh();
    // Fetches while no score is held.
    void loadIfNeeded();
    // Starts a fetch whatever the state; only the latest fetch of the current account is applied.
    void fetch();
    // Resets the state and fetches for the new user when the signed-in user changed.
    void handleAuthStateChanged();

signals:
    void changed();

private:
    void apply(qint64 generation, qint64 serial, const RequestOutcome<NetworkScoreResponse>& outcome);
    std::optional<QString> signedInUser() const;

    void setScore(const std::optional<NetworkScoreResponse>& score);
    void setLoading(bool loading);
    void setFailed(bool failed);
    void setUnsupported(bool unsupported);

    Request m_request;
    std::shared_ptr<Clock> m_clock;
    SessionReader m_readSession;

    std::optional<NetworkScoreResponse> m_score;
    bool m_loading = false;
    bool m_failed = false;
    bool m_unsupported = false;
    qint64 m_accountGeneration = 0;
    qint64 m_requestSerial = 0;
    std::optional<QString> m_lastAccount;
    std::optional<QDateTime> m_lastFetch;
};

} // namespace orvane
