#pragma once

#include "engine/GraphSetup.h"
#include "foundation/time/Clock.h"
#include "graph/OAuthHealth.h"
#include "session/AuthSessionStore.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class EngineClient;
class GraphViewModel;

// What the canvas knows of the signed-in account's world around the rings: how far the cloud's first graph set-up
// has got, whether the relationships scored after it have been loaded, and how healthy each source is. One shared
// instance on the GUI thread; the canvas window, the feature-migration manager's set-up tick and sign-out use it.
// `changed()` follows every real change of `health`, `lastLoaded`, `graphSetup`, `setupReadFailed` and
// `scoredRingsLoaded`.
class CanvasWorldModel : public QObject {
    Q_OBJECT
public:
    using GraphSetupCompletion = std::function<void(std::optional<GraphSetup>)>;
    using HealthCompletion = std::function<void(std::optional<OAuthHealth>)>;
    using SessionReader = std::function<std::optional<AuthSessionSnapshot>()>;

    // The outside world, so the model runs without a server or a graph. Completions may be called on any thread;
    // none means the read failed.
    struct Hooks {
        std::function<void(GraphSetupCompletion)> fetchGraphSetup;
        // The signed-in user id; none when signed out.
        std::function<std::optional<QString>()> currentAccount;
        // Asks for a fresh relationships load.
        std::function<void()> onGraphReady;
        // The graph view model's current relationships-request number.
        std::function<qint64()> graphRequest;
        // The number of its latest request that went out before the given time (an empty hook: no times known).
        std::function<qint64(const QDateTime&)> graphRequestSentBefore;
        // The number of the graph view model's request whose reply was applied last; none before any (an empty
        // hook: none).
        std::function<std::optional<qint64>()> graphRequestSucceeded;
        // Lets pending feature backfills run.
        std::function<void()> advanceSetup;
        std::function<void(HealthCompletion)> fetchHealth;
        // Refreshes the engine client's own status.
        std::function<void()> fetchStatus;
        // The servers have not answered several checks in a row (an empty hook: they answer).
        std::function<bool()> serversSilent;

        // Everything but `advanceSetup` over this client, graph model and clock, with the session file for the account.
        static Hooks of(EngineClient& client, GraphViewModel& graph, std::shared_ptr<Clock> clock);
        // The shared engine client, graph view model, feature-migration manager and session file.
        static Hooks live();
    };

    // One line of the sources summary.
    struct Row {
        QString id; // the source key as the health reply gave it
        QString name;
        bool live = false; // connected and without trouble
        QString detail;    // "connected", "synced <age>", "needs attention" or "paused"

        bool operator==(const Row&) const = default;
    };

    static constexpr qint64 kSetupIntervalWhileSettingUpSeconds = 10;
    static constexpr qint64 kSetupIntervalSeconds = 60;
    static constexpr qint64 kHealthIntervalSeconds = 30;
    static constexpr qsizetype kMaxSourceRows = 5;
    // How far this computer's clock may run ahead of the servers' when a request's time is held against a time they
    // gave.
    static constexpr std::chrono::seconds kServerClockSlack{5};

    // Reads the signed-in account now and starts listening for "Orvane.authStateChanged".
    CanvasWorldModel(Hooks hooks, SessionReader readSession, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~CanvasWorldModel() override;

    // The application's model, made on first use on the GUI thread with the live hooks.
    static CanvasWorldModel& shared();

    // --- Published state ---
    const std::optional<OAuthHealth>& health() const { return m_health; }
    const std::optional<QDateTime>& lastLoaded() const { return m_lastLoaded; }
    virtual std::optional<GraphSetup> graphSetup() const { return m_graphSetup; }
    // The latest graph set-up read failed.
    virtual bool setupReadFailed() const { return m_setupReadFailed; }
    // Relationships loaded after the rings became ready have arrived.
    virtual bool scoredRingsLoaded() const { return m_scoredRingsLoaded; }
    virtual void setScoredRingsLoaded(bool loaded);

    // --- Bookkeeping ---
    bool inFlight() const { return m_inFlight; }
    bool setupInFlight() const { return m_setupInFlight; }
    const std::optional<QDateTime>& setupLastRequestedAt() const { return m_setupLastRequestedAt; }
    // The relationships-request number taken when a read last found the rings ready: requests numbered above it went
    // out after the servers had the scores, so they answer with the scored rings.
    virtual std::optional<qint64> readyAfterGraphRequest() const { return m_readyAfterGraphRequest; }
    qint64 generation() const { return m_generation; }
    const std::optional<QString>& lastAccount() const { return m_lastAccount; }

    // The `currentAccount` hook's answer.
    virtual std::optional<QString> currentAccount() const;

    // --- Derived ---
    // The rings are ready but their scored placements have not been loaded yet.
    bool awaitingScoredRings() const;
    bool isSettingUp() const;
    bool isReady() const;

    // Reads the graph set-up unless a read is in flight, nobody is signed in, or (unless forced) the last read is
    // younger than 10 s while setting up and 60 s otherwise, or the servers are silent.
    virtual void refreshGraphSetup(bool force, const QDateTime& now);
    // Reads the source health unless a read is in flight, nobody is signed in, or (unless forced) the last success
    // is younger than 30 s or the servers are silent; then asks the engine client to refresh its status.
    void refreshHealth(bool force);
    // The `serversSilent` hook's answer: reads nobody asked for wait until the servers answer again.
    bool serversSilent() const;
    // Forgets everything of the account; replies still outstanding are dropped when they arrive.
    void reset();

    // Connected sources in reply order, then paused ones that hold messages, at most five; ages are taken at `now`.
    static QList<Row> sourceRows(const std::optional<OAuthHealth>& health, const QDateTime& now);
    static QList<Row> sourceRows(const std::optional<OAuthHealth>& health);

    // The user id in the session's access token; none without a session.
    static std::optional<QString> accountOf(const std::optional<AuthSessionSnapshot>& session);

signals:
    void changed();

private:
    void applyGraphSetup(const std::optional<GraphSetup>& reply, qint64 generation,
                         const std::optional<QString>& account);
    // The number of the latest relationships request that went out before the servers had the scores `ready` tells
    // of: before the time it gives for them, or without one, before it came.
    qint64 graphRequestBeforeScores(const GraphSetup& ready) const;
    void applyHealth(const std::optional<OAuthHealth>& reply, qint64 generation);
    void checkAccount();
    // Runs `change` and signals once if a published property changed.
    void publish(const std::function<void()>& change);

    std::optional<OAuthHealth> m_health;
    std::optional<QDateTime> m_lastLoaded;
    bool m_inFlight = false;
    std::optional<GraphSetup> m_graphSetup;
    bool m_setupReadFailed = false;
    bool m_setupInFlight = false;
    std::optional<QDateTime> m_setupLastRequestedAt;
    std::optional<qint64> m_readyAfterGraphRequest;
    bool m_scoredRingsLoaded = false;

public:
    // Set at creation; tests set their own.
    Hooks hooks;

private:
    qint64 m_generation = 0;
    std::optional<QString> m_lastAccount;
    quint64 m_authObserver = 0;
    SessionReader m_readSession;
    std::shared_ptr<Clock> m_clock;
};

} // namespace orvane
