#include "graph/GraphViewModel.h"

#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/json/FastReader.h"
#include "foundation/queue/OnGuiThread.h"
#include "foundation/time/Backoff.h"
#include "graph/CoChannelEdge.h"
#include "graph/GraphCache.h"
#include "graph/Relationship.h"
#include "session/BrokenReply.h"
#include "session/JwtClaims.h"
#include "session/RefreshBackoff.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace orvane {

namespace {

const QString kDismissedPrefix = QString::fromLatin1(GraphViewModel::kGoingQuietDismissedPrefix);

// Thousands of rows take milliseconds to free: large lists are let go on the graph cache's queue. A list still
// shared elsewhere only loses a reference there.
void freeOffGuiThread(QList<Relationship> rows, std::optional<QList<Relationship>> people = std::nullopt)
{
    const qsizetype largest = std::max(rows.size(), people ? people->size() : 0);
    if (largest < GraphViewModel::kOffThreadRows)
        return;
    GraphCache::queue().post([rows = std::move(rows), people = std::move(people)]() mutable {
        rows = {};
        people.reset();
    });
}

} // namespace

GraphViewModel::GraphViewModel(FetchRelationships fetchRelationships, FetchCoChannels fetchCoChannels,
                               QString cacheFolder, SessionReader readSession, QObject* parent)
    : QObject(parent)
    , m_fetchRelationships(std::move(fetchRelationships))
    , m_fetchCoChannels(std::move(fetchCoChannels))
    , m_cacheFolder(std::move(cacheFolder))
    , m_readSession(std::move(readSession))
{
    // Cached rows show at once; `loading` and `successfulRelationshipsRequest` stay as they are so
    // observers can tell them from a fresh reply.
    const QString file = GraphCache::relationshipsFile(m_cacheFolder);
    if (QFileInfo(file).size() >= kOffThreadCacheBytes) {
        readCacheOffGuiThread(file);
        return;
    }
    if (auto cached = GraphCache::load<Relationship>(file))
        m_relationships = kept(*cached);
}

void GraphViewModel::readCacheOffGuiThread(const QString& file)
{
    // Nothing is on screen until the rows arrive: the loading state covers the gap.
    m_readingCache = true;
    m_loading = true;
    GraphCache::queue().post([model = QPointer(this), session = m_session, file] {
        std::optional<QList<Relationship>> cached = GraphCache::load<Relationship>(file);
        if (cached)
            cached = kept(*cached);
        // The cache is read once, on a thread that lives as long as the app: it keeps nothing for a next time.
        json::releaseFastReaderBuffers();
        // Folded here too, so the GUI thread's first use of `people()` costs nothing.
        std::optional<QList<Relationship>> people;
        if (cached && !cached->isEmpty())
            people = Relationship::aggregatedByPerson(*cached);
        onGuiThread(model,
                    [session, cached = std::move(cached), people = std::move(people)](GraphViewModel& m) mutable {
                        m.applyCachedRelationships(session, std::move(cached), std::move(people));
                    });
    });
}

void GraphViewModel::applyCachedRelationships(qint64 session, std::optional<QList<Relationship>> rows,
                                              std::optional<QList<Relationship>> people)
{
    // A reset since ended the read.
    if (session != m_session) {
        freeOffGuiThread(rows.value_or(QList<Relationship>{}), std::move(people));
        return;
    }
    m_readingCache = false;
    // A reply's rows outrank what was on disk; their apply ends the loading state.
    if (m_replyRowsArrived) {
        freeOffGuiThread(rows.value_or(QList<Relationship>{}), std::move(people));
        return;
    }
    if (rows && !rows->isEmpty()) {
        swapRelationships(std::move(*rows), std::move(people));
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
            [] { return loadSessionSnapshot(); }, QCoreApplication::instance());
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
                if (outcome)
                    completion(RelationshipsReply(std::move(outcome->relationships)));
                else
                    completion(RelationshipsReply(std::nullopt, isBrokenReply(outcome.error()),
                                                  isUnanswered(outcome.error())));
            });
    };
}

GraphViewModel::FetchCoChannels GraphViewModel::fetchCoChannelsThrough(EngineClient& client)
{
    return [client = &client](CoChannelsCompletion completion) {
        client->fetchCoChannels(1, std::nullopt, std::move(completion));
    };
}

void GraphViewModel::refresh(const QDateTime& requestedAt)
{
    m_lastRefreshRequestedAt = requestedAt;
    // With rows on screen a refresh never shows the loading state, and it ends one left by an earlier refresh.
    setLoading(m_relationships.isEmpty());
    m_replyPending = true;
    const qint64 session = m_session;
    const qint64 request = ++m_relationshipsRequest;
    m_fetchRelationships([model = QPointer(this), session, request](RelationshipsReply reply) {
        onGuiThread(model, [session, request, reply = std::move(reply)](GraphViewModel& m) mutable {
            m.receiveRelationships(session, request, std::move(reply));
        });
    });
}

void GraphViewModel::receiveRelationships(qint64 session, qint64 request, RelationshipsReply reply)
{
    std::optional<QList<Relationship>>& rows = reply.rows;
    // Whether the servers answer counts every request of this session in the order their ends arrive, newer requests
    // sent meanwhile or not: refreshes come faster than a trickle reaches its deadline, so each would be outrun.
    if (session == m_session) {
        if (rows || reply.broken)
            setFailedReplies(m_brokenReplies, 0);
        else if (reply.unanswered)
            setFailedReplies(m_brokenReplies, m_unansweredReplies + 1);
    }
    if (session != m_session || request != m_relationshipsRequest) {
        freeOffGuiThread(rows.value_or(QList<Relationship>{}));
        return;
    }
    m_replyPending = false;
    // A missing answer says nothing of whether the servers' answers read.
    if (rows)
        setFailedReplies(0, 0);
    else if (reply.broken) {
        m_brokenReplyAskedAt = m_lastRefreshRequestedAt;
        setFailedReplies(m_brokenReplies + 1, 0);
    }
    if (!rows) {
        // A cache read still under way keeps the loading state until its rows show.
        setLoading(m_readingCache && m_relationships.isEmpty());
        return;
    }
    m_replyRowsArrived = true;
    if (rows->size() < kOffThreadRows) {
        QList<Relationship> shown = kept(*rows);
        const bool changed = shown != m_relationships;
        applyRelationships(session, request, m_rowsGeneration, std::move(shown), changed);
        return;
    }
    // The queue compares against its own reference to the rows on screen, taken here: rows are never changed in
    // place, only replaced, so both threads only read the shared data.
    GraphCache::queue().post([model = QPointer(this), session, request, generation = m_rowsGeneration,
                              shown = m_relationships, arrived = std::move(*rows)]() mutable {
        // The rows let go of a huge reply are freed here too, never on the GUI thread.
        QList<Relationship> rows = kept(std::exchange(arrived, {}));
        const bool changed = rows != shown;
        shown = {};
        // New rows are folded here as well, so the views' `people()` after the swap costs the GUI thread nothing.
        std::optional<QList<Relationship>> people;
        if (changed)
            people = Relationship::aggregatedByPerson(rows);
        onGuiThread(model, [session, request, generation, changed, rows = std::move(rows),
                            people = std::move(people)](GraphViewModel& m) mutable {
            m.applyRelationships(session, request, generation, std::move(rows), changed, std::move(people));
        });
    });
}

void GraphViewModel::applyRelationships(qint64 session, qint64 request, qint64 generation, QList<Relationship> rows,
                                        bool changed, std::optional<QList<Relationship>> people)
{
    // A reset or a newer request since the reply came outranks it.
    if (session != m_session || request != m_relationshipsRequest) {
        freeOffGuiThread(std::move(rows), std::move(people));
        return;
    }
    setLoading(false);
    GraphCache::save(rows, GraphCache::relationshipsFile(m_cacheFolder));
    // Rows swapped in after the comparison make its answer stale: the reply counts as a change.
    if (changed || generation != m_rowsGeneration)
        swapRelationships(std::move(rows), std::move(people));
    else
        freeOffGuiThread(std::move(rows), std::move(people));
    setSuccessfulRelationshipsRequest(request);
}

void GraphViewModel::loadCoChannels(bool force)
{
    if (m_hasLoadedCoChannels && !force)
        return;
    if (m_isLoadingCoChannels)
        return;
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
    m_fetchCoChannels([model = QPointer(this), session](std::optional<QList<CoChannelEdge>> edges) {
        onGuiThread(model,
                    [session, edges = std::move(edges)](GraphViewModel& m) { m.applyCoChannels(session, edges); });
    });
}

void GraphViewModel::applyCachedCoChannels(qint64 session, const std::optional<QList<CoChannelEdge>>& edges)
{
    // A reply already applied, or a reset since, outranks what was on disk.
    if (session != m_session || m_hasLoadedCoChannels || !edges)
        return;
    setCoChannelNeighbors(neighborMap(edges->first(std::min(edges->size(), kMaxCoChannelEdgesKept))));
}

void GraphViewModel::applyCoChannels(qint64 session, const std::optional<QList<CoChannelEdge>>& edges)
{
    if (session != m_session)
        return;
    m_isLoadingCoChannels = false;
    if (!edges)
        return;
    m_hasLoadedCoChannels = true;
    const QList<CoChannelEdge> kept = edges->first(std::min(edges->size(), kMaxCoChannelEdgesKept));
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
    m_replyRowsArrived = false;
    setFailedReplies(0, 0);
    setRelationships({});
    setCoChannelNeighbors({});
    setLoading(false);
    m_hasLoadedCoChannels = false;
    m_isLoadingCoChannels = false;
    m_hasRequestedCoChannels = false;
}

QList<Relationship> GraphViewModel::kept(const QList<Relationship>& rows)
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
        m_people = Relationship::aggregatedByPerson(m_relationships);
    return *m_people;
}

void GraphViewModel::setRelationships(const QList<Relationship>& rows)
{
    if (m_relationships == rows)
        return;
    ++m_rowsGeneration;
    m_relationships = rows;
    m_people.reset();
    emit relationshipsChanged();
    emit changed();
}

void GraphViewModel::swapRelationships(QList<Relationship> rows, std::optional<QList<Relationship>> people)
{
    ++m_rowsGeneration;
    std::swap(m_relationships, rows);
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

std::optional<QDateTime> GraphViewModel::nextAskAfterBrokenReplies() const
{
    if (m_brokenReplies == 0 || !m_brokenReplyAskedAt)
        return std::nullopt;
    return m_brokenReplyAskedAt->addDuration(
        doublingDelay(kServerBackoffFirst, m_brokenReplies, kServerBackoffLongest));
}

void GraphViewModel::setFailedReplies(int broken, int unanswered)
{
    const bool wasFailing = repliesFailing();
    const bool wasUnanswered = repliesUnanswered();
    m_brokenReplies = broken;
    m_unansweredReplies = unanswered;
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
