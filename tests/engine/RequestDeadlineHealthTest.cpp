#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"

#include "FakeClock.h"
#include "FakeHttpServer.h"
#include "FakeScheduler.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

// The health checks of a started client on fake time, over a real server; each silent check is let run to its end
// (its idle time-out, shortened) before fake time moves on.
class RequestDeadlineHealth : public ::testing::Test {
protected:
    TempHome home;
    FakeHttpServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    NotificationBus bus;
    std::unique_ptr<EngineClient> client;

    void SetUp() override
    {
        // The check made as the client starts is answered; every later one meets silence until the test says.
        server.enqueue("GET", "/health", Reply::json(200, QJsonObject{{"status", "ok"}}));
        server.setHandler("GET", "/health", [this](const FakeHttpServer::Request&) {
            return answering ? Reply::json(200, QJsonObject{{"status", "ok"}}) : Reply::stalled();
        });
        EngineClientEnvironment env;
        env.scheduler = scheduler;
        env.clock = clock;
        env.loadSession = [] { return loadSessionSnapshot(); };
        env.defaults = [this] { return home.defaults(); };
        env.notifications = &bus;
        client = std::make_unique<EngineClient>(server.baseURL(), true, false, env);
        ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
        RequestPipelineSettings settings = client->pipelineSettings();
        settings.timeouts.at(static_cast<std::size_t>(RequestTimeout::s3)) = 100ms;
        client->setPipelineSettings(settings);
    }

    // Moves fake time one tick of the health timer; true when that tick sent a check, which has ended by then.
    bool tick()
    {
        scheduler->advance(EngineClient::kHealthInterval);
        // A check leaves at once, on this thread: its exchange is under way when the tick returns.
        if (!exchangeUnderWay())
            return false;
        ++checks;
        // A silent check is sent twice (a time-out is resent once), each ending at the idle time-out.
        EXPECT_TRUE(waitUntil([&] { return !exchangeUnderWay(); }));
        // The outcome's hand-off to the client.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return true;
    }

    static bool exchangeUnderWay() { return exchangesUnderWay() > 0; }
    static qsizetype exchangesUnderWay()
    {
        const QList<QNetworkReply*> replies = sharedNetworkManager().findChildren<QNetworkReply*>();
        return std::count_if(replies.begin(), replies.end(), [](const QNetworkReply* r) { return !r->isFinished(); });
    }

    bool answering = false;
    int checks = 0;
};

// Every check the server leaves unanswered makes the next one wait longer, 5 s doubling up to two minutes; from the
// third the client says the servers are silent. One answer ends it all: the checks go back to every tick.
TEST_F(RequestDeadlineHealth, ASilentServerIsAskedLessAndLessOftenUntilItAnswers)
{
    std::vector<std::chrono::seconds> gaps;
    std::optional<std::chrono::milliseconds> last;
    std::optional<int> saidSilentAt;
    for (int i = 0; i < 120 && gaps.size() < 7; ++i) { // ten minutes of ticks
        if (!tick())
            continue;
        const std::chrono::milliseconds now = scheduler->elapsed();
        if (last)
            gaps.push_back(std::chrono::duration_cast<std::chrono::seconds>(now - *last));
        last = now;
        if (client->serversSilent() && !saidSilentAt)
            saidSilentAt = checks;
        ASSERT_FALSE(client->isConnected());
    }
    EXPECT_EQ(gaps, (std::vector<std::chrono::seconds>{5s, 10s, 20s, 40s, 80s, 120s, 120s}));
    EXPECT_EQ(saidSilentAt, EngineClient::kSilentChecksShown);

    answering = true;
    while (!tick()) {}
    EXPECT_TRUE(client->isConnected());
    EXPECT_FALSE(client->serversSilent());
    // Back to the rhythm of an answering server: at most two ticks to the next check.
    const std::chrono::milliseconds answeredAt = scheduler->elapsed();
    while (!tick()) {}
    EXPECT_LE(scheduler->elapsed() - answeredAt, 2 * EngineClient::kHealthInterval);
}

// A silent check outlasts a tick; the ticks meanwhile send nothing, so checks never pile up on a silent server.
TEST_F(RequestDeadlineHealth, TicksWhileACheckIsUnderWaySendNothing)
{
    ASSERT_TRUE(tick()); // the first silent check: the back-off starts
    RequestPipelineSettings settings = client->pipelineSettings();
    settings.timeouts.at(static_cast<std::size_t>(RequestTimeout::s3)) = 500ms;
    client->setPipelineSettings(settings);
    scheduler->advance(EngineClient::kHealthInterval);
    ASSERT_EQ(exchangesUnderWay(), 1);
    for (int i = 0; i < 3; ++i) {
        scheduler->advance(EngineClient::kHealthInterval);
        EXPECT_EQ(exchangesUnderWay(), 1) << i;
    }
    EXPECT_TRUE(waitUntil([&] { return !exchangeUnderWay(); }));
}

} // namespace
} // namespace orvane
