/*
 * Exercises session refresh against a held refresh lease and a failing sign-in service. The lease
 * tests set the client, or refreshSession called directly, against an agent on the standard
 * store's folder, then look at the thread pool, the token requests sent and the stored snapshot.
 * The backoff tests pass times straight to the wait rule and to RefreshBackoff, with no server or
 * clock. The last test joins the two: calls answered 401 drive refreshes through the client while
 * a fake clock carries them through the waits.
 */
#include "PipelineFixture.h"

#include "foundation/queue/HandOff.h"
#include "session/RefreshBackoff.h"
#include "session/SessionRefresh.h"
#include "session/SignInPrompt.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "LeaseHolder.h"

#include <QFileInfo>
#include <QThreadPool>

#include <atomic>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

// The refresh while another process (the agent daemon) holds the lease, and the lease's release.
class RefreshLeaseTest : public PipelineFixture {
protected:
    // Works in the folder of the standard store, so it contends for the same lease as the
    // refreshes under test.
    LeaseHolder agent{QFileInfo(AuthSessionStore::standard().path()).absolutePath()};

    // Returned by value: a test can swap the clock, scheduler or service address without touching
    // the client's own settings.
    SessionRefreshSettings settings() const { return client->pipelineSettings().refresh; }

    // A timeout of 0 asks without waiting. The lease taken by the probe is a temporary, gone on
    // return, so asking doesn't keep it from the next taker.
    bool leaseFree() const { return store().acquireRefreshLease(0).has_value(); }
};

TEST_F(RefreshLeaseTest, WaitingRefreshesHoldNoPoolWorker)
{
    signIn(120, "refresh-1");
    server.enqueue("POST", kTokenPath, tokenReply(accessToken(7200, "fresh"), "refresh-2"));
    server.setHandler("GET", "/api/v1/persons", [](const FakeHttpServer::Request&) {
        return Reply::json(200, QJsonObject{{"ok", true}});
    });
    // The agent has to hold the lease before the first call starts; otherwise that call could
    // refresh at once and nothing would wait.
    ASSERT_NO_FATAL_FAILURE(agent.start());

    QThreadPool& pool = *QThreadPool::globalInstance();
    std::vector<std::shared_ptr<Delivery<QJsonObject>>> calls;
    // Two more calls than the pool has workers: if a waiting refresh blocked its worker, the pool
    // would be full and the task queued below could not run.
    for (int i = 0; i < pool.maxThreadCount() + 2; ++i)
        calls.push_back(start("GET", "/persons"));

    // Started behind every refresh; it runs while the agent still holds the lease.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    pool.start(handedOff([ran] { *ran = true; }));
    EXPECT_TRUE(waitUntil([&] { return ran->load(); }, std::chrono::seconds(10)));
    // No active worker while the calls are still undelivered shows that the waits live outside the
    // pool.
    EXPECT_TRUE(waitUntil([&] { return pool.activeThreadCount() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(server.hits("POST", kTokenPath), 0);
    for (const auto& call : calls)
        EXPECT_EQ(call->count, 0) << "still waiting for the lease";

    ASSERT_NO_FATAL_FAILURE(agent.release());
    for (const auto& call : calls) {
        expectDeliveredOnce(*call);
        EXPECT_TRUE(call->outcome && *call->outcome);
    }
    // One refresh replaces the tokens; the other calls, on getting their turn, see a newer
    // revision than the one they started from and go on with it.
    EXPECT_EQ(server.hits("POST", kTokenPath), 1) << "the others found the new revision";
}

TEST_F(RefreshLeaseTest, WaitKeepsItsTimeOutAndTakesTheLeaseAtTheNextAttempt)
{
    auto clock = std::make_shared<FakeClock>();
    FakeScheduler scheduler(clock);
    SessionRefreshSettings timed = settings();
    timed.clock = clock;
    // The scheduler lives on the stack, so the shared pointer gets a deleter that does nothing;
    // the default one would delete a local object.
    timed.scheduler = std::shared_ptr<Scheduler>(&scheduler, [](Scheduler*) {});
    const AuthSessionSnapshot session = signIn(120, "refresh-1");
    ASSERT_NO_FATAL_FAILURE(agent.start());

    std::vector<bool> outcomes;
    refreshSession(
        session, [&](bool refreshed) { outcomes.push_back(refreshed); }, timed);
    // 19950 ms is one 50 ms step short of the 20 s limit, so no outcome may be reported yet; the
    // next advance reaches 20000 ms exactly.
    scheduler.advance(std::chrono::milliseconds(19950));
    EXPECT_TRUE(outcomes.empty());
    scheduler.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(outcomes, std::vector<bool>{false}) << "busy for the whole 20 s";
    // A timed-out wait must leave no further attempt scheduled.
    EXPECT_EQ(scheduler.pendingCount(), 0);

    // Released mid-wait: taken at the next attempt, 0.05 s on.
    server.enqueue("POST", kTokenPath, tokenReply(accessToken(7200, "fresh"), "refresh-2"));
    refreshSession(
        session, [&](bool refreshed) { outcomes.push_back(refreshed); }, timed);
    scheduler.advance(std::chrono::seconds(3));
    ASSERT_NO_FATAL_FAILURE(agent.release());
    // Fake time stands still during the release, so the waiting refresh can't notice it until the
    // next advance.
    EXPECT_EQ(server.hits("POST", kTokenPath), 0);
    scheduler.advance(std::chrono::milliseconds(50));
    // The token reply comes over a real connection, which the fake scheduler doesn't drive, hence
    // the wait in real time.
    EXPECT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
    EXPECT_EQ(loadSessionSnapshot()->refreshToken, "refresh-2");
}

// The lease is released before the caller hears the outcome, on every road.
TEST_F(RefreshLeaseTest, LeaseIsFreeInsideTheCompletion)
{
    // Each row's arrange runs after the sign-in and before the refresh, so the refresh starts from
    // a snapshot that may already be out of date.
    const struct {
        const char* name;
        std::function<void(const AuthSessionSnapshot& seen, SessionRefreshSettings&)> arrange;
        bool refreshed;
    } roads[] = {
        {"refreshed by someone else first",
         [this](const AuthSessionSnapshot& seen, SessionRefreshSettings&) {
             ASSERT_TRUE(store().replaceTokens(seen, seen.accessToken, "by-the-agent"));
         },
         true},
        {"signed out", [this](const AuthSessionSnapshot&, SessionRefreshSettings&) { signOut(); }, false},
        {"service address not a URL",
         [](const AuthSessionSnapshot&, SessionRefreshSettings& s) {
             s.signInServiceURL = QStringLiteral("http://exa mple");
         },
         false},
        {"service refuses",
         [this](const AuthSessionSnapshot&, SessionRefreshSettings&) {
             server.enqueue("POST", kTokenPath, Reply::json(400, QJsonObject{{"error", "invalid_grant"}}));
         },
         false},
        {"refreshed and written",
         [this](const AuthSessionSnapshot&, SessionRefreshSettings&) {
             server.enqueue("POST", kTokenPath, tokenReply(accessToken(7200, "fresh"), "refresh-2"));
         },
         true},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        // Signs in anew for each road, since the one before may have replaced the tokens or signed
        // out.
        const AuthSessionSnapshot seen = signIn(120, "refresh-1");
        SessionRefreshSettings refresh = settings();
        road.arrange(seen, refresh);

        std::vector<std::pair<bool, bool>> completions; // refreshed, lease free
        // The lease is probed inside the callback itself; a probe after the wait below would also
        // pass if the release came just after the callback.
        refreshSession(
            seen, [&](bool refreshed) { completions.emplace_back(refreshed, leaseFree()); }, refresh);
        ASSERT_TRUE(waitUntil([&] { return !completions.empty(); }));
        // Comparing the whole list also catches a completion that has been reported twice by then.
        EXPECT_EQ(completions, (std::vector<std::pair<bool, bool>>{{road.refreshed, true}}));
    }
}

TEST(RefreshBackoffTest, WaitsDoubleAndRetryAfterWins)
{
    using std::chrono::seconds;
    // The wait is 5 s doubled per further failure, up to 120 s: five failures give 5 * 16 = 80,
    // six would give 160 and are capped. Retry-After counts only where it is longer, up to 600 s:
    // 2 s loses to 5 s, 300 s wins, 86400 s becomes 600 s. A negative value changes nothing.
    const struct {
        int failures;
        std::optional<seconds> retryAfter;
        seconds wait;
    } rows[] = {
        {0, std::nullopt, seconds(0)},
        {1, std::nullopt, seconds(5)},
        {2, std::nullopt, seconds(10)},
        {5, std::nullopt, seconds(80)},
        {6, std::nullopt, seconds(120)},
        {40, std::nullopt, seconds(120)},
        {1, seconds(2), seconds(5)},
        {1, seconds(300), seconds(300)},
        {1, seconds(86400), seconds(600)},
        {0, seconds(30), seconds(30)},
        {1, seconds(599), seconds(599)},
        {1, seconds(601), seconds(600)},
        {1, seconds(-5), seconds(5)},
        {6, seconds(-5), seconds(120)},
        // Longer than milliseconds can count: bounded before it is converted.
        {1, seconds::max(), seconds(600)},
        {1, seconds(10'000'000'000'000'000), seconds(600)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(refreshBackoffDelay(row.failures, row.retryAfter), row.wait) << row.failures;
}

// Refusals end the session only when they go on; other failures never do and never break their run; another
// session starts afresh.
TEST(RefreshBackoffTest, RefusalsThatGoOnEndTheSession)
{
    using std::chrono::seconds;
    // failed() returns true when the session should end. Times are plain arguments, so the
    // sequence below has to be read in order.
    RefreshBackoff backoff;
    EXPECT_FALSE(backoff.failed("a", seconds(0), RefreshFailure::refused));
    EXPECT_FALSE(backoff.allows("a", seconds(4)));
    EXPECT_TRUE(backoff.allows("b", seconds(4))) << "another session";
    EXPECT_TRUE(backoff.allows("a", seconds(5)));
    // The second failure in a row, so the next wait is 10 s, up to 15 s.
    EXPECT_FALSE(backoff.failed("a", seconds(5), RefreshFailure::unavailable));
    EXPECT_FALSE(backoff.failed("a", seconds(15), RefreshFailure::refused));
    EXPECT_FALSE(backoff.failed("a", seconds(29), RefreshFailure::refused)) << "three, but within 30 s";
    // The fourth refusal, 30 s after the first at 0 s. The unavailable failure at 5 s did not
    // restart that span.
    EXPECT_TRUE(backoff.failed("a", seconds(30), RefreshFailure::refused));

    // If the run of "a" carried over, this refusal at 40 s would end "b" on its first failure.
    EXPECT_FALSE(backoff.failed("b", seconds(40), RefreshFailure::refused)) << "a new session's first";
    for (int s = 100; s < 1000; s += 100)
        EXPECT_FALSE(backoff.failed("c", seconds(s), RefreshFailure::unavailable));
    // The last of nine failures was at 900 s and the capped wait of 120 s would last until 1020 s,
    // so only the reset lets 1000 s through.
    backoff.succeeded();
    EXPECT_TRUE(backoff.allows("c", seconds(1000)));
}

// Every call answered 401 for a minute, one every 5 s, while the sign-in service keeps failing the refresh: a
// handful reach it; refusals end the session with the words of a refused session, other failures keep it.
class RefusedRefreshTest : public PipelineFixture {};

TEST_F(RefusedRefreshTest, AMinuteOfFailedRefreshesSendsAHandful)
{
    const struct {
        const char* name;
        FakeHttpServer::Reply reply;
        bool ended;
    } rows[] = {
        {"the service's key refused", Reply::json(401, QJsonObject{{"message", "Invalid API key"}}), true},
        {"forbidden", Reply::empty(403), true},
        {"rate limited", Reply::empty(429).withHeader("Retry-After", "20"), false},
        {"server error", Reply::text(502, "<html>Bad gateway</html>", "text/html"), false},
        {"connection cut off", Reply::closedAfter(0), false},
    };
    // The 401 doesn't depend on the token sent, so calls keep asking for a refresh however fresh
    // the session is.
    server.setHandler("GET", "/api/v1/persons", [](const FakeHttpServer::Request&) { return Reply::empty(401); });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto clock = std::make_shared<FakeClock>();
        RequestPipelineSettings timed = client->pipelineSettings();
        timed.refresh.clock = clock;
        client->setPipelineSettings(timed);
        server.setHandler("POST", kTokenPath, [reply = row.reply](const FakeHttpServer::Request&) { return reply; });
        const AuthSessionSnapshot before = signIn();
        // The server's count runs on across the rows, so each row measures from its own start.
        const int refreshes = server.hits("POST", kTokenPath);

        // At most twelve calls, at 0 to 55 s; the loop stops early once the session is gone.
        for (int second = 0; second < 60 && loadSessionSnapshot(); second += 5) {
            EXPECT_FALSE(call("GET", "/persons"));
            clock->advance(std::chrono::seconds(5));
        }
        const int sent = server.hits("POST", kTokenPath) - refreshes;
        // With waits of 5, 10 and 20 s, refreshes fall at 0, 5, 15 and 35 s, and the next would be
        // due at 75 s. A Retry-After of 20 s gives 0, 20 and 40 s.
        EXPECT_GE(sent, 2);
        // A cut connection counts twice: the network layer sends once more on a connection closed at once.
        EXPECT_LE(sent, 5 * (row.reply.closeAfterBytes >= 0 ? 2 : 1));
        if (row.ended) {
            EXPECT_EQ(loadSessionSnapshot(), std::nullopt);
            EXPECT_EQ(store().endReason(), SessionEnd::refused);
            // The end reason outlives the session in the store, and the prompt takes its words
            // from it.
            EXPECT_EQ(SignInPrompt::of(store().endReason()).headline, "Your session has ended");
        } else {
            // Equality with the first snapshot shows that the failed refreshes wrote nothing to
            // the session.
            EXPECT_EQ(loadSessionSnapshot(), before);
            signOut();
        }
    }
}

} // namespace
} // namespace orvane
