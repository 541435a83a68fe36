/*
 * Drives the canvas window's refresh cycle: it folds relationship rows into one entry per person,
 * derives lens counts and the going-quiet candidate from them, and decides when each outside
 * request is due. Opening, the tick, the window becoming active and a manual sync all end in calls
 * through `m_ports`. They differ in how old the last request must be and in whether the ask is
 * forced. New rows come in through adoptPeople(), which replaces the list and its index and then
 * reclassifies. The tick runs only between appeared() and stop().
 */
#include "canvas/CanvasRefreshController.h"

#include "account/AuthManager.h"
#include "canvas/CanvasKeyRouter.h"
#include "canvas/CanvasState.h"
#include "canvas/world/CanvasWorldModel.h"
#include "engine/GraphSetup.h"
#include "foundation/time/Clock.h"
#include "graph/GraphViewModel.h"
#include "graph/NetworkScoreModel.h"
#include "sources/SourceSettingsStore.h"

namespace orvane {

CanvasRefreshController::Ports CanvasRefreshController::Ports::of(GraphViewModel& graph, CanvasWorldModel& world,
                                                                  SourceSettingsStore& sourceSwitches,
                                                                  AuthManager& auth, NetworkScoreModel& score)
{
    // The hooks capture the models by reference, so all five must outlive every copy of these
    // ports. `signedIn` is not filled in here; while it stays empty the controller counts the user
    // as signed in.
    Ports p;
    p.relationships = [&graph] { return graph.relationships(); };
    p.people = [&graph] { return graph.people(); };
    p.peopleByID = [&graph] { return graph.peopleByID(); };
    p.lastRefreshRequestedAt = [&graph] { return graph.lastRefreshRequestedAt(); };
    p.refreshRelationships = [&graph](const QDateTime& at) { graph.refresh(at); };
    p.syncRelationships = [&graph](const QDateTime& at) { graph.syncNow(at); };
    p.relationshipsUnderWay = [&graph] { return graph.requestUnderWay(); };
    p.hasRequestedCoChannels = [&graph] { return graph.hasRequestedCoChannels(); };
    p.loadCoChannels = [&graph](bool force) { graph.loadCoChannels(force); };
    p.goingQuietDismissals = [&graph] { return graph.goingQuietDismissals(); };
    p.refreshHealth = [&world](bool force) { world.refreshHealth(force); };
    p.refreshGraphSetup = [&world](bool force, const QDateTime& now) { world.refreshGraphSetup(force, now); };
    p.isSettingUp = [&world] { return world.isSettingUp(); };
    // Without a graph set-up the pointer tests false and the answer is false, so
    // relationshipsRequestSucceeded() stops at its first check.
    p.setupRingsReady = [&world] {
        const auto setup = world.graphSetup();
        return setup && setup->ringsReady();
    };
    p.readyAfterGraphRequest = [&world] { return world.readyAfterGraphRequest(); };
    p.markScoredRingsLoaded = [&world] { world.setScoredRingsLoaded(true); };
    p.refreshSourceSettings = [&sourceSwitches] { sourceSwitches.refresh(); };
    p.refreshAuthStatus = [&auth] { auth.refreshStatus(); };
    p.refreshScore = [&score] { score.refresh(); };
    p.installKeyRouter = [] { CanvasKeyRouter::install(); };
    p.serversSilent = [&world] { return world.serversSilent(); };
    return p;
}

CanvasRefreshController::CanvasRefreshController(Ports ports, CanvasState& state, std::shared_ptr<Clock> clock,
                                                 std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : QObject(parent)
    , m_ports(std::move(ports))
    , m_state(state)
    , m_clock(std::move(clock))
    , m_scheduler(std::move(scheduler))
{
}

// A missing mark counts as old, so something never done is due at once. The limit itself is
// included: with `secs` at 60, a mark 60,000 ms back is old and one 59,999 ms back is not. A mark
// later than `now` gives a negative age and is not old.
bool CanvasRefreshController::olderThan(const std::optional<QDateTime>& mark, qint64 secs, const QDateTime& now) const
{
    return !mark || mark->msecsTo(now) >= secs * 1000;
}

bool CanvasRefreshController::relationshipsDue(qint64 secs, const QDateTime& now) const
{
    return olderThan(m_ports.lastRefreshRequestedAt(), secs, now);
}

void CanvasRefreshController::rebuildPeople(const QList<Relationship>& rows)
{
    adoptPeople(Relationship::aggregatedByPerson(rows));
}

void CanvasRefreshController::adoptPeople(const QList<Relationship>& people,
                                          std::optional<QHash<QString, Relationship>> byID)
{
    // List and index are both replaced before reclassify() emits, so a listener of changed() never
    // sees one without the other. A `byID` passed in must be keyed from the same `people`, as
    // nothing here compares them.
    m_aggregated = people;
    // Thousands of people take a good part of a frame to index: the graph model does it off the GUI thread.
    m_byID = byID ? std::move(*byID) : FoldedPeople::indexByPeer(m_aggregated);
    reclassify();
}

void CanvasRefreshController::reclassify()
{
    // The counts depend on the current time as well as on the people, which is why the tick
    // repeats this while the list stays the same.
    m_lensCounts = LensClassifier::counts(m_aggregated, m_clock->now());
    // This emits changed() itself, so one reclassify() emits twice. At the first emission the
    // counts and the candidate are new, but lastReclassified() still holds the earlier time.
    refreshGoingQuiet();
    m_lastReclassified = m_clock->now();
    emit changed();
}

void CanvasRefreshController::refreshGoingQuiet()
{
    m_goingQuiet = LensClassifier::goingQuietCandidate(m_aggregated, m_state.pinnedPersonId(),
                                                       m_ports.goingQuietDismissals(), m_clock->now());
    emit changed();
}

void CanvasRefreshController::refreshSourceChoices(bool force)
{
    const QDateTime now = m_clock->now();
    if (!force && m_lastSourceChoiceRefresh && !olderThan(m_lastSourceChoiceRefresh, kSourceChoiceThrottleSecs, now))
        return;
    // Forced calls move the mark too, so the read at opening also starts the 60 s throttle for the
    // ticks that follow.
    m_lastSourceChoiceRefresh = now;
    m_ports.refreshSourceSettings();
    // Runs even when the store's read is already under way.
    m_ports.refreshAuthStatus();
}

void CanvasRefreshController::appeared()
{
    // What the graph model already holds is shown first, signed in or not, before any request goes
    // out. Without a `people` hook the raw rows are folded here instead.
    if (m_ports.people)
        adoptPeople(m_ports.people(), m_ports.peopleByID ? std::optional(m_ports.peopleByID()) : std::nullopt);
    else
        rebuildPeople(m_ports.relationships());
    if (signedIn()) {
        refreshSourceChoices(true);
        // A request already under way (the panel's, at a start without a tray) brings rows as new as the opening.
        if (!m_ports.relationshipsUnderWay || !m_ports.relationshipsUnderWay())
            m_ports.refreshRelationships(m_clock->now());
        // Health is asked for unforced but the graph set-up forced; later ticks ask for both
        // unforced.
        m_ports.refreshHealth(false);
        m_ports.refreshGraphSetup(true, m_clock->now());
    }
    m_ports.installKeyRouter();
    m_tick = m_scheduler->every(kTick, this, [this] { tick(); });
}

bool CanvasRefreshController::signedIn() const
{
    return !m_ports.signedIn || m_ports.signedIn();
}

void CanvasRefreshController::tick()
{
    // Signed out there is nothing of an account to read; the ticks after the next sign-in read it all again.
    if (!signedIn())
        return;
    // Silent servers are not asked on every tick: the engine client's checks, backing off, find when they answer.
    const bool silent = m_ports.serversSilent && m_ports.serversSilent();
    if (!silent) {
        // With nobody to show, the source choices are read again, at most once per 60 s because
        // the call is unforced.
        if (m_aggregated.isEmpty())
            refreshSourceChoices(false);
        m_ports.refreshHealth(false);
        m_ports.refreshGraphSetup(false, m_clock->now());
        // During set-up the rows are asked for every 15 s rather than every 600 s. With a request
        // at 0 s, the ticks at 5 and 10 s pass and the one at 15 s asks again.
        const qint64 interval = m_ports.isSettingUp() ? kSettingUpRefreshSecs : kSteadyRefreshSecs;
        if (relationshipsDue(interval, m_clock->now()))
            m_ports.refreshRelationships(m_clock->now());
    }
    // Everything below runs about once a minute, not on each 5 s tick. Adopting new people also
    // moves this mark and so puts the next pass off.
    if (m_lastReclassified && !olderThan(m_lastReclassified, kReclassifySecs, m_clock->now()))
        return;
    if (!m_aggregated.isEmpty() && !silent)
        m_ports.refreshScore();
    // Runs with silent servers and with no people too: it needs only the local list and the clock.
    reclassify();
}

void CanvasRefreshController::windowBecameKey(const QObject* window)
{
    // Other top-levels of the application, and null when none is active, are ignored.
    if (!window || window->objectName() != kCanvasWindowName)
        return;
    // The 60 s limit keeps switching back and forth between windows from asking for the rows each
    // time.
    if (relationshipsDue(kBecameKeyRefreshSecs, m_clock->now()))
        m_ports.refreshRelationships(m_clock->now());
    m_ports.refreshHealth(false);
    m_ports.refreshGraphSetup(false, m_clock->now());
}

void CanvasRefreshController::syncNow()
{
    // A sync during another one leaves the indicator alone but still sends its requests below.
    if (!m_syncing) {
        m_syncing = true;
        emit syncingChanged();
        emit changed();
    }
    // The one ask that goes past the back-off: the user asked.
    (m_ports.syncRelationships ? m_ports.syncRelationships : m_ports.refreshRelationships)(m_clock->now());
    m_ports.refreshHealth(true);
    m_ports.refreshGraphSetup(true, m_clock->now());
    // Co-channels are reloaded only if they were requested before; a sync does not start their
    // first load.
    if (m_ports.hasRequestedCoChannels())
        m_ports.loadCoChannels(true);
    // Each sync schedules its own end; the first one to fire stops the indicator.
    m_scheduler->after(kSyncIndicator, this, [this] { endSyncing(); }).detach();
}

void CanvasRefreshController::endSyncing()
{
    // Overlapping syncs make this normal: started at 0 and 800 ms, the first timer ends the
    // indicator at 1200 ms and the second finds it off at 2000 ms.
    if (!m_syncing)
        return;
    m_syncing = false;
    emit syncingChanged();
    emit changed();
}

// Marks the scored rings as loaded only for a request numbered above the set-up's ready mark. With
// the mark at 7, the success of request 7 changes nothing and that of request 8 counts. If either
// number is missing, nothing is marked.
void CanvasRefreshController::relationshipsRequestSucceeded(std::optional<qint64> request)
{
    if (!m_ports.setupRingsReady())
        return;
    const std::optional<qint64> readyAfter = m_ports.readyAfterGraphRequest();
    if (!request || !readyAfter || *readyAfter >= *request)
        return;
    m_ports.markScoredRingsLoaded();
}

void CanvasRefreshController::pinnedPersonChanged(const std::optional<QString>& peerId)
{
    if (peerId)
        m_ports.loadCoChannels(false);
    // Unpinning needs this too, since the pinned person is an input to the choice of candidate.
    refreshGoingQuiet();
}

void CanvasRefreshController::stop()
{
    // Only the tick ends here; a later appeared() starts a new one.
    m_tick.cancel();
}

} // namespace orvane
