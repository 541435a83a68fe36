/*
 * Tracks one account's graph set-up, source health and scored-rings flag, and signals when a
 * published value differs. A refresh call passes its gates, marks its read as in flight and hands
 * a completion to a hook; the reply hops to the GUI thread and ends in `applyGraphSetup` or
 * `applyHealth`. Each read carries the generation it began in, and `reset()` raises that number,
 * so replies meant for the previous account are dropped. When a set-up reply finds the rings
 * ready, relationships-request numbers decide whether the graph has to be loaded again.
 */
#include "canvas/world/CanvasWorldModel.h"

#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/queue/OnGuiThread.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/RelativeAge.h"
#include "graph/GraphViewModel.h"
#include "graph/OAuthHealth.h"
#include "session/JwtClaims.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <utility>

namespace orvane {

namespace {

bool isReadyState(const std::optional<GraphSetup>& setup)
{
    return setup && setup->state == QStringLiteral("ready");
}

} // namespace

// `client` and `graph` are captured by reference, so both must outlive the hooks and any model
// that holds them. `advanceSetup` is left empty and has to be filled in before use, because
// `applyGraphSetup` calls it without testing it.
CanvasWorldModel::Hooks CanvasWorldModel::Hooks::of(EngineClient& client, GraphViewModel& graph,
                                                    std::shared_ptr<Clock> clock)
{
    Hooks h;
    h.fetchGraphSetup = [&client](GraphSetupCompletion done) {
        client.request<GraphSetup>(QStringLiteral("GET"), QStringLiteral("/user/graph_setup"), std::nullopt,
                                   RequestTimeout::s10, true, {},
                                   [done = std::move(done)](RequestOutcome<GraphSetup> outcome) {
                                       // The error itself is dropped here; the model only learns
                                       // that there was no reply.
                                       done(outcome ? std::optional<GraphSetup>(std::move(*outcome)) : std::nullopt);
                                   });
    };
    h.currentAccount = [] { return accountOf(loadSessionSnapshot()); };
    h.onGraphReady = [&graph, clock = std::move(clock)] { graph.refresh(clock->now()); };
    h.graphRequest = [&graph] { return graph.relationshipsRequest(); };
    h.graphRequestSentBefore = [&graph](const QDateTime& time) { return graph.relationshipsRequestSentBefore(time); };
    h.graphRequestSucceeded = [&graph] { return graph.successfulRelationshipsRequest(); };
    h.fetchHealth = [&client](HealthCompletion done) { client.fetchOAuthHealth(std::move(done)); };
    h.fetchStatus = [&client] { client.fetchStatus(); };
    h.serversSilent = [&client] { return client.serversSilent(); };
    return h;
}

CanvasWorldModel::CanvasWorldModel(Hooks hooks_, SessionReader readSession, std::shared_ptr<Clock> clock,
                                   QObject* parent)
    : QObject(parent)
    , hooks(std::move(hooks_))
    , m_readSession(std::move(readSession))
    , m_clock(std::move(clock))
{
    // Recorded before the observer is registered, so the first notification is compared with the
    // account the model started with.
    m_lastAccount = accountOf(m_readSession());
    // The check runs in a later turn, and only while this model exists.
    m_authObserver = NotificationBus::defaultBus().observe(
        QString::fromLatin1(kAuthStateChangedNotification), this, [this](const QVariantMap&) {
            onGuiThread(QPointer(this), [](CanvasWorldModel& model) { model.checkAccount(); });
        });
}

CanvasWorldModel::~CanvasWorldModel()
{
    NotificationBus::defaultBus().removeObserver(m_authObserver);
}

CanvasWorldModel& CanvasWorldModel::shared()
{
    // Made once and never deleted, so its destructor doesn't run among the static destructors at
    // exit.
    static CanvasWorldModel* instance = new CanvasWorldModel(
        Hooks::live(), [] { return loadSessionSnapshot(); }, Clock::live());
    return *instance;
}

std::optional<QString> CanvasWorldModel::accountOf(const std::optional<AuthSessionSnapshot>& session)
{
    if (!session)
        return std::nullopt;
    return jwtSubject(session->accessToken);
}

std::optional<QString> CanvasWorldModel::currentAccount() const
{
    return hooks.currentAccount();
}

// Compares copies of the five published values from before and after `change`. Several fields set
// in one call give one signal, sent when all of them are in place. The in-flight flags and request
// times are not compared, so changing only those is silent.
void CanvasWorldModel::publish(const std::function<void()>& change)
{
    const auto health = m_health;
    const auto lastLoaded = m_lastLoaded;
    const auto setup = m_graphSetup;
    const bool readFailed = m_setupReadFailed;
    const bool ringsLoaded = m_scoredRingsLoaded;
    change();
    if (health != m_health || lastLoaded != m_lastLoaded || setup != m_graphSetup || readFailed != m_setupReadFailed
        || ringsLoaded != m_scoredRingsLoaded)
        emit changed();
}

void CanvasWorldModel::setScoredRingsLoaded(bool loaded)
{
    publish([&] { m_scoredRingsLoaded = loaded; });
}

// Asks the virtual accessors, not the fields, so a subclass that overrides them changes this
// answer too.
bool CanvasWorldModel::awaitingScoredRings() const
{
    const auto setup = graphSetup();
    return setup && setup->ringsReady() && !scoredRingsLoaded();
}

bool CanvasWorldModel::isSettingUp() const
{
    // After a failed read the old set-up is still stored and may say it is in progress. Answering
    // false here also moves unforced reads to the slower 60 s interval.
    if (setupReadFailed())
        return false;
    if (const auto setup = graphSetup(); setup && setup->isInProgress())
        return true;
    return awaitingScoredRings();
}

bool CanvasWorldModel::isReady() const
{
    return isReadyState(graphSetup()) && scoredRingsLoaded();
}

void CanvasWorldModel::refreshGraphSetup(bool force, const QDateTime& now)
{
    // This gate and the signed-out one hold for forced reads too; `force` skips only the silence
    // and age checks.
    if (m_setupInFlight)
        return;
    if (!hooks.currentAccount())
        return;
    if (!force && serversSilent())
        return;
    if (!force && m_setupLastRequestedAt) {
        const qint64 interval = isSettingUp() ? kSetupIntervalWhileSettingUpSeconds : kSetupIntervalSeconds;
        // While setting up, a call 9,999 ms after the last request returns here and one at 10,000
        // ms goes through.
        if (m_setupLastRequestedAt->msecsTo(now) < interval * 1000)
            return;
    }
    m_setupInFlight = true;
    // Stamped when the request leaves, not when it is answered, so a failed read also waits out
    // the interval.
    m_setupLastRequestedAt = now;
    const qint64 generation = m_generation;
    // Kept beside the generation because the hook can name another user before `checkAccount` has
    // raised the generation.
    const std::optional<QString> account = hooks.currentAccount();
    hooks.fetchGraphSetup([model = QPointer(this), generation, account](std::optional<GraphSetup> reply) {
        onGuiThread(model, [generation, account, reply = std::move(reply)](CanvasWorldModel& m) {
            m.applyGraphSetup(reply, generation, account);
        });
    });
}

// Example: scoring ended at 12:00:00 and the set-up at 12:00:03, so the limit is 12:00:08 with the
// slack. If request 7 was the last sent before that and 9 is the latest, the result is 7, and
// requests 8 and 9 count as sent after the scores.
qint64 CanvasWorldModel::graphRequestBeforeScores(const GraphSetup& ready) const
{
    const qint64 latest = hooks.graphRequest();
    if (!hooks.graphRequestSentBefore)
        return latest;
    // The scores are in by the later of the two times the set-up gives: the scoring run's end, and the set-up's.
    std::optional<QDateTime> scored = parseISODate(ready.scoring.completed_at);
    if (const std::optional<QDateTime> completed = parseISODate(ready.completed_at);
        completed && (!scored || *completed > *scored))
        scored = completed;
    // Without a readable time, every request sent so far is taken as too early.
    if (!scored)
        return latest;
    // The slack errs towards "too early": a request sent just after the scores may be discounted,
    // which costs one extra load instead of leaving unscored rings on show.
    return std::min(latest, hooks.graphRequestSentBefore(scored->addDuration(kServerClockSlack)));
}

void CanvasWorldModel::applyGraphSetup(const std::optional<GraphSetup>& reply, qint64 generation,
                                       const std::optional<QString>& account)
{
    // Relationships count for the rings this read finds ready when the servers answered them with the scores in: a
    // request that went out after the time the reply gives for them, or after the reply came. Such a request, under
    // way or answered, counts, and a reload asks for none of its own. The turn a request went out in says nothing of
    // it: one sent with the read may be answered before the scoring ended.
    const qint64 readyAfter = reply && reply->ringsReady() ? graphRequestBeforeScores(*reply) : hooks.graphRequest();
    const bool askedSinceReady = hooks.graphRequest() > readyAfter;
    // Both numbers are read before `publish` signals, so requests that a slot sends in response
    // can't shift them.
    const std::optional<qint64> succeeded = hooks.graphRequestSucceeded ? hooks.graphRequestSucceeded()
                                                                        : std::optional<qint64>();
    // A dropped reply leaves `m_setupInFlight` alone, since after a reset the flag may belong to a
    // newer read.
    if (generation != m_generation || account != hooks.currentAccount())
        return;
    bool reload = false;
    bool leftProgress = false;
    publish([&] {
        m_setupInFlight = false;
        m_setupReadFailed = !reply;
        // Leaves only the lambda: the failure flag is set, the earlier set-up stays, and `publish`
        // still compares and signals.
        if (!reply)
            return;
        const GraphSetup& next = *reply;
        const std::optional<GraphSetup> old = m_graphSetup;
        leftProgress = next.ringsReady() && old && old->isInProgress();
        if (next.ringsReady()) {
            // Reloads when the rings are first seen ready, when either completion time differs
            // (the scoring ran again), or when the overall state enters or leaves "ready". The
            // same reply read twice changes none of these and reloads nothing.
            reload = !m_readyAfterGraphRequest || !old || old->scoring.completed_at != next.scoring.completed_at
                     || old->completed_at != next.completed_at || isReadyState(old) != isReadyState(next);
        }
        m_graphSetup = next;
        if (reload) {
            m_readyAfterGraphRequest = readyAfter;
            // With `readyAfter` at 7, an applied reply to request 8 already holds the scored
            // rings, while one to request 7 does not.
            m_scoredRingsLoaded = succeeded && *succeeded > readyAfter;
        } else if (!next.ringsReady() && next.scoring.status != QStringLiteral("completed")) {
            // A set-up that isn't ready but whose scoring is still completed keeps both marks, so
            // rings already loaded aren't reported as missing.
            m_readyAfterGraphRequest.reset();
            m_scoredRingsLoaded = false;
        }
    });
    if (!reply)
        return;
    if (reload) {
        if (!askedSinceReady)
            hooks.onGraphReady();
        hooks.advanceSetup();
    }
    // Runs on each read during progress, so pending work moves along with the polling. Leaving
    // progress adds a call only without a reload, because the branch above has already made one.
    if (reply->isInProgress() || (leftProgress && !reload))
        hooks.advanceSetup();
}

void CanvasWorldModel::refreshHealth(bool force)
{
    if (m_inFlight)
        return;
    // The age counts from the last success, unlike the set-up read's, so a failed health read can
    // be repeated at the next call.
    if (!force
        && (serversSilent() || (m_lastLoaded && m_lastLoaded->msecsTo(m_clock->now()) < kHealthIntervalSeconds * 1000)))
        return;
    // The session file itself, not the account hook, says whether anybody is signed in.
    if (!accountOf(m_readSession()))
        return;
    m_inFlight = true;
    const qint64 generation = m_generation;
    hooks.fetchHealth([model = QPointer(this), generation](std::optional<OAuthHealth> reply) {
        onGuiThread(model,
                    [generation, reply = std::move(reply)](CanvasWorldModel& m) { m.applyHealth(reply, generation); });
    });
    hooks.fetchStatus();
}

bool CanvasWorldModel::serversSilent() const
{
    return hooks.serversSilent && hooks.serversSilent();
}

void CanvasWorldModel::applyHealth(const std::optional<OAuthHealth>& reply, qint64 generation)
{
    // Tested before the flag is cleared: a late reply from an older generation must not end the
    // wait for the current read.
    if (generation != m_generation)
        return;
    m_inFlight = false;
    // A failure only frees the flag; the last good health and its time stay, and nothing is
    // signalled.
    if (!reply)
        return;
    publish([&] {
        m_health = reply;
        m_lastLoaded = m_clock->now();
    });
}

void CanvasWorldModel::checkAccount()
{
    const std::optional<QString> account = accountOf(m_readSession());
    if (account == m_lastAccount)
        return;
    // Stored before `reset()` signals, so a slot that asks for `lastAccount()` gets the new one. A
    // notification for the same user never comes this far and keeps the state.
    m_lastAccount = account;
    reset();
}

void CanvasWorldModel::reset()
{
    publish([&] {
        // Outdates the replies still under way. That is why the in-flight flags can be cleared
        // below and the new account can read at once.
        ++m_generation;
        m_inFlight = false;
        m_health.reset();
        m_lastLoaded.reset();
        m_graphSetup.reset();
        m_setupReadFailed = false;
        m_setupInFlight = false;
        m_setupLastRequestedAt.reset();
        m_readyAfterGraphRequest.reset();
        m_scoredRingsLoaded = false;
    });
}

QList<CanvasWorldModel::Row> CanvasWorldModel::sourceRows(const std::optional<OAuthHealth>& health)
{
    return sourceRows(health, Clock::live()->now());
}

QList<CanvasWorldModel::Row> CanvasWorldModel::sourceRows(const std::optional<OAuthHealth>& health,
                                                          const QDateTime& now)
{
    if (!health)
        return {};
    QList<Row> connected;
    QList<Row> paused;
    for (const SourceHealth& source : health->sources) {
        Row row{source.source, sourceDisplayName(source.source), false, {}};
        if (!source.connected) {
            // A disconnected source that holds no messages gets no row at all.
            if (source.messages_count < 1)
                continue;
            row.detail = QStringLiteral("paused");
            paused.append(row);
            continue;
        }
        // The explicit reconnect flag outranks the error text: when it is false, a leftover error
        // is ignored. The text counts only when the flag is absent.
        const bool trouble = source.ingestion_state_needs_reconnect
                                 ? *source.ingestion_state_needs_reconnect
                                 : source.ingestion_state_last_error && !source.ingestion_state_last_error->isEmpty();
        if (trouble) {
            row.detail = QStringLiteral("needs attention");
        } else {
            row.live = true;
            // The sync time is preferred, then the newest message's time; with neither, the row
            // just says "connected".
            const auto stamp = source.ingestion_state_last_synced_at ? source.ingestion_state_last_synced_at
                                                                     : source.messages_newest_ts;
            row.detail = stamp ? QStringLiteral("synced ") + relativeAge(parseISODate(stamp), now)
                               : QStringLiteral("connected");
        }
        connected.append(row);
    }
    // Cut after joining, so connected sources push paused ones out: four connected and three
    // paused give four and one.
    return (connected + paused).mid(0, kMaxSourceRows);
}

} // namespace orvane
