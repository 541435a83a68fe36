#include "BuildPaths.h"
#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(EngineClientEndToEndTest, SignedInClientFollowsTheRealEngine)
{
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                              QStringLiteral(ORVANE_SOURCE_DIR "/standins/engine/seed/demo.json")}));
    engine::test::HttpClient http;
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));

    auto clock = std::make_shared<FakeClock>();
    auto scheduler = std::make_shared<FakeScheduler>(clock);
    EngineClientEnvironment env = EngineClientEnvironment::live();
    env.scheduler = scheduler;
    env.clock = clock;
    EngineClient client(engine.baseURL(), true, false, env);

    EXPECT_TRUE(client.isAuthenticated());
    EXPECT_EQ(client.signedInEmail(), QStringLiteral("demo@nembry.test"));
    ASSERT_TRUE(waitUntil([&] { return client.isConnected() && client.connectedSources().size() == 7; }));
    EXPECT_EQ(client.engineState(), EngineState::running());

    // The 30-second tick brings the decoded status.
    scheduler->advance(30s);
    ASSERT_TRUE(waitUntil([&] { return client.status().has_value(); }));
    const EngineStatus& status = *client.status();
    EXPECT_FALSE(status.version.isEmpty());
    EXPECT_EQ(status.openSuggestions, 0);
    EXPECT_EQ(status.sourcesConnected, (QStringList{"imessage", "whatsapp", "gmail:demo@nembry.test"}));
    QStringList connected;
    for (const auto& source : client.connectedSources()) {
        if (source.isConnected)
            connected.append(source.displayName);
    }
    EXPECT_EQ(connected, (QStringList{"iMessage", "WhatsApp", "Gmail"}));

    // With the engine gone the next tick finds nothing, and a call says so in the user's words.
    engine.stop();
    scheduler->advance(5s);
    ASSERT_TRUE(waitUntil([&] { return client.error().has_value(); }));
    EXPECT_EQ(client.error(), QStringLiteral("Cannot reach cloud server"));
    EXPECT_EQ(client.engineState(), EngineState::offline());
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(client.status().has_value()); // the last status stays

    std::optional<RequestOutcome<QJsonObject>> outcome;
    client.requestJSON("GET", "/version", std::nullopt, RequestTimeout::s3, false, {},
                       [&](RequestOutcome<QJsonObject> o) { outcome = std::move(o); });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(description(outcome->error()), QStringLiteral("Engine is not running"));
}

} // namespace
} // namespace orvane
