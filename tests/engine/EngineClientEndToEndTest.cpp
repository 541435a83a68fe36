/*
 * Runs EngineClient against a separate engine process loaded with demo data, talking real HTTP
 * while the client's clock and scheduler are fake. Each test starts the engine, signs in and saves
 * the session, and only then builds the client. Timers run when the test advances the scheduler,
 * but replies arrive in real time, so waitUntil follows the steps that depend on one.
 */
#include "BuildPaths.h"
#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"
#include "SuggestionIds.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(EngineClientEndToEndTest, SignedInClientFollowsTheRealEngine)
{
    // Locals are destroyed in reverse order, so the client declared last goes before the engine,
    // the data directory and the home it uses.
    TempHome home;
    FakeUserNotificationCenter::Installed notifications;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                              buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}));
    engine::test::HttpClient http;
    // Has to come before the client is built: isAuthenticated is checked straight after
    // construction, with no wait and no later reload.
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));

    auto clock = std::make_shared<FakeClock>();
    auto scheduler = std::make_shared<FakeScheduler>(clock);
    EngineClientEnvironment env = EngineClientEnvironment::live();
    env.scheduler = scheduler;
    env.clock = clock;
    // The two flags are autostart on and passive off, so the timers and the first health check
    // start with construction.
    EngineClient client(engine.baseURL(), true, false, env);

    EXPECT_TRUE(client.isAuthenticated());
    EXPECT_EQ(client.signedInEmail(), QStringLiteral("demo@nembry.test"));
    // All seven sources are listed whether connected or not. Waiting for the list as well as the
    // connection matters, because it is filled by the status reply that follows the health reply.
    ASSERT_TRUE(waitUntil([&] { return client.isConnected() && client.connectedSources().size() == 7; }));
    EXPECT_EQ(client.engineState(), EngineState::running());

    // The 30-second tick brings the decoded status.
    scheduler->advance(30s);
    ASSERT_TRUE(waitUntil([&] { return client.status().has_value(); }));
    const EngineStatus& status = *client.status();
    EXPECT_FALSE(status.version.isEmpty());
    EXPECT_EQ(status.openSuggestions, 0);
    EXPECT_EQ(status.sourcesConnected, (QStringList{"gmail:demo@nembry.test"}));
    QStringList connected;
    for (const auto& source : client.connectedSources()) {
        if (source.isConnected)
            connected.append(source.displayName);
    }
    EXPECT_EQ(connected, (QStringList{"Gmail"}));

    // With the engine gone the next tick finds nothing, and a call says so in the user's words.
    engine.stop();
    // One health interval. The engine is stopped first, so this check is the one that fails.
    scheduler->advance(5s);
    ASSERT_TRUE(waitUntil([&] { return client.error().has_value(); }));
    EXPECT_EQ(client.error(), QStringLiteral("Cannot reach cloud server"));
    EXPECT_EQ(client.engineState(), EngineState::offline());
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(client.status().has_value()); // the last status stays

    // The outer optional tells "not answered yet" from an answer, so the wait below also ends when
    // the answer is a failure.
    std::optional<RequestOutcome<QJsonObject>> outcome;
    client.requestJSON("GET", "/version", std::nullopt, RequestTimeout::s3, false, {},
                       [&](RequestOutcome<QJsonObject> o) { outcome = std::move(o); });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->has_value());
    // A failed call has its own wording, different from client.error(), which reads "Cannot reach
    // cloud server" for the same outage.
    EXPECT_EQ(description(outcome->error()), QStringLiteral("Engine is not running"));
}

// The seeded cards come through the real pipeline; a card marked done and a muted product stay away.
TEST(EngineClientEndToEndTest, SeededCardsArePolledAndClosedCardsStayAway)
{
    TempHome home;
    FakeUserNotificationCenter::Installed notifications;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                              buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}));
    engine::test::HttpClient http;
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));

    auto clock = std::make_shared<FakeClock>();
    auto scheduler = std::make_shared<FakeScheduler>(clock);
    EngineClientEnvironment env = EngineClientEnvironment::live();
    env.scheduler = scheduler;
    env.clock = clock;
    EngineClient client(engine.baseURL(), true, false, env);

    // The first healthy reply starts the full poll.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The wait covers all three lists, so the steps below start from a complete first poll
            // and not from a half-filled one.
            return client.pendingRackCards().size() == 3 && client.pendingAskCards().size() == 3
                   && client.pendingRestockCards().size() == 3;
        },
        15s));
    EXPECT_EQ(idsOf(client.pendingAskCards()), (QStringList{"ask-demo-001", "ask-demo-002", "ask-demo-003"}));

    // A copy, because marking the card done takes it out of the list it was read from.
    const AskCard done = client.pendingAskCards().first();
    client.markAskCardDone(done);
    ASSERT_TRUE(waitUntil([&] { return client.askActions().inFlight.isEmpty(); }, 15s));
    // An empty inFlight only says that the call is over; the entry in acknowledgedAt shows that
    // the engine accepted it.
    ASSERT_TRUE(client.askActions().acknowledgedAt.contains(done.suggestionId)) << "the engine took it";
    for (int poll = 0; poll < 2; ++poll) {
        // Read before time moves, so the wait ends only once a newer poll has been applied.
        // Without it the list could be checked while it still showed the previous poll.
        const qint64 applied = client.askActions().newestApplied;
        scheduler->advance(90s);
        ASSERT_TRUE(waitUntil([&] { return client.askActions().newestApplied > applied; }, 15s));
        EXPECT_EQ(idsOf(client.pendingAskCards()), (QStringList{"ask-demo-002", "ask-demo-003"}));
    }
    EXPECT_TRUE(client.askActions().acknowledgedAt.isEmpty())
        << "a poll started after the acknowledgement showed it gone";

    const RestockCard muted = client.pendingRestockCards().first();
    client.muteRestock(muted.productKey, muted.productName);
    // One mute takes the list from three cards to one, so it works by product and not by
    // suggestion id. There is no wait here: the client has to drop the cards itself, before the
    // engine answers.
    EXPECT_EQ(idsOf(client.pendingRestockCards()), QStringList{"restock-demo-003"});
    // The engine has the mute once its own answer leaves the product out.
    const auto engineRestockIDs = [&] {
        // Asks the engine directly, past the client's own list, with the access token from the
        // saved session.
        const auto reply = http.send("POST", engine.url("/api/v1/commerce/restock/poll"), "{}",
                                     {{"Authorization", "Bearer " + loadSessionSnapshot()->accessToken.toLatin1()},
                                      {"Content-Type", "application/json"}});
        QStringList ids;
        for (const QJsonValue& card : reply.json().value("cards").toArray())
            ids << card.toObject().value("suggestion_id").toString();
        return ids;
    };
    ASSERT_TRUE(waitUntil([&] { return engineRestockIDs() == QStringList{"restock-demo-003"}; }, 15s));
    bool polled = false;
    // Polling only after the engine has the mute shows that a fresh reply does not bring the cards
    // back. The captured flag must live until the wait below ends.
    client.pollCards([&polled] { polled = true; });
    ASSERT_TRUE(waitUntil([&] { return polled; }, 15s));
    EXPECT_EQ(idsOf(client.pendingRestockCards()), QStringList{"restock-demo-003"});
}

} // namespace
} // namespace orvane
