#pragma once

#include "foundation/time/Scheduler.h"
#include "graph/LensClassifier.h"
#include "graph/Relationship.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class AuthManager;
class Clock;
class CanvasState;
class CanvasWorldModel;
class GraphViewModel;
class NetworkScoreModel;
class SourceSettingsStore;

// Keeps the canvas window's per-person data fresh: on opening, every 5 s, when the canvas window
// becomes key, on a sync and on changes of the shared models. Everything it does is a request to
// another component, reached through `Ports` so tests hand in fakes. GUI thread only.
class CanvasRefreshController : public QObject {
    Q_OBJECT

public:
    static constexpr auto kTick = std::chrono::seconds(5);
    static constexpr qint64 kSourceChoiceThrottleSecs = 60;
    static constexpr qint64 kSettingUpRefreshSecs = 15;
    static constexpr qint64 kSteadyRefreshSecs = 600;
    static constexpr qint64 kBecameKeyRefreshSecs = 60;
    static constexpr qint64 kReclassifySecs = 60;
    static constexpr auto kSyncIndicator = std::chrono::milliseconds(1200);

    // What the cycle reads and asks of the graph model, world model, source store, auth manager,
    // score model and key router.
    struct Ports {
        std::function<QList<Relationship>()> relationships;
        // The rows folded per person, once per change (none: folded here from `relationships`), and keyed by peer.
        std::function<QList<Relationship>()> people;
        std::function<QHash<QString, Relationship>()> peopleByID;
        std::function<std::optional<QDateTime>()> lastRefreshRequestedAt;
        // Waits out the graph model's back-off after failed answers.
        std::function<void(const QDateTime&)> refreshRelationships;
        // The user's own sync: asks at once, back-off or not (an empty hook: `refreshRelationships`).
        std::function<void(const QDateTime&)> syncRelationships;
        // A relationships request is under way (an empty hook: none).
        std::function<bool()> relationshipsUnderWay;
        std::function<bool()> hasRequestedCoChannels;
        std::function<void(bool force)> loadCoChannels;
        std::function<QHash<QString, QString>()> goingQuietDismissals;

        std::function<void(bool force)> refreshHealth;
        std::function<void(bool force, const QDateTime&)> refreshGraphSetup;
        std::function<bool()> isSettingUp;
        // Rings ready of the graph set-up; false without one.
        std::function<bool()> setupRingsReady;
        std::function<std::optional<qint64>()> readyAfterGraphRequest;
        std::function<void()> markScoredRingsLoaded;

        std::function<void()> refreshSourceSettings;
        std::function<void()> refreshAuthStatus;
        std::function<void()> refreshScore;
        std::function<void()> installKeyRouter;
        // Whether someone is signed in; signed out, the window reads nothing (an empty hook: always signed in).
        std::function<bool()> signedIn;
        // The servers have not answered several checks in a row: the tick asks nothing until they do (an empty
        // hook: they answer).
        std::function<bool()> serversSilent;

        // Over these models; the key router is the process's one.
        static Ports of(GraphViewModel& graph, CanvasWorldModel& world, SourceSettingsStore& sourceSwitches,
                        AuthManager& auth, NetworkScoreModel& score);
    };

    CanvasRefreshController(Ports ports, CanvasState& state, std::shared_ptr<Clock> clock,
                            std::shared_ptr<Scheduler> scheduler, QObject* parent = nullptr);

    const QList<Relationship>& aggregated() const { return m_aggregated; }
    const QHash<QString, Relationship>& byID() const { return m_byID; }
    const LensClassifier::Counts& lensCounts() const { return m_lensCounts; }
    const std::optional<Relationship>& goingQuiet() const { return m_goingQuiet; }
    bool syncing() const { return m_syncing; }
    const std::optional<QDateTime>& lastSourceChoiceRefresh() const { return m_lastSourceChoiceRefresh; }
    const std::optional<QDateTime>& lastReclassified() const { return m_lastReclassified; }
    bool ticking() const { return m_tick.isActive(); }

    void rebuildPeople(const QList<Relationship>& rows);
    // The same with the rows already folded per person (the graph model's `people`), and keyed by peer when the
    // model made that too (none: made here).
    void adoptPeople(const QList<Relationship>& people,
                     std::optional<QHash<QString, Relationship>> byID = std::nullopt);
    void reclassify();
    void refreshGoingQuiet();
    void refreshSourceChoices(bool force);
    // Runs once when the window is shown and starts the tick.
    void appeared();
    void tick();
    // `window` is the top-level that became active; only the canvas window counts.
    void windowBecameKey(const QObject* window);
    void syncNow();
    void endSyncing();
    void relationshipsRequestSucceeded(std::optional<qint64> request);
    void pinnedPersonChanged(const std::optional<QString>& peerId);
    // The window closed: no more ticks.
    void stop();

signals:
    // Any of the published values above changed.
    void changed();
    void syncingChanged();

private:
    bool signedIn() const;
    bool olderThan(const std::optional<QDateTime>& mark, qint64 secs, const QDateTime& now) const;
    // The relationships were last asked for at least `secs` ago.
    bool relationshipsDue(qint64 secs, const QDateTime& now) const;

    Ports m_ports;
    CanvasState& m_state;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Scheduler> m_scheduler;
    TimerHandle m_tick;

    QList<Relationship> m_aggregated;
    QHash<QString, Relationship> m_byID;
    LensClassifier::Counts m_lensCounts;
    std::optional<Relationship> m_goingQuiet;
    bool m_syncing = false;
    std::optional<QDateTime> m_lastSourceChoiceRefresh;
    std::optional<QDateTime> m_lastReclassified;
};

} // namespace orvane
