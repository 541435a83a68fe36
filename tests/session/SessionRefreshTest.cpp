#include "PipelineFixture.h"

#include "foundation/queue/HandOff.h"
#include "session/SessionRefresh.h"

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
    LeaseHolder agent{QFileInfo(AuthSessionStore::standard().path()).absolutePath()};

    SessionRefreshSettings settings() const { return client->pipelineSettings().refresh; }

    bool leaseFree() const { return store().acquireRefreshLease(0).has_value(); }
};

TEST_F(RefreshLeaseTest, WaitingRefreshesHoldNoPoolWorker)
{
    signIn(120, "refresh-1");
    server.enqueue("POST", kTokenPath, tokenReply(accessToken(7200, "fresh"), "refresh-2"));
    server.setHandler("GET", "/api/v1/persons", [](const FakeHttpServer::Request&) {
        return Reply::json(200, QJsonObject{{"ok", true}});
    });
    ASSERT_NO_FATAL_FAILURE(agent.start());

    QThreadPool& pool = *QThreadPool::globalInstance();
    std::vector<std::shared_ptr<Delivery<QJsonObject>>> calls;
    for (int i = 0; i < pool.maxThreadCount() + 2; ++i)
        calls.push_back(start("GET", "/persons"));

    // Started behind every refresh; it runs while the agent still holds the lease.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    pool.start(handedOff([ran] { *ran = true; }));
    EXPECT_TRUE(waitUntil([&] { return ran->load(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(waitUntil([&] { return pool.activeThreadCount() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(server.hits("POST", kTokenPath), 0);
    for (const auto& call : calls)
        EXPECT_EQ(call->count, 0) << "still waiting for the lease";

    ASSERT_NO_FATAL_FAILURE(agent.release());
    for (const auto& call : calls) {
        expectDeliveredOnce(*call);
        EXPECT_TRUE(call->outcome && *call->outcome);
    }
    EXPECT_EQ(server.hits("POST", kTokenPath), 1) << "the others found the new revision";
}

TEST_F(RefreshLeaseTest, WaitKeepsItsTimeOutAndTakesTheLeaseAtTheNextAttempt)
{
    auto clock = std::make_shared<FakeClock>();
    FakeScheduler scheduler(clock);
    SessionRefreshSettings timed = settings();
    timed.clock = clock;
    timed.scheduler = std::shared_ptr<Scheduler>(&scheduler, [](Scheduler*) {});
    const AuthSessionSnapshot session = signIn(120, "refresh-1");
    ASSERT_NO_FATAL_FAILURE(agent.start());

    std::vector<bool> outcomes;
    refreshSession(
        session, [&](bool refreshed) { outcomes.push_back(refreshed); }, timed);
    scheduler.advance(std::chrono::milliseconds(19950));
    EXPECT_TRUE(outcomes.empty());
    scheduler.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(outcomes, std::vector<bool>{false}) << "busy for the whole 20 s";
    EXPECT_EQ(scheduler.pendingCount(), 0);

    // Released mid-wait: taken at the next attempt, 0.05 s on.
    server.enqueue("POST", kTokenPath, tokenReply(accessToken(7200, "fresh"), "refresh-2"));
    refreshSession(
        session, [&](bool refreshed) { outcomes.push_back(refreshed); }, timed);
    scheduler.advance(std::chrono::seconds(3));
    ASSERT_NO_FATAL_FAILURE(agent.release());
    EXPECT_EQ(server.hits("POST", kTokenPath), 0);
    scheduler.advance(std::chrono::milliseconds(50));
    EXPECT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
    EXPECT_EQ(loadSessionSnapshot()->refreshToken, "refresh-2");
}

// The lease is released before the caller hears the outcome, on every road.
TEST_F(RefreshLeaseTest, LeaseIsFreeInsideTheCompletion)
{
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
        const AuthSessionSnapshot seen = signIn(120, "refresh-1");
        SessionRefreshSettings refresh = settings();
        road.arrange(seen, refresh);

        std::vector<std::pair<bool, bool>> completions; // refreshed, lease free
        refreshSession(
            seen, [&](bool refreshed) { completions.emplace_back(refreshed, leaseFree()); }, refresh);
        ASSERT_TRUE(waitUntil([&] { return !completions.empty(); }));
        EXPECT_EQ(completions, (std::vector<std::pair<bool, bool>>{{road.refreshed, true}}));
    }
}

} // namespace
} // namespace orvane
