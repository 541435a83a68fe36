#pragma once

#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "graph/CoChannelEdge.h"
#include "graph/GraphCache.h"
#include "graph/Relationship.h"
#include "session/AuthSessionStore.h"
#include "session/BackOffHold.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

namespace orvane {

class EngineClient;

// One person seen with another in shared group channels.
struct CoChannelNeighbor {
    QString peer;
    qint64 shared = 0;

    bool operator==(const CoChannelNeighbor&) const = default;
};

using CoChannelNeighborMap = QHash<QString, QList<CoChannelNeighbor>>;

// Rows folded per person (Relationship::aggregatedByPerson) and the same keyed by `peer_id`, of two with one id the
// first: what every view that shows people reads, made once per change of the rows.
struct FoldedPeople {
    QList<Relationship> list;
    QHash<QString, Relationship> byID;

    static FoldedPeople of(const QList<Relationship>& rows);
    static QHash<QString, Relationship> indexByPeer(const QList<Relationship>& people);
};

// What a graph request came back with: the rows, or none when it failed; `broken` when that failure was an answer that
// came but could not be used (a server error, a reply that does not read), `unanswered` when no answer came in time (a
// time-out, a reply still unfinished at its deadline).
template <typename Row>
struct GraphReply {
    std::optional<QList<Row>> rows;
    bool broken = false;
    bool unanswered = false;
    // Answered 429: the servers ask for fewer requests, for at least `retryAfter` when they said how long.
    bool limited = false;
    std::optional<std::chrono::seconds> retryAfter;
    // Rows of the reply the app couldn't use, left out of `rows`.
    qint64 skipped = 0;

    GraphReply(std::nullopt_t) {}
    GraphReply(QList<Row> arrived, qint64 rowsSkipped = 0)
        : rows(std::move(arrived))
        , skipped(rowsSkipped)
    {
    }
    GraphReply(std::optional<QList<Row>> arrived, bool brokenAnswer = false, bool noAnswer = false)
        : rows(std::move(arrived))
        , broken(brokenAnswer)
        , unanswered(noAnswer)
    {
    }
    static GraphReply rateLimited(std::optional<std::chrono::seconds> retryAfter)
    {
        GraphReply reply(std::nullopt);
        reply.limited = true;
        reply.retryAfter = retryAfter;
        return reply;
    }
    // A failure that costs the servers, which the back-off answers: a broken answer costs its whole download, a slow
    // one a connection held to its deadline, and a 429 asks for fewer. No connection at all (offline) costs nothing.
    bool holdsBack() const { return !rows && (broken || unanswered || limited); }
};

// The application's relationship graph in memory: the rows of the signed-in account and each person's
// co-channel neighbours. Starts from the graph cache, applies only the reply to the latest request of
// the current sign-in and saves every applied reply back. Lives on the GUI thread; `changed()` follows
// every real change of `relationships` (and with it `peopleInGraph`), `coChannelNeighbors`, `loading`,
// `successfulRelationshipsRequest`, `repliesFailing` and `repliesUnanswered`.
// A large reply is compared with the rows on screen on the graph cache's queue, which also reads a large
// cache at start; the GUI thread only swaps the rows in, and rows let go are freed on that queue too.
class GraphViewModel : public QObject {
    Q_OBJECT
public:
    using RelationshipsReply = GraphReply<Relationship>;
    using CoChannelsReply = GraphReply<CoChannelEdge>;
    // Completions may be called on any thread.
    using RelationshipsCompletion = std::function<void(RelationshipsReply)>;
    using FetchRelationships = std::function<void(RelationshipsCompletion)>;
    using CoChannelsCompletion = std::function<void(CoChannelsReply)>;
    using FetchCoChannels = std::function<void(CoChannelsCompletion)>;
    using SessionReader = std::function<std::optional<AuthSessionSnapshot>()>;

    // Reads the relationships cache in `cacheFolder`: now, on the calling thread, when it is smaller than
    // kOffThreadCacheBytes; else on the graph cache's queue, showing `loading` until the rows arrive. The back-off and
    // the requests' deadline run on `clock` and `scheduler` (none: the live ones).
    GraphViewModel(FetchRelationships fetchRelationships, FetchCoChannels fetchCoChannels, QString cacheFolder,
                   SessionReader readSession, std::shared_ptr<Clock> clock = nullptr,
                   std::shared_ptr<Scheduler> scheduler = nullptr, QObject* parent = nullptr);
    ~GraphViewModel() override;

    // The application's model, made on first use on the GUI thread over the shared engine client, the
    // configuration folder and the session file.
    static GraphViewModel& shared();
    // Replies of at least this many rows are compared on the graph cache's queue; fewer compare here in less
    // time than the two thread switches take.
    static constexpr qsizetype kOffThreadRows = 512;
    // A cache file of at least this size is read on the graph cache's queue (a quarter of a MiB reads in
    // about 3 ms).
    static constexpr qint64 kOffThreadCacheBytes = 256 * 1024;

    // What is kept of a reply or of the cache: every person, up to a bound no real network reaches. Past it the closest
    // are kept, and `peopleInGraph` says how many there were; every view counts and finds the people kept. They all
    // fit the cache file with all their rows, on as many channels as real people are on and of real size, so a start
    // without the servers shows them too.
    static constexpr qsizetype kMaxPeopleKept = 27'000;
    static_assert(1 + kMaxPeopleKept * GraphCache::kRealChannelsPerPerson * (GraphCache::kRealRelationshipBytes + 1)
                  <= GraphCache::maxFileBytes);
    // One row per channel: a person on more channels than this keeps the first rows the reply gave.
    static constexpr qsizetype kMaxRowsPerPersonKept = 16;
    // Co-channel edges kept, in the server's order: the rings and the pinned card show five neighbours of a person,
    // and ten edges for each person kept leaves room for them.
    static constexpr qsizetype kMaxCoChannelEdgesKept = 10 * kMaxPeopleKept;
    // `rows` within the two bounds above, and how many people they held.
    static Relationship::ClosestPeople kept(const QList<Relationship>& rows);

    // Every row up to tier 5, nothing else filtered.
    static FetchRelationships fetchRelationshipsThrough(EngineClient& client);
    // Edges of people sharing at least one channel, no limit.
    static FetchCoChannels fetchCoChannelsThrough(EngineClient& client);

    // --- Published state ---
    const QList<Relationship>& relationships() const { return m_relationships; }
    // `relationships` folded per person (Relationship::aggregatedByPerson), made once per change of the rows, on
    // first use, for every view that shows people.
    const QList<Relationship>& people() const;
    // `people` keyed by `peer_id`, made with them.
    const QHash<QString, Relationship>& peopleByID() const;
    // The people of the reply or cache the rows came from, kept or not: more than `people` only when the graph held
    // more than kMaxPeopleKept. Changes with the rows, signalled as they are.
    qsizetype peopleInGraph() const { return m_peopleInGraph; }
    // The rows of the reply the rows came from that the app couldn't use (a value of another type, a required key
    // missing), left out; none for rows from the cache. Changes with the rows, signalled as they are.
    qint64 rowsSkipped() const { return m_rowsSkipped; }
    const CoChannelNeighborMap& coChannelNeighbors() const { return m_coChannelNeighbors; }
    bool loading() const { return m_loading; }
    std::optional<qint64> successfulRelationshipsRequest() const { return m_successfulRelationshipsRequest; }
    // The latest kFailingRepliesShown answers or more in a row came broken, or the user's own sync came back broken:
    // the rows shown may be out of date. The next good answer clears it; a missing answer (offline) neither sets nor
    // clears it.
    bool repliesFailing() const
    {
        return m_brokenReplies >= kFailingRepliesShown || m_syncFailed == SyncFailure::broken;
    }
    static constexpr int kFailingRepliesShown = 3;
    // The latest kFailingRepliesShown requests or more in a row, in the order their ends arrived, got no answer in
    // time, or the user's own sync got none. Any answer clears it, a broken one too; a missing answer of another kind
    // (offline) neither sets nor clears it.
    bool repliesUnanswered() const
    {
        return m_unansweredReplies >= kFailingRepliesShown || m_syncFailed == SyncFailure::unanswered;
    }
    // While the latest requests in a row came back broken, without an answer in time or refused for now (429): when a
    // refresh asked meanwhile goes out. Each such answer costs the servers (a broken one its whole download, a slow one
    // a connection held to its deadline), so they get the back-off silence gets: 5 s after the failure came, doubling
    // with each to 2 minutes, or the Retry-After of a 429 when longer. None when nothing is held back; a good answer
    // ends it.
    std::optional<QDateTime> nextAskAfterFailures() const;
    // How long a request may stay without its one completion before its slot is freed and it counts as unanswered:
    // past the longest road the request pipeline takes for it (a session refresh of 30 s at most, the exchange's 40 s
    // deadline and one resend).
    static constexpr std::chrono::milliseconds kRequestDeadline = std::chrono::minutes(2);

    // --- Bookkeeping ---
    bool hasLoadedCoChannels() const { return m_hasLoadedCoChannels; }
    bool isLoadingCoChannels() const { return m_isLoadingCoChannels; }
    bool hasRequestedCoChannels() const { return m_hasRequestedCoChannels; }
    qint64 session() const { return m_session; }
    // The start-up read of a large cache is under way.
    bool isReadingCache() const { return m_readingCache; }
    qint64 relationshipsRequest() const { return m_relationshipsRequest; }
    // The number of the latest request that went out before `time` (on this model's clock), 0 when none did since the
    // last reset: requests numbered above it went out at `time` or later.
    qint64 relationshipsRequestSentBefore(const QDateTime& time) const;
    const std::optional<QDateTime>& lastRefreshRequestedAt() const { return m_lastRefreshRequestedAt; }
    const QString& cacheFolder() const { return m_cacheFolder; }

    // Asks for fresh rows; `requestedAt` is the caller's now. Callers throttle how often they ask; the model holds
    // back only what would cost the servers: one request at a time (asked while one is under way, the refresh waits
    // and goes out once that one's rows are on screen or it failed), and nothing while the back-off after failed
    // answers runs (nextAskAfterFailures: the refresh goes out when it ends). Refreshes that wait make one request; a
    // reset drops them. Its number is taken when it goes out.
    void refresh(const QDateTime& requestedAt);
    // The user's own ask ("Sync now"): goes out at once, back-off or not, once a request under way has ended. When its
    // answer is broken or missing too, `repliesFailing` or `repliesUnanswered` says so at once.
    void syncNow(const QDateTime& requestedAt);
    // A request is out, its rows not yet on screen.
    bool requestUnderWay() const { return m_requestUnderWay; }
    // Loads the neighbours, cached ones first; after a successful load only when forced. Each load downloads the whole
    // co-channel graph, so after answers that failed as the relationships' do the back-off holds every load, forced
    // too, until it ends (nextCoChannelsAfterFailures); the loads held make one, then. A good answer ends it.
    void loadCoChannels(bool force);
    // When a co-channel load held by the back-off goes out; none when nothing is held back.
    std::optional<QDateTime> nextCoChannelsAfterFailures() const { return m_coChannelsHold.endsAt(); }
    // Forgets the graph (sign-out); replies in flight are dropped when they land. The cache files stay.
    void reset();
    static CoChannelNeighborMap neighborMap(const QList<CoChannelEdge>& edges);

    // Per account: "goingQuietDismissed." + the user id.
    static constexpr const char* kGoingQuietDismissedPrefix = "goingQuietDismissed.";
    // The signed-in user's going-quiet dismissals: `peer_id` → the `last_interaction_ts` it had then.
    QHash<QString, QString> goingQuietDismissals() const;
    // Remembers the person as dismissed until their last contact changes.
    void dismissGoingQuiet(const Relationship& record);

signals:
    void changed();
    // Each follows a real change of its property, before changed().
    void relationshipsChanged();
    void coChannelNeighborsChanged();
    void successfulRelationshipsRequestChanged();
    void repliesFailingChanged();
    void repliesUnansweredChanged();

private:
    enum class SyncFailure { none, broken, unanswered };

    void sendRequest(bool usersAsk);
    // The request under way has ended: a refresh asked meanwhile goes out now, unless the back-off holds it.
    void requestEnded();
    // The relationships' back-off ended: a refresh held meanwhile goes out.
    void holdEnded();
    bool held() const { return m_relationshipsHold.holds(); }
    // The co-channels' back-off ended: a load held meanwhile goes out.
    void coChannelsHoldEnded();
    void receiveRelationships(qint64 session, qint64 request, RelationshipsReply reply);
    // Both runs of failed requests; each property's signal follows a real change of it.
    void setFailedReplies(int broken, int unanswered, SyncFailure sync);
    // `kept`: the rows to show and the people of the reply; `changed`: the rows differ from those on screen at
    // `generation`.
    // `people` is `rows` folded where the queue made it already, else none.
    void applyRelationships(qint64 session, qint64 request, qint64 generation, Relationship::ClosestPeople kept,
                            qint64 skipped, bool changed, std::optional<FoldedPeople> people = std::nullopt);
    void readCacheOffGuiThread(const QString& file);
    void applyCachedRelationships(qint64 session, std::optional<Relationship::ClosestPeople> cached,
                                  std::optional<FoldedPeople> people);
    void applyCachedCoChannels(qint64 session, const std::optional<QList<CoChannelEdge>>& edges);
    void applyCoChannels(qint64 session, const CoChannelsReply& reply);
    std::optional<QString> signedInUser() const;

    void setRelationships(const QList<Relationship>& rows, qsizetype inGraph);
    // Puts `rows` on screen without comparing them; the rows replaced are freed off the GUI thread.
    void swapRelationships(QList<Relationship> rows, qsizetype inGraph, qint64 skipped,
                           std::optional<FoldedPeople> people = std::nullopt);
    void setCoChannelNeighbors(const CoChannelNeighborMap& neighbors);
    void setLoading(bool loading);
    void setSuccessfulRelationshipsRequest(std::optional<qint64> request);

    FetchRelationships m_fetchRelationships;
    FetchCoChannels m_fetchCoChannels;
    QString m_cacheFolder;
    SessionReader m_readSession;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Scheduler> m_scheduler;

    QList<Relationship> m_relationships;
    mutable std::optional<FoldedPeople> m_people;
    qsizetype m_peopleInGraph = 0;
    qint64 m_rowsSkipped = 0;
    CoChannelNeighborMap m_coChannelNeighbors;
    bool m_loading = false;
    bool m_hasLoadedCoChannels = false;
    bool m_isLoadingCoChannels = false;
    bool m_hasRequestedCoChannels = false;
    qint64 m_session = 0;
    qint64 m_relationshipsRequest = 0;
    std::optional<qint64> m_successfulRelationshipsRequest;
    std::optional<QDateTime> m_lastRefreshRequestedAt;
    // Moves with every change of `m_relationships`: a comparison made against older rows is stale.
    qint64 m_rowsGeneration = 0;
    bool m_readingCache = false;
    // The latest request is unanswered.
    bool m_replyPending = false;
    // One request at a time: the latest is out or its rows are on their way to the screen.
    bool m_requestUnderWay = false;
    // A refresh was asked while it was, or while the back-off held.
    bool m_refreshWanted = false;
    // The user's sync was asked while a request was under way; the request under way is the user's.
    bool m_syncWanted = false;
    bool m_syncUnderWay = false;
    // Ends the request under way as unanswered when its completion never comes.
    TimerHandle m_deadline;
    // Runs while the back-off after failed answers to the latest requests holds refreshes back.
    BackOffHold m_relationshipsHold;
    // The same for the co-channel loads, with a count of its own; a load was asked while it held.
    BackOffHold m_coChannelsHold;
    bool m_coChannelsWanted = false;
    // What came of the user's latest sync, when it failed and nothing good came since.
    SyncFailure m_syncFailed = SyncFailure::none;
    // The requests sent since the last reset, the latest few: number and when it went out.
    QList<std::pair<qint64, QDateTime>> m_sentAt;
    // The latest number let go of `m_sentAt`.
    qint64 m_sentAtFloor = 0;
    // Rows of a reply reached the model in this session: a cache read landing later is dropped.
    bool m_replyRowsArrived = false;
    int m_brokenReplies = 0;
    int m_unansweredReplies = 0;
};

} // namespace orvane
