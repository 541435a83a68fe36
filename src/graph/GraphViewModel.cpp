#include "graph/GraphViewModel.h"

#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/json/FastReader.h"
#include "foundation/log/Log.h"
#include "foundation/queue/OnGuiThread.h"
#include "graph/CoChannelEdge.h"
#include "graph/GraphCache.h"
#include "graph/Relationship.h"
#include "session/BrokenReply.h"
#include "session/EngineAPIError.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace orvane {

namespace {

const QString kDismissedPrefix = QString::fromLatin1(GraphViewModel::kGoingQuietDismissedPrefix);

// Thousands of rows take milliseconds to free: large lists are let go on the graph cache's queue. A list still
// shared elsewhere only loses a reference there.
void freeOffGuiThread(QList<Relationship> rows, std::optional<FoldedPeople> people = std::nullopt)
{
    const qsizetype largest = std::max(rows.size(), people ? people->list.size() : 0);
    if (largest < GraphViewModel::kOffThreadRows)
        return;
    GraphCache::queue().post([rows = std::move(rows), people = std::move(people)]() mutable {
        rows = {};
        people.reset();
    });
}

// What a failed graph request tells the back-off.
template <typename Row>
GraphReply<Row> failedReply(const RequestError& error)
{
    const auto* api = std::get_if<EngineAPIError>(&error);
    if (api && api->kind == EngineAPIError::Kind::rateLimited)
        return GraphReply<Row>::rateLimited(api->retryAfter ? std::optional(std::chrono::seconds(*api->retryAfter))
                                                            : std::nullopt);
    return GraphReply<Row>(std::nullopt, isBrokenReply(error), isUnanswered(error));
}

} // namespace

GraphViewModel::GraphViewModel(FetchRelationships fetchRelationships, FetchCoChannels fetchCoChannels,
                               QString cacheFolder, SessionReader readSession, std::shared_ptr<Clock> clock,
                               std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : QObject(parent)
    , m_fetchRelationships(std::move(fetchRelationships))
    , m_fetchCoChannels(std::move(fetchCoChannels))
    , m_cacheFolder(std::move(cacheFolder))
    , m_readSession(std::move(readSession))
    , m_clock(clock ? std::move(clock) : Clock::live())
    , m_scheduler(scheduler ? std::move(scheduler) : Scheduler::live())
    , m_relationshipsHold(m_clock, m_scheduler, this, [this] { holdEnded(); })
    , m_coChannelsHold(m_clock, m_scheduler, this, [this] { coChannelsHoldEnded(); })
{
    // Cached rows show at once; `loading` and `successfulRelationshipsRequest` stay as they are so
    // observers can tell them from a fresh reply.
    const QString file = GraphCache::relationshipsFile(m_cacheFolder);
    if (QFileInfo(file).size() >= kOffThreadCacheBytes) {
        readCacheOffGuiThread(file);
        return;
    }
    if (auto cached = GraphCache::load<Relationship>(file)) {
        Relationship::ClosestPeople shown = kept(*cached);
        m_relationships = std::move(shown.rows);
        m_peopleInGraph = shown.people;
    }
}

void GraphViewModel::readCacheOffGuiThread(const QString& file)
{
    // Nothing is on screen until the rows arrive: the loading state covers the gap.
    m_readingCache = true;
    m_loading = true;
    GraphCache::queue().post([model = QPointer(this), session = m_session, file] {
        std::optional<Relationship::ClosestPeople> cached;
        if (std::optional<QList<Relationship>> read = GraphCache::load<Relationship>(file))
            cached = kept(std::exchange(*read, {}));
        // The cache is read once, on a thread that lives as long as the app: it keeps nothing for a next time.
        json::releaseFastReaderBuffers();
        // Folded here too, so the GUI thread's first use of `people()` costs nothing.
        std::optional<FoldedPeople> people;
        if (cached && !cached->rows.isEmpty())
            people = FoldedPeople::of(cached->rows);
        onGuiThread(model,
                    [session, cached = std::move(cached), people = std::move(people)](GraphViewModel& m) mutable {
                        m.applyCachedRelationships(session, std::move(cached), std::move(people));
                    });
    });
}

void GraphViewModel::applyCachedRelationships(qint64 session, std::optional<Relationship::ClosestPeople> cached,
                                              std::optional<FoldedPeople> people)
{
    QList<Relationship> rows = cached ? std::move(cached->rows) : QList<Relationship>{};
    // A reset since ended the read.
    if (session != m_session) {
        freeOffGuiThread(std::move(rows), std::move(people));
        return;
    }
    m_readingCache = false;
    // A reply's rows outrank what was on disk; their apply ends the loading state.
    if (m_replyRowsArrived) {
        freeOffGuiThread(std::move(rows), std::move(people));
        return;
    }
    if (!rows.isEmpty()) {
        swapRelationships(std::move(rows), cached->people, 0, std::move(people));
        setLoading(false);
        return;
    }
    setLoading(m_replyPending);
}

GraphViewModel::~GraphViewModel() = default;

GraphViewModel& GraphViewModel::shared()
{
    static GraphViewModel* const model = [] {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        EngineClient& client = EngineClient::shared();
        return new GraphViewModel(
            fetchRelationshipsThrough(client), fetchCoChannelsThrough(client), configDirectory(),
            [] { return loadSessionSnapshot(); }, Clock::live(), Scheduler::live(), QCoreApplication::instance());
    }();
    return *model;
}

GraphViewModel::FetchRelationships GraphViewModel::fetchRelationshipsThrough(EngineClient& client)
{
    return [client = &client](RelationshipsCompletion completion) {
        // fetchRelationships' read of rows up to tier 5, its failure kept: a broken answer is told from none.
        client->request<RelationshipsResponse>(
            QStringLiteral("GET"), QStringLiteral("/relationships?max_tier=5"), std::nullopt, RequestTimeout::s10, true,
            {}, [completion = std::move(completion)](RequestOutcome<RelationshipsResponse> outcome) {
                completion(outcome ? RelationshipsReply(std::move(outcome->relationships.items),
                                                        outcome->relationships.skipped)
                                   : failedReply<Relationship>(outcome.error()));
            });
    };
}

GraphViewModel::FetchCoChannels GraphViewModel::fetchCoChannelsThrough(EngineClient& client)
{
    return [client = &client](CoChannelsCompletion completion) {
        // fetchCoChannels' read of every edge, its failure kept for the back-off.
        client->request<CoChannelResponse>(
            QStringLiteral("GET"), QStringLiteral("/relationships/co_channels?min_shared=1"), std::nullopt,
            RequestTimeout::s10, true, {},
            [completion = std::move(completion)](RequestOutcome<CoChannelResponse> outcome) {
                completion(outcome ? CoChannelsReply(std::move(outcome->edges))
                                   : failedReply<CoChannelEdge>(outcome.error()));
            });
    };
}

void GraphViewModel::refresh(const QDateTime& requestedAt)
{
    m_lastRefreshRequestedAt = requestedAt;
    // After failed answers the back-off decides when the next request goes: nothing is on its way meanwhile.
    if (held() && !m_requestUnderWay) {
        m_refreshWanted = true;
        return;
    }
    // With rows on screen a refresh never shows the loading state, and it ends one left by an earlier refresh.
    setLoading(m_relationships.isEmpty());
    // A second whole graph on the way would only double the work of the first: this one waits for it.
    if (m_requestUnderWay) {
        m_refreshWanted = true;
        return;
    }
    sendRequest(false);
}

void GraphViewModel::syncNow(const QDateTime& requestedAt)
{
    m_lastRefreshRequestedAt = requestedAt;
    setLoading(m_relationships.isEmpty());
    if (m_requestUnderWay) {
        m_syncWanted = true;
        return;
    }
    sendRequest(true);
}

void GraphViewModel::sendRequest(bool usersAsk)
{
    // This request answers every refresh that waited, the held ones too.
    m_refreshWanted = false;
    m_syncWanted = false;
    m_syncUnderWay = usersAsk;
    m_relationshipsHold.lift();
    m_replyPending = true;
    m_requestUnderWay = true;
    const qint64 session = m_session;
    const qint64 request = ++m_relationshipsRequest;
    m_sentAt.append({request, m_clock->now()});
    if (m_sentAt.size() > 16)
        m_sentAtFloor = m_sentAt.takeFirst().first;
    // The request's one end: its completion, or its deadline when the completion never comes (a fetch path that drops
    // it would otherwise hold every later refresh for the rest of the session).
    auto ended = std::make_shared<std::atomic_bool>(false);
    m_deadline = m_scheduler->after(kRequestDeadline, this, [this, ended, session, request] {
        if (ended->exchange(true))
            return;
        systemLog(QStringLiteral("[Orvane] relationships request %1 ended unanswered after %2 s")
                      .arg(request)
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(kRequestDeadline).count()));
        receiveRelationships(session, request, RelationshipsReply(std::nullopt, false, true));
    });
    m_fetchRelationships([model = QPointer(this), session, request, ended](RelationshipsReply reply) {
        if (ended->exchange(true))
            return;
        onGuiThread(model, [session, request, reply = std::move(reply)](GraphViewModel& m) mutable {
            m.receiveRelationships(session, request, std::move(reply));
        });
    });
}

void GraphViewModel::requestEnded()
{
    m_requestUnderWay = false;
    m_syncUnderWay = false;
    m_deadline.cancel();
    if (std::exchange(m_syncWanted, false)) {
        setLoading(m_relationships.isEmpty());
        sendRequest(true);
        return;
    }
    // A refresh held by the back-off goes out when it ends.
    if (!m_refreshWanted || held())
        return;
    setLoading(m_relationships.isEmpty());
    sendRequest(false);
}

void GraphViewModel::holdEnded()
{
    if (!m_refreshWanted || m_requestUnderWay)
        return;
    setLoading(m_relationships.isEmpty());
    sendRequest(false);
}

void GraphViewModel::receiveRelationships(qint64 session, qint64 request, RelationshipsReply reply)
{
    std::optional<QList<Relationship>>& rows = reply.rows;
    // Whether the servers answer counts every request of this session in the order their ends arrive, newer requests
    // sent meanwhile or not: refreshes come faster than a trickle reaches its deadline, so each would be outrun.
    if (session == m_session) {
        if (rows || reply.broken)
            setFailedReplies(m_brokenReplies, 0,
                             m_syncFailed == SyncFailure::unanswered ? SyncFailure::none : m_syncFailed);
        else if (reply.unanswered)
            setFailedReplies(m_brokenReplies, m_unansweredReplies + 1, m_syncFailed);
    }
    if (session != m_session || request != m_relationshipsRequest) {
        freeOffGuiThread(rows.value_or(QList<Relationship>{}));
        return;
    }
    m_replyPending = false;
    const bool usersAsk = m_syncUnderWay;
    // A missing answer says nothing of whether the servers' answers read, nor of how they bear the load.
    if (rows) {
        m_relationshipsHold.succeeded();
        setFailedReplies(0, 0, SyncFailure::none);
    } else if (reply.broken || reply.unanswered) {
        const SyncFailure said = !usersAsk      ? m_syncFailed
                                 : reply.broken ? SyncFailure::broken
                                                : SyncFailure::unanswered;
        setFailedReplies(m_brokenReplies + (reply.broken ? 1 : 0), m_unansweredReplies, said);
        // A refresh that waited for this answer would cost the servers the same at once: the back-off decides.
        m_relationshipsHold.failed();
    } else if (reply.limited) {
        // Not a failure of the data, so nothing is said of it; but the servers asked for fewer requests.
        m_relationshipsHold.failed(reply.retryAfter);
    }
    if (!rows) {
        // A cache read still under way keeps the loading state until its rows show.
        setLoading(m_readingCache && m_relationships.isEmpty());
        requestEnded();
        return;
    }
    m_replyRowsArrived = true;
    if (rows->size() < kOffThreadRows) {
        Relationship::ClosestPeople shown = kept(*rows);
        const bool changed = shown.rows != m_relationships;
        applyRelationships(session, request, m_rowsGeneration, std::move(shown), reply.skipped, changed);
        return;
    }
    // The queue compares against its own reference to the rows on screen, taken here: rows are never changed in
    // place, only replaced, so both threads only read the shared data.
    GraphCache::queue().post([model = QPointer(this), session, request, generation = m_rowsGeneration,
                              shown = m_relationships, arrived = std::move(*rows), skipped = reply.skipped]() mutable {
        // The rows let go of a huge reply are freed here too, never on the GUI thread.
        Relationship::ClosestPeople rows = kept(std::exchange(arrived, {}));
        const bool changed = rows.rows != shown;
        shown = {};
        // New rows are folded here as well, so the views' `people()` after the swap costs the GUI thread nothing.
        std::optional<FoldedPeople> people;
        if (changed)
            people = FoldedPeople::of(rows.rows);
        onGuiThread(model, [session, request, generation, skipped, changed, rows = std::move(rows),
                            people = std::move(people)](GraphViewModel& m) mutable {
            m.applyRelationships(session, request, generation, std::move(rows), skipped, changed, std::move(people));
        });
    });
}

void GraphViewModel::applyRelationships(qint64 session, qint64 request, qint64 generation,
                                        Relationship::ClosestPeople kept, qint64 skipped, bool changed,
                                        std::optional<FoldedPeople> people)
{
    // A reset since the reply came outranks it.
    if (session != m_session || request != m_relationshipsRequest) {
        freeOffGuiThread(std::move(kept.rows), std::move(people));
        return;
    }
    setLoading(false);
    GraphCache::save(kept.rows, GraphCache::relationshipsFile(m_cacheFolder));
    // Rows swapped in after the comparison make its answer stale: the reply counts as a change. The same people kept
    // of a graph that grew or shrank past the bound are a change too: the count says how many there were; so are the
    // same rows with another count of rows left out.
    if (changed || generation != m_rowsGeneration || kept.people != m_peopleInGraph || skipped != m_rowsSkipped)
        swapRelationships(std::move(kept.rows), kept.people, skipped, std::move(people));
    else
        freeOffGuiThread(std::move(kept.rows), std::move(people));
    setSuccessfulRelationshipsRequest(request);
    requestEnded();
}

void GraphViewModel::loadCoChannels(bool force)
{
    if (m_hasLoadedCoChannels && !force)
        return;
    if (m_isLoadingCoChannels)
        return;
    // Each failed load would cost the servers the whole graph again at once: the back-off decides.
    if (m_coChannelsHold.holds()) {
        m_coChannelsWanted = true;
        return;
    }
    m_coChannelsWanted = false;
    m_isLoadingCoChannels = true;
    m_hasRequestedCoChannels = true;
    const qint64 session = m_session;
    if (!m_hasLoadedCoChannels) {
        GraphCache::loadCoChannels(GraphCache::coChannelsFile(m_cacheFolder),
                                   [model = QPointer(this), session](std::optional<QList<CoChannelEdge>> edges) {
                                       if (model)
                                           model->applyCachedCoChannels(session, edges);
                                   });
    }
    m_fetchCoChannels([model = QPointer(this), session](CoChannelsReply reply) {
        onGuiThread(model,
                    [session, reply = std::move(reply)](GraphViewModel& m) { m.applyCoChannels(session, reply); });
    });
}

void GraphViewModel::coChannelsHoldEnded()
{
    if (std::exchange(m_coChannelsWanted, false))
        loadCoChannels(true);
}

void GraphViewModel::applyCachedCoChannels(qint64 session, const std::optional<QList<CoChannelEdge>>& edges)
{
    // A reply already applied, or a reset since, outranks what was on disk.
    if (session != m_session || m_hasLoadedCoChannels || !edges)
        return;
    setCoChannelNeighbors(neighborMap(edges->first(std::min(edges->size(), kMaxCoChannelEdgesKept))));
}

void GraphViewModel::applyCoChannels(qint64 session, const CoChannelsReply& reply)
{
    if (session != m_session)
        return;
    m_isLoadingCoChannels = false;
    // As the relationships': no connection at all (offline) neither starts nor grows the back-off.
    if (reply.holdsBack())
        m_coChannelsHold.failed(reply.retryAfter);
    if (!reply.rows)
        return;
    m_coChannelsHold.succeeded();
    m_hasLoadedCoChannels = true;
    const QList<CoChannelEdge>& edges = *reply.rows;
    const QList<CoChannelEdge> kept = edges.first(std::min(edges.size(), kMaxCoChannelEdgesKept));
    setCoChannelNeighbors(neighborMap(kept));
    GraphCache::save(kept, GraphCache::coChannelsFile(m_cacheFolder));
}

void GraphViewModel::reset()
{
    ++m_session;
    ++m_relationshipsRequest;
    setSuccessfulRelationshipsRequest(std::nullopt);
    m_lastRefreshRequestedAt.reset();
    m_readingCache = false;
    m_replyPending = false;
    m_requestUnderWay = false;
    m_refreshWanted = false;
    m_syncWanted = false;
    m_syncUnderWay = false;
    m_deadline.cancel();
    m_relationshipsHold.succeeded();
    m_coChannelsHold.succeeded();
    m_coChannelsWanted = false;
    m_sentAt.clear();
    m_sentAtFloor = m_relationshipsRequest;
    m_replyRowsArrived = false;
    setFailedReplies(0, 0, SyncFailure::none);
    setRelationships({}, 0);
    setCoChannelNeighbors({});
    setLoading(false);
    m_hasLoadedCoChannels = false;
    m_isLoadingCoChannels = false;
    m_hasRequestedCoChannels = false;
}

Relationship::ClosestPeople GraphViewModel::kept(const QList<Relationship>& rows)
{
    return Relationship::closestPeople(rows, kMaxPeopleKept, kMaxRowsPerPersonKept);
}

CoChannelNeighborMap GraphViewModel::neighborMap(const QList<CoChannelEdge>& edges)
{
    CoChannelNeighborMap map;
    for (const CoChannelEdge& edge : edges) {
        map[edge.peer_a].append({edge.peer_b, edge.shared_channels});
        map[edge.peer_b].append({edge.peer_a, edge.shared_channels});
    }
    return map;
}

std::optional<QString> GraphViewModel::signedInUser() const
{
    const std::optional<AuthSessionSnapshot> snapshot = m_readSession();
    if (!snapshot)
        return std::nullopt;
    std::optional<QString> user = jwtSubject(snapshot->accessToken);
    if (!user || user->isEmpty())
        return std::nullopt;
    return user;
}

QHash<QString, QString> GraphViewModel::goingQuietDismissals() const
{
    const std::optional<QString> user = signedInUser();
    if (!user)
        return {};
    const std::optional<QJsonObject> stored = Defaults::standard()->dictionaryValue(kDismissedPrefix + *user);
    if (!stored)
        return {};
    QHash<QString, QString> dismissals;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        // Anything but strings reads as no dismissals; the next one replaces the stored value whole.
        if (!it.value().isString())
            return {};
        dismissals.insert(it.key(), it.value().toString());
    }
    return dismissals;
}

void GraphViewModel::dismissGoingQuiet(const Relationship& record)
{
    const std::optional<QString> user = signedInUser();
    if (!user)
        return;
    const QHash<QString, QString> current = goingQuietDismissals();
    QJsonObject stored;
    for (auto it = current.begin(); it != current.end(); ++it)
        stored.insert(it.key(), it.value());
    stored.insert(record.peer_id, record.last_interaction_ts.value_or(QString()));
    Defaults::standard()->set(kDismissedPrefix + *user, stored);
}

const QList<Relationship>& GraphViewModel::people() const
{
    if (!m_people)
        m_people = FoldedPeople::of(m_relationships);
    return m_people->list;
}

const QHash<QString, Relationship>& GraphViewModel::peopleByID() const
{
    people();
    return m_people->byID;
}

FoldedPeople FoldedPeople::of(const QList<Relationship>& rows)
{
    FoldedPeople folded;
    folded.list = Relationship::aggregatedByPerson(rows);
    folded.byID = indexByPeer(folded.list);
    return folded;
}

QHash<QString, Relationship> FoldedPeople::indexByPeer(const QList<Relationship>& people)
{
    QHash<QString, Relationship> index;
    index.reserve(people.size());
    for (const Relationship& person : people) {
        if (!index.contains(person.peer_id)) // the first of an id stays
            index.insert(person.peer_id, person);
    }
    return index;
}

void GraphViewModel::setRelationships(const QList<Relationship>& rows, qsizetype inGraph)
{
    if (m_relationships == rows && m_peopleInGraph == inGraph && m_rowsSkipped == 0)
        return;
    ++m_rowsGeneration;
    m_relationships = rows;
    m_peopleInGraph = inGraph;
    m_rowsSkipped = 0;
    m_people.reset();
    emit relationshipsChanged();
    emit changed();
}

void GraphViewModel::swapRelationships(QList<Relationship> rows, qsizetype inGraph, qint64 skipped,
                                       std::optional<FoldedPeople> people)
{
    ++m_rowsGeneration;
    std::swap(m_relationships, rows);
    m_peopleInGraph = inGraph;
    m_rowsSkipped = skipped;
    freeOffGuiThread(std::move(rows), std::exchange(m_people, std::move(people)));
    emit relationshipsChanged();
    emit changed();
}

void GraphViewModel::setCoChannelNeighbors(const CoChannelNeighborMap& neighbors)
{
    if (m_coChannelNeighbors == neighbors)
        return;
    m_coChannelNeighbors = neighbors;
    emit coChannelNeighborsChanged();
    emit changed();
}

std::optional<QDateTime> GraphViewModel::nextAskAfterFailures() const
{
    return m_relationshipsHold.endsAt();
}

qint64 GraphViewModel::relationshipsRequestSentBefore(const QDateTime& time) const
{
    qint64 latest = m_sentAtFloor;
    for (const auto& [request, sentAt] : m_sentAt) {
        if (sentAt >= time)
            break;
        latest = request;
    }
    return latest;
}

void GraphViewModel::setFailedReplies(int broken, int unanswered, SyncFailure sync)
{
    const bool wasFailing = repliesFailing();
    const bool wasUnanswered = repliesUnanswered();
    m_brokenReplies = broken;
    m_unansweredReplies = unanswered;
    m_syncFailed = sync;
    if (repliesFailing() != wasFailing)
        emit repliesFailingChanged();
    if (repliesUnanswered() != wasUnanswered)
        emit repliesUnansweredChanged();
    if (repliesFailing() != wasFailing || repliesUnanswered() != wasUnanswered)
        emit changed();
}

void GraphViewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit changed();
}

void GraphViewModel::setSuccessfulRelationshipsRequest(std::optional<qint64> request)
{
    if (m_successfulRelationshipsRequest == request)
        return;
    m_successfulRelationshipsRequest = request;
    emit successfulRelationshipsRequestChanged();
    emit changed();
}

} // namespace orvane
