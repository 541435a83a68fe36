#include "graph/GraphViewModel.h"
#include "foundation/defaults/Defaults.h"
#include "graph/GraphCache.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <semaphore>
#include <thread>

namespace orvane {
namespace {

const QString kAda = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kBen = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-06-01T12:00:00Z"), Qt::ISODate);

Relationship modelRow(const QString& peer, std::optional<QString> lastContact = std::nullopt)
{
    Relationship r;
    r.peer_id = peer;
    r.channel = QStringLiteral("sms");
    r.last_interaction_ts = std::move(lastContact);
    return r;
}

const QList<Relationship> kRowsA{modelRow("a1"), modelRow("a2")};
const QList<Relationship> kRowsB{modelRow("b1")};
const QList<CoChannelEdge> kCached{{"a", "b", 3}};
const QList<CoChannelEdge> kFetched{{"a", "c", 1}, {"c", "d", 2}};

// Runs what the cache queue holds and the tasks it hands to the GUI thread, back and forth (a large reply goes
// there to be compared and comes back to be swapped in), then the saves those queued.
void settle()
{
    for (int round = 0; round < 3; ++round) {
        GraphCache::queue().postSync([] {});
        QCoreApplication::sendPostedEvents();
    }
    GraphCache::queue().postSync([] {});
}

// A model over fetches that answer only when the test says so, a session the test switches, and a
// cache folder in an isolated home.
class GraphViewModelTest : public ::testing::Test {
protected:
    // Nothing queued may land in the next test's home.
    void TearDown() override { settle(); }

    std::unique_ptr<GraphViewModel> makeModel()
    {
        return std::make_unique<GraphViewModel>(
            [this](GraphViewModel::RelationshipsCompletion done) { relationshipFetches.push_back(std::move(done)); },
            [this](GraphViewModel::CoChannelsCompletion done) { coChannelFetches.push_back(std::move(done)); },
            home.configDirectory(),
            [this]() -> std::optional<AuthSessionSnapshot> {
                if (!token)
                    return std::nullopt;
                return AuthSessionSnapshot{*token, "refresh", "local", "1"};
            },
            clock, scheduler);
    }

    void answerRelationships(size_t index, std::optional<QList<Relationship>> rows)
    {
        relationshipFetches.at(index)(std::move(rows));
        settle();
    }

    void answerCoChannels(size_t index, std::optional<QList<CoChannelEdge>> edges)
    {
        coChannelFetches.at(index)(std::move(edges));
        settle();
    }

    QString relationshipsFile() const { return GraphCache::relationshipsFile(home.configDirectory()); }
    QString coChannelsFile() const { return GraphCache::coChannelsFile(home.configDirectory()); }

    TempHome home;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNow);
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::optional<QString> token = JwtBuilder().sub(kAda).token();
    std::vector<GraphViewModel::RelationshipsCompletion> relationshipFetches;
    std::vector<GraphViewModel::CoChannelsCompletion> coChannelFetches;
};

// One request at a time: refreshes asked while one is under way wait for it and go out as one more request once its
// rows are on screen or it failed; a reset meanwhile drops the wait, and after an answer that does not read it waits
// for the back-off too. Numbers are taken as requests go out.
TEST_F(GraphViewModelTest, ARefreshWhileOneIsUnderWayWaitsForIt)
{
    const struct {
        const char* name;
        bool firstFails;
        bool resetMeanwhile;
        bool firstBroken = false;
    } cases[] = {
        {"first answers", false, false},
        {"first fails", true, false},
        {"reset meanwhile", false, true},
        {"first does not read", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relationshipFetches.clear();
        QFile::remove(relationshipsFile());
        auto model = makeModel();
        model->refresh(kNow);
        model->refresh(kNow.addSecs(5));
        model->refresh(kNow.addSecs(6));
        EXPECT_EQ(relationshipFetches.size(), 1u);
        EXPECT_TRUE(model->requestUnderWay());
        EXPECT_EQ(model->relationshipsRequest(), 1);
        EXPECT_EQ(model->lastRefreshRequestedAt(), kNow.addSecs(6));
        EXPECT_TRUE(model->loading());
        if (c.resetMeanwhile) {
            model->reset();
            answerRelationships(0, kRowsA);
            EXPECT_EQ(relationshipFetches.size(), 1u);
            EXPECT_EQ(model->relationships(), QList<Relationship>{});
            EXPECT_FALSE(model->requestUnderWay());
            model->refresh(kNow.addSecs(7));
            EXPECT_EQ(relationshipFetches.size(), 2u) << "the new sign-in's refresh goes out at once";
            continue;
        }
        if (c.firstBroken) {
            relationshipFetches.at(0)(GraphViewModel::RelationshipsReply(std::nullopt, true));
            settle();
            EXPECT_EQ(relationshipFetches.size(), 1u);
            EXPECT_FALSE(model->requestUnderWay());
            EXPECT_EQ(model->nextAskAfterFailures(), kNow.addSecs(5));
            scheduler->advance(std::chrono::seconds(5));
            EXPECT_EQ(relationshipFetches.size(), 2u) << "the waiting refresh goes once the back-off ends";
            continue;
        }
        answerRelationships(0, c.firstFails ? std::nullopt : std::optional(kRowsA));
        EXPECT_EQ(model->relationships(), c.firstFails ? QList<Relationship>{} : kRowsA);
        EXPECT_EQ(model->successfulRelationshipsRequest(), c.firstFails ? std::nullopt : std::optional<qint64>(1));
        ASSERT_EQ(relationshipFetches.size(), 2u);
        EXPECT_EQ(model->relationshipsRequest(), 2);
        EXPECT_EQ(model->loading(), c.firstFails) << "loading only while nothing is shown";
        answerRelationships(1, kRowsB);
        EXPECT_EQ(model->relationships(), kRowsB);
        EXPECT_EQ(model->successfulRelationshipsRequest(), 2);
        EXPECT_FALSE(model->loading());
        EXPECT_FALSE(model->requestUnderWay());
        EXPECT_EQ(relationshipFetches.size(), 2u) << "nothing more was asked";
        EXPECT_EQ(GraphCache::load<Relationship>(relationshipsFile()), kRowsB);
    }
}

// Each request is known by when it went out, not when it was asked for: one that waited for the request under way
// went out when that one ended. A reset starts afresh, every earlier request counting as before.
TEST_F(GraphViewModelTest, RequestsAreKnownByWhenTheyWentOut)
{
    auto model = makeModel();
    EXPECT_EQ(model->relationshipsRequestSentBefore(kNow.addSecs(60)), 0);
    model->refresh(kNow);
    clock->advance(std::chrono::seconds(10));
    model->refresh(kNow); // waits for the first
    clock->advance(std::chrono::seconds(10));
    answerRelationships(0, kRowsA);
    ASSERT_EQ(model->relationshipsRequest(), 2);
    EXPECT_EQ(model->relationshipsRequestSentBefore(kNow), 0);
    EXPECT_EQ(model->relationshipsRequestSentBefore(kNow.addMSecs(1)), 1);
    EXPECT_EQ(model->relationshipsRequestSentBefore(kNow.addSecs(20)), 1);
    EXPECT_EQ(model->relationshipsRequestSentBefore(kNow.addSecs(21)), 2);
    model->reset();
    EXPECT_EQ(model->relationshipsRequestSentBefore(kNow.addSecs(60)), 3);
}

using GraphBackOff = GraphViewModelTest;
using Reply = GraphViewModel::RelationshipsReply;

// Answers that come broken, or none in time, hold every refresh until the back-off ends (5 s after the failure came,
// doubling), however often it is asked; then one request goes. A good answer ends the back-off; a refused connection
// (offline) neither starts nor grows it.
TEST_F(GraphBackOff, FailedAnswersHoldEveryRefreshUntilTheBackOffEnds)
{
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        Reply failure;
        bool holds;
    } cases[] = {
        {"broken", Reply(std::nullopt, true), true},
        {"cut at its deadline", Reply(std::nullopt, false, true), true},
        {"refused for now (429)", Reply::rateLimited(std::nullopt), true},
        {"offline", Reply(std::nullopt), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relationshipFetches.clear();
        QFile::remove(relationshipsFile());
        auto model = makeModel();
        model->refresh(clock->now());
        clock->advance(3s); // the failure comes after its ask: the back-off counts from its end
        relationshipFetches.at(0)(c.failure);
        settle();
        for (int i = 0; i < 3; ++i)
            model->refresh(clock->now());
        if (!c.holds) {
            EXPECT_EQ(relationshipFetches.size(), 2u);
            EXPECT_FALSE(model->nextAskAfterFailures());
            continue;
        }
        EXPECT_EQ(relationshipFetches.size(), 1u);
        EXPECT_FALSE(model->loading()) << "nothing is on its way";
        EXPECT_EQ(model->nextAskAfterFailures(), clock->now().addSecs(5));
        scheduler->advance(5s - 1ms);
        EXPECT_EQ(relationshipFetches.size(), 1u);
        scheduler->advance(1ms);
        ASSERT_EQ(relationshipFetches.size(), 2u) << "the refreshes held make one request";
        EXPECT_TRUE(model->loading());

        // The next failure doubles the wait; a refresh asked as it ends waits it out.
        relationshipFetches.at(1)(c.failure);
        settle();
        EXPECT_EQ(model->nextAskAfterFailures(), clock->now().addSecs(10));
        scheduler->advance(9s);
        model->refresh(clock->now());
        EXPECT_EQ(relationshipFetches.size(), 2u);
        scheduler->advance(1s);
        ASSERT_EQ(relationshipFetches.size(), 3u);

        // A good answer ends it: the next refresh goes at once.
        answerRelationships(2, kRowsA);
        EXPECT_FALSE(model->nextAskAfterFailures());
        model->refresh(clock->now());
        EXPECT_EQ(relationshipFetches.size(), 4u);
    }
}

// A 429 that says how long to wait is waited out when that is longer than the back-off (up to 10 minutes), and says
// nothing of the rows shown.
TEST_F(GraphBackOff, ARefusalForNowWaitsOutItsRetryAfter)
{
    using namespace std::chrono_literals;
    auto model = makeModel();
    model->refresh(clock->now());
    relationshipFetches.at(0)(Reply::rateLimited(90s));
    settle();
    EXPECT_EQ(model->nextAskAfterFailures(), clock->now().addSecs(90));
    EXPECT_FALSE(model->repliesFailing());
    EXPECT_FALSE(model->repliesUnanswered());
    model->refresh(clock->now());
    scheduler->advance(90s - 1ms);
    EXPECT_EQ(relationshipFetches.size(), 1u);
    scheduler->advance(1ms);
    ASSERT_EQ(relationshipFetches.size(), 2u);
    relationshipFetches.at(1)(Reply::rateLimited(24h));
    settle();
    EXPECT_EQ(model->nextAskAfterFailures(), clock->now().addSecs(600));
}

// The user's "Sync now" goes at once through the back-off; when its answer is broken or missing too, that is said at
// once rather than after three in a row. A good answer takes it back.
TEST_F(GraphBackOff, SyncNowAsksAtOnceAndSaysWhatCame)
{
    auto model = makeModel();
    model->refresh(clock->now());
    relationshipFetches.at(0)(Reply(std::nullopt, true));
    settle();
    ASSERT_TRUE(model->nextAskAfterFailures());
    EXPECT_FALSE(model->repliesFailing());

    const struct {
        const char* name;
        Reply answer;
        bool failing;
        bool unanswered;
    } syncs[] = {
        {"broken", Reply(std::nullopt, true), true, false},
        {"no answer in time", Reply(std::nullopt, false, true), false, true},
        {"rows", Reply(kRowsA), false, false},
    };
    size_t sent = 1;
    for (const auto& c : syncs) {
        SCOPED_TRACE(c.name);
        model->syncNow(clock->now());
        ASSERT_EQ(relationshipFetches.size(), ++sent) << "asked at once, back-off or not";
        relationshipFetches.at(sent - 1)(c.answer);
        settle();
        EXPECT_EQ(model->repliesFailing(), c.failing);
        EXPECT_EQ(model->repliesUnanswered(), c.unanswered);
    }
    EXPECT_FALSE(model->nextAskAfterFailures());

    // A sync asked while a request is under way goes once that one ended, back-off or not.
    model->refresh(clock->now());
    model->syncNow(clock->now());
    relationshipFetches.at(sent)(Reply(std::nullopt, true));
    settle();
    EXPECT_EQ(relationshipFetches.size(), sent + 2);
    EXPECT_FALSE(model->repliesFailing()) << "the broken answer was not the sync's";
}

// A request whose completion never comes frees its slot at its deadline and counts as unanswered: the refresh that
// waited goes out after the deadline and the back-off, and the completion that comes late changes nothing.
TEST_F(GraphBackOff, ARequestWhoseReplyNeverComesFreesItsSlotAtItsDeadline)
{
    using namespace std::chrono_literals;
    auto model = makeModel();
    int unansweredChanges = 0;
    QObject::connect(model.get(), &GraphViewModel::repliesUnansweredChanged, [&] { ++unansweredChanges; });
    model->refresh(clock->now());
    model->refresh(clock->now());
    scheduler->advance(GraphViewModel::kRequestDeadline - 1ms);
    EXPECT_TRUE(model->requestUnderWay());
    EXPECT_EQ(relationshipFetches.size(), 1u);
    scheduler->advance(1ms);
    EXPECT_FALSE(model->requestUnderWay());
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(model->nextAskAfterFailures(), clock->now().addSecs(5));
    EXPECT_EQ(relationshipFetches.size(), 1u);
    scheduler->advance(5s);
    ASSERT_EQ(relationshipFetches.size(), 2u);

    relationshipFetches.at(0)(kRowsB);
    settle();
    EXPECT_EQ(model->relationships(), QList<Relationship>{});
    EXPECT_TRUE(model->requestUnderWay());
    answerRelationships(1, kRowsA);
    EXPECT_EQ(model->relationships(), kRowsA);
    EXPECT_EQ(model->successfulRelationshipsRequest(), 2);

    // Three in a row are said as silence.
    for (int i = 0; i < GraphViewModel::kFailingRepliesShown; ++i) {
        model->refresh(clock->now());
        scheduler->advance(GraphViewModel::kRequestDeadline);
        EXPECT_EQ(model->repliesUnanswered(), i + 1 == GraphViewModel::kFailingRepliesShown) << i;
        scheduler->advance(*scheduler->nextDue());
    }
    EXPECT_EQ(unansweredChanges, 1);
}

TEST_F(GraphViewModelTest, ResetDropsTheReplyInFlight)
{
    auto model = makeModel();
    model->refresh(kNow);
    EXPECT_TRUE(model->loading());
    model->reset();
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(model->session(), 1);
    EXPECT_EQ(model->relationshipsRequest(), 2);
    EXPECT_EQ(model->lastRefreshRequestedAt(), std::nullopt);
    answerRelationships(0, kRowsA);
    EXPECT_EQ(model->relationships(), QList<Relationship>{});
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(model->successfulRelationshipsRequest(), std::nullopt);
    EXPECT_FALSE(QFile::exists(relationshipsFile()));
}

// As many rows as take the queue's road, each with a long summary so a cache of them is read there too.
QList<Relationship> largeRows(const QString& prefix, qsizetype count = GraphViewModel::kOffThreadRows)
{
    QList<Relationship> rows;
    for (qsizetype i = 0; i < count; ++i) {
        Relationship r = modelRow(prefix + QString::number(i), QStringLiteral("2026-05-01T10:00:00Z"));
        r.summary_essence = QString(600, QLatin1Char('s'));
        rows.append(r);
    }
    return rows;
}

// Holds the graph cache's queue until released, so the test can act while its work waits there.
struct HeldQueue {
    std::binary_semaphore gate{0};
    HeldQueue()
    {
        GraphCache::queue().post([this] { gate.acquire(); });
    }
    ~HeldQueue()
    {
        release();
        GraphCache::queue().postSync([] {}); // the gate is gone only after its task ran
    }
    void release()
    {
        if (!std::exchange(released, true))
            gate.release();
    }
    bool released = false;
};

// A large reply is compared with the rows on screen on the queue and only swapped in on the GUI thread; a
// reset (the session changed) or a newer request while it waits there still drops it, and the same rows again
// change nothing on screen.
TEST_F(GraphViewModelTest, ALargeReplyIsComparedOffTheGuiThreadAndOnlyTheCurrentOneIsSwappedIn)
{
    const QList<Relationship> large = largeRows("p");
    const struct {
        const char* name;
        bool resetMeanwhile;
        bool refreshMeanwhile;
    } cases[] = {
        {"applied", false, false},
        {"reset while compared", true, false},
        {"refresh while compared", false, true},
    };
    for (const auto& c : cases) {
        relationshipFetches.clear();
        QFile::remove(relationshipsFile());
        auto model = makeModel();
        int rowChanges = 0;
        QObject::connect(model.get(), &GraphViewModel::relationshipsChanged, [&] { ++rowChanges; });
        model->refresh(kNow);
        HeldQueue held;
        relationshipFetches.at(0)(large);
        QCoreApplication::sendPostedEvents(); // the reply reaches the model, which hands it to the queue
        EXPECT_EQ(model->relationships(), QList<Relationship>{}) << c.name;
        EXPECT_TRUE(model->loading()) << c.name;
        if (c.resetMeanwhile)
            model->reset();
        if (c.refreshMeanwhile)
            model->refresh(kNow);
        held.release();
        settle();
        const bool applied = !c.resetMeanwhile;
        EXPECT_TRUE(model->relationships() == (applied ? large : QList<Relationship>{})) << c.name;
        EXPECT_EQ(rowChanges, applied ? 1 : 0) << c.name;
        EXPECT_EQ(model->successfulRelationshipsRequest(), applied ? std::optional<qint64>(1) : std::nullopt) << c.name;
        EXPECT_FALSE(model->loading()) << c.name;
        EXPECT_EQ(QFile::exists(relationshipsFile()), applied) << c.name;
        // The refresh asked meanwhile went out once the reply's rows were on screen.
        EXPECT_EQ(relationshipFetches.size(), c.refreshMeanwhile ? 2u : 1u) << c.name;
        if (!applied || c.refreshMeanwhile)
            continue;

        // The same rows again: only the request number moves. Changed rows are swapped in.
        model->refresh(kNow);
        answerRelationships(1, large);
        EXPECT_EQ(rowChanges, 1) << c.name;
        EXPECT_EQ(model->successfulRelationshipsRequest(), 2) << c.name;
        QList<Relationship> changed = large;
        changed[7].msg_count_30d = 3;
        model->refresh(kNow);
        answerRelationships(2, changed);
        EXPECT_EQ(rowChanges, 2) << c.name;
        EXPECT_TRUE(model->relationships() == changed) << c.name;
        EXPECT_TRUE(model->people() == Relationship::aggregatedByPerson(changed)) << c.name;
    }
}

// A large cache is read on the queue with the loading state up meanwhile; rows of a reply that reach the model
// first win, and a failed reply or a reset leaves the order as it should be.
TEST_F(GraphViewModelTest, ALargeCacheIsReadOffTheGuiThreadAndAReplyThatComesFirstWins)
{
    const QList<Relationship> cached = largeRows("c");
    const QList<Relationship> largeReply = largeRows("r");
    enum class First { cache, smallReply, largeReply, failedReply, reset };
    const struct {
        const char* name;
        First first;
        QList<Relationship> shown;
        bool successful;
    } cases[] = {
        {"cache read first", First::cache, kRowsB, true},
        {"small reply before the read ends", First::smallReply, kRowsB, true},
        {"large reply before the read ends", First::largeReply, largeReply, true},
        {"failed reply before the read ends", First::failedReply, cached, false},
        {"reset before the read ends", First::reset, {}, false},
    };
    for (const auto& c : cases) {
        relationshipFetches.clear();
        GraphCache::write(cached, relationshipsFile());
        ASSERT_GE(QFileInfo(relationshipsFile()).size(), GraphViewModel::kOffThreadCacheBytes);
        HeldQueue held;
        auto model = makeModel();
        int rowChanges = 0;
        QObject::connect(model.get(), &GraphViewModel::relationshipsChanged, [&] { ++rowChanges; });
        EXPECT_TRUE(model->isReadingCache()) << c.name;
        EXPECT_TRUE(model->loading()) << c.name;
        EXPECT_EQ(model->relationships(), QList<Relationship>{}) << c.name;
        model->refresh(kNow);
        switch (c.first) {
        case First::cache:
            held.release();
            settle();
            EXPECT_TRUE(model->relationships() == cached) << c.name;
            EXPECT_FALSE(model->loading()) << c.name;
            answerRelationships(0, kRowsB);
            break;
        case First::smallReply:
            relationshipFetches.at(0)(kRowsB);
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(model->relationships(), kRowsB) << c.name;
            EXPECT_FALSE(model->loading()) << c.name;
            break;
        case First::largeReply:
        case First::failedReply:
            relationshipFetches.at(0)(c.first == First::largeReply ? std::optional(largeReply) : std::nullopt);
            QCoreApplication::sendPostedEvents();
            EXPECT_TRUE(model->loading()) << c.name; // nothing on screen yet
            break;
        case First::reset:
            model->reset();
            break;
        }
        held.release();
        settle();
        EXPECT_TRUE(model->relationships() == c.shown) << c.name;
        // The people handed over with the rows, whichever side folded them, are those rows folded.
        EXPECT_TRUE(model->people() == Relationship::aggregatedByPerson(c.shown)) << c.name;
        EXPECT_EQ(rowChanges, c.first == First::cache ? 2 : (c.shown.isEmpty() ? 0 : 1)) << c.name;
        EXPECT_FALSE(model->loading()) << c.name;
        EXPECT_FALSE(model->isReadingCache()) << c.name;
        EXPECT_EQ(model->successfulRelationshipsRequest().has_value(), c.successful) << c.name;
        // What is on disk after: the reply applied, else the file as it was.
        EXPECT_TRUE(GraphCache::load<Relationship>(relationshipsFile()) == (c.successful ? c.shown : cached)) << c.name;
    }
}

// The rows folded per person follow the rows, made once per change; a reply with the same rows changes nothing
// on screen.
TEST_F(GraphViewModelTest, PeopleFollowEachChangeOfTheRowsOnly)
{
    GraphCache::write(kRowsA, relationshipsFile());
    auto model = makeModel();
    ASSERT_EQ(model->relationships(), kRowsA);
    EXPECT_EQ(model->people(), Relationship::aggregatedByPerson(kRowsA));
    int rowChanges = 0;
    QObject::connect(model.get(), &GraphViewModel::relationshipsChanged, [&] { ++rowChanges; });
    model->refresh(kNow);
    answerRelationships(0, kRowsA);
    EXPECT_EQ(rowChanges, 0);
    EXPECT_EQ(model->successfulRelationshipsRequest(), 1);
    model->refresh(kNow);
    answerRelationships(1, kRowsB);
    EXPECT_EQ(rowChanges, 1);
    EXPECT_EQ(model->people(), Relationship::aggregatedByPerson(kRowsB));
    model->reset();
    EXPECT_EQ(model->people(), QList<Relationship>{});
}

// `loading` shows only while nothing is on screen; a refresh over shown rows ends it.
TEST_F(GraphViewModelTest, LoadingOnlyWhileNoRowsAreShown)
{
    auto model = makeModel();
    int changes = 0;
    QObject::connect(model.get(), &GraphViewModel::changed, [&] { ++changes; });
    model->refresh(kNow);
    EXPECT_TRUE(model->loading());
    EXPECT_EQ(changes, 1);
    answerRelationships(0, kRowsA);
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(model->successfulRelationshipsRequest(), 1);
    model->refresh(kNow);
    EXPECT_FALSE(model->loading());
    answerRelationships(1, kRowsA); // the same rows again: only the request number moves
    EXPECT_EQ(model->successfulRelationshipsRequest(), 2);
    EXPECT_EQ(changes, 5); // loading on, loading off, rows, request 1, request 2
}

TEST_F(GraphViewModelTest, AFailedRefreshAfterACachedStartKeepsTheCachedRows)
{
    GraphCache::write(kRowsA, relationshipsFile());
    auto model = makeModel();
    EXPECT_EQ(model->relationships(), kRowsA);
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(model->successfulRelationshipsRequest(), std::nullopt);
    model->refresh(kNow);
    EXPECT_FALSE(model->loading());
    answerRelationships(0, std::nullopt);
    EXPECT_EQ(model->relationships(), kRowsA);
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(model->successfulRelationshipsRequest(), std::nullopt);
}

TEST_F(GraphViewModelTest, AReplyFromAWorkerThreadLandsOnTheGuiThreadAndOnlyWhileTheModelLives)
{
    auto model = makeModel();
    QThread* appliedOn = nullptr;
    QObject::connect(model.get(), &GraphViewModel::changed, [&] { appliedOn = QThread::currentThread(); });
    model->refresh(kNow);
    std::thread([&] { relationshipFetches.at(0)(kRowsA); }).join();
    ASSERT_TRUE(waitUntil([&] { return model->successfulRelationshipsRequest() == 1; }));
    EXPECT_EQ(model->relationships(), kRowsA);
    EXPECT_EQ(appliedOn, QCoreApplication::instance()->thread());

    // Gone before its reply: the reply changes nothing and saves nothing.
    model->refresh(kNow);
    model.reset();
    settle();
    QFile::remove(relationshipsFile());
    std::thread([&] { relationshipFetches.at(1)(kRowsB); }).join();
    settle();
    EXPECT_FALSE(QFile::exists(relationshipsFile()));
}

TEST_F(GraphViewModelTest, CachedNeighboursShowFirstThenTheReplyReplacesAndSavesThem)
{
    GraphCache::write(kCached, coChannelsFile());
    auto model = makeModel();
    model->loadCoChannels(false);
    EXPECT_TRUE(model->isLoadingCoChannels());
    EXPECT_TRUE(model->hasRequestedCoChannels());
    ASSERT_EQ(coChannelFetches.size(), 1u);
    settle();
    EXPECT_EQ(model->coChannelNeighbors(), GraphViewModel::neighborMap(kCached));
    EXPECT_FALSE(model->hasLoadedCoChannels());

    answerCoChannels(0, kFetched);
    EXPECT_EQ(model->coChannelNeighbors(), GraphViewModel::neighborMap(kFetched));
    EXPECT_TRUE(model->hasLoadedCoChannels());
    EXPECT_FALSE(model->isLoadingCoChannels());
    EXPECT_EQ(GraphCache::load<CoChannelEdge>(coChannelsFile()), kFetched);

    // Loaded: only a forced call fetches again, and it skips the cache and keeps the neighbours until the reply.
    model->loadCoChannels(false);
    EXPECT_EQ(coChannelFetches.size(), 1u);
    GraphCache::write(kCached, coChannelsFile());
    model->loadCoChannels(true);
    ASSERT_EQ(coChannelFetches.size(), 2u);
    settle();
    EXPECT_EQ(model->coChannelNeighbors(), GraphViewModel::neighborMap(kFetched));
    answerCoChannels(1, QList<CoChannelEdge>{{"x", "y", 4}});
    EXPECT_EQ(model->coChannelNeighbors(), GraphViewModel::neighborMap({{"x", "y", 4}}));
}

// The cache read is held up on its queue while the reply or a reset comes first.
TEST_F(GraphViewModelTest, ACachedResultAfterTheReplyOrAResetIsIgnored)
{
    for (const bool resetFirst : {false, true}) {
        coChannelFetches.clear();
        GraphCache::write(kCached, coChannelsFile());
        auto model = makeModel();
        std::binary_semaphore gate(0);
        GraphCache::queue().post([&] { gate.acquire(); });
        model->loadCoChannels(false);
        if (resetFirst)
            model->reset();
        else
            coChannelFetches.at(0)(kFetched);
        QCoreApplication::sendPostedEvents();
        gate.release();
        settle();
        EXPECT_EQ(model->coChannelNeighbors(),
                  resetFirst ? CoChannelNeighborMap{} : GraphViewModel::neighborMap(kFetched))
            << resetFirst;
        // A reply for the sign-in before the reset is dropped too.
        if (resetFirst) {
            answerCoChannels(0, kFetched);
            EXPECT_EQ(model->coChannelNeighbors(), CoChannelNeighborMap{});
            EXPECT_FALSE(model->hasRequestedCoChannels());
        }
    }
}

TEST_F(GraphViewModelTest, ACallWhileLoadingDoesNothingEvenForced)
{
    auto model = makeModel();
    model->loadCoChannels(false);
    model->loadCoChannels(false);
    model->loadCoChannels(true);
    EXPECT_EQ(coChannelFetches.size(), 1u);
}

// A failed fetch leaves the neighbours shown, and the next load reads the cache again. Offline it fetches again at
// once; after an answer that costs the servers (broken, none in time, 429) every load waits for the back-off as the
// relationships' do, a forced one too, and the loads held make one when it ends. A good answer ends the back-off.
TEST_F(GraphViewModelTest, AFailedFetchLeavesTheNeighboursAndLoadsAgainAfterTheBackOff)
{
    using namespace std::chrono_literals;
    using CoReply = GraphViewModel::CoChannelsReply;
    const struct {
        const char* name;
        CoReply failure;
        std::chrono::seconds first; // the wait after one failure, 0 when none
        std::chrono::seconds second;
    } cases[] = {
        {"offline", CoReply(std::nullopt), 0s, 0s},
        {"broken", CoReply(std::nullopt, true), 5s, 10s},
        {"cut at its deadline", CoReply(std::nullopt, false, true), 5s, 10s},
        {"refused for now (429)", CoReply::rateLimited(30s), 30s, 30s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coChannelFetches.clear();
        GraphCache::write(kCached, coChannelsFile());
        auto model = makeModel();
        // Fails, then the loads asked while the back-off runs wait for it; each failure grows it.
        const auto failAndWait = [&](std::chrono::seconds wait) {
            const size_t sent = coChannelFetches.size();
            coChannelFetches.back()(c.failure);
            settle();
            EXPECT_FALSE(model->isLoadingCoChannels());
            if (wait > 0s) {
                EXPECT_EQ(model->nextCoChannelsAfterFailures(), clock->now().addDuration(wait));
                scheduler->advance(wait - 1ms);
                model->loadCoChannels(false);
                model->loadCoChannels(true);
                EXPECT_EQ(coChannelFetches.size(), sent);
                scheduler->advance(1ms);
            } else {
                EXPECT_FALSE(model->nextCoChannelsAfterFailures());
                model->loadCoChannels(false);
                model->loadCoChannels(true);
            }
            EXPECT_EQ(coChannelFetches.size(), sent + 1) << "the loads held make one";
            settle();
        };
        model->loadCoChannels(false);
        settle();
        GraphCache::write(kFetched, coChannelsFile());
        failAndWait(c.first);
        EXPECT_FALSE(model->hasLoadedCoChannels());
        EXPECT_EQ(model->coChannelNeighbors(), GraphViewModel::neighborMap(kFetched)) << "the cache read again";
        failAndWait(c.second);

        answerCoChannels(coChannelFetches.size() - 1, kCached);
        EXPECT_EQ(model->coChannelNeighbors(), GraphViewModel::neighborMap(kCached));
        EXPECT_FALSE(model->nextCoChannelsAfterFailures());
        model->loadCoChannels(true);
        failAndWait(c.first);
    }
}

TEST(GraphViewModelNeighbourTest, ListsBothEndsInEdgeOrderWithoutFolding)
{
    using M = CoChannelNeighborMap;
    EXPECT_EQ(GraphViewModel::neighborMap({{"a", "b", 3}, {"b", "c", 1}}),
              (M{{"a", {{"b", 3}}}, {"b", {{"a", 3}, {"c", 1}}}, {"c", {{"b", 1}}}}));
    EXPECT_EQ(GraphViewModel::neighborMap({{"d", "d", 2}}), (M{{"d", {{"d", 2}, {"d", 2}}}}));
    EXPECT_EQ(GraphViewModel::neighborMap({{"a", "b", 1}, {"a", "b", 1}}),
              (M{{"a", {{"b", 1}, {"b", 1}}}, {"b", {{"a", 1}, {"a", 1}}}}));
    EXPECT_EQ(GraphViewModel::neighborMap({}), M{});
}

TEST_F(GraphViewModelTest, DismissalsAreKeptPerUser)
{
    auto model = makeModel();
    model->dismissGoingQuiet(modelRow("p1", "2026-05-01T10:00:00Z"));
    model->dismissGoingQuiet(modelRow("p2"));
    model->dismissGoingQuiet(modelRow("p1", "2026-05-02T10:00:00Z")); // replaces the earlier entry
    const QHash<QString, QString> ada{{"p1", "2026-05-02T10:00:00Z"}, {"p2", ""}};
    EXPECT_EQ(model->goingQuietDismissals(), ada);
    EXPECT_EQ(home.defaults()->dictionaryValue("goingQuietDismissed." + kAda),
              (QJsonObject{{"p1", "2026-05-02T10:00:00Z"}, {"p2", ""}}));

    token = JwtBuilder().sub(kBen).token();
    EXPECT_EQ(model->goingQuietDismissals(), (QHash<QString, QString>{}));
    model->dismissGoingQuiet(modelRow("p3", "2026-04-01T00:00:00Z"));
    EXPECT_EQ(model->goingQuietDismissals(), (QHash<QString, QString>{{"p3", "2026-04-01T00:00:00Z"}}));

    token = JwtBuilder().sub(kAda).token();
    EXPECT_EQ(model->goingQuietDismissals(), ada);
}

TEST_F(GraphViewModelTest, WithoutAUserIdNothingIsReadOrStored)
{
    const struct {
        const char* name;
        std::optional<QString> token;
    } cases[] = {
        {"no session", std::nullopt},
        {"no subject", JwtBuilder().without("sub").token()},
        {"empty subject", JwtBuilder().sub("").token()},
        {"not a token", QStringLiteral("garbage")},
    };
    home.defaults()->set("goingQuietDismissed.", QJsonObject{{"p9", "x"}});
    for (const auto& c : cases) {
        token = c.token;
        auto model = makeModel();
        EXPECT_EQ(model->goingQuietDismissals(), (QHash<QString, QString>{})) << c.name;
        model->dismissGoingQuiet(modelRow("p1", "2026-05-01T10:00:00Z"));
        EXPECT_EQ(home.defaults()->keys(), QStringList{"goingQuietDismissed."}) << c.name;
        EXPECT_EQ(home.defaults()->dictionaryValue("goingQuietDismissed."), (QJsonObject{{"p9", "x"}})) << c.name;
    }
}

TEST_F(GraphViewModelTest, AStoredMapHoldingANonStringReadsEmptyAndIsReplacedWhole)
{
    home.defaults()->set("goingQuietDismissed." + kAda, QJsonObject{{"p1", 5}, {"p2", "2026-01-01T00:00:00Z"}});
    auto model = makeModel();
    EXPECT_EQ(model->goingQuietDismissals(), (QHash<QString, QString>{}));
    model->dismissGoingQuiet(modelRow("p3", "2026-05-01T10:00:00Z"));
    EXPECT_EQ(home.defaults()->dictionaryValue("goingQuietDismissed." + kAda),
              (QJsonObject{{"p3", "2026-05-01T10:00:00Z"}}));
}

} // namespace
} // namespace orvane
