/*
 * Follows a new account's graph set-up against a real engine process, from the first import state
 * until the world model reports ready. The seed scripts the states, the manager's set-up tick
 * makes the world read them, and the graph model loads the relationships once scoring is done.
 * World, graph and manager share one client, and the session must be saved before that client
 * connects. The test passes the tick times in by hand, so it needs no real delay between polls.
 */
#include "agent/FeatureMigrationManager.h"
#include "canvas/world/CanvasWorldModel.h"
#include "engine/EngineClient.h"
#include "graph/GraphViewModel.h"

#include "FakeClock.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Builds one scripted set-up answer. Each has reads set to 1, and the test sees the next stage on
// each tick. An empty reason is left out of the object altogether and not sent as an empty string.
QJsonObject stage(const QString& state, const QString& scoring, const QString& reason = {})
{
    QJsonObject setup{{"state", state},
                      {"started_at", "-2m"},
                      {"sources", QJsonArray{QJsonObject{{"source", "imessage"}, {"status", "completed"}}}},
                      {"scoring", QJsonObject{{"status", scoring}, {"completed_at", "-1m"}}}};
    if (!reason.isEmpty())
        setup.insert("reason", reason);
    return {{"reads", 1}, {"setup", setup}};
}

// The app's world model over its own client and graph model against the real engine, signed in as the demo user.
TEST(CanvasWorldEndToEnd, ANewAccountIsFollowedFromImportingToReadyAndTheRingsReloadOnce)
{
    TempHome home;
    QTemporaryDir data;
    const QString seedPath = data.filePath("seed.json");
    ASSERT_TRUE(engine::test::writeDemoSeedWith(seedPath, "graph_setup",
                                                QJsonArray{stage("importing", "waiting"),
                                                           stage("scoring", "running", "building_relationships"),
                                                           stage("ready", "completed")}));
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", seedPath}));
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
    EngineClientEnvironment env = engine::test::isolatedEnvironment([&home] { return home.defaults(); });
    EngineClient client(engine.baseURL(), false, false, env);
    ASSERT_TRUE(engine::test::connectToEngine(client, engine));

    QTemporaryDir cache;
    GraphViewModel graph(GraphViewModel::fetchRelationshipsThrough(client),
                         GraphViewModel::fetchCoChannelsThrough(client), cache.path(),
                         [] { return loadSessionSnapshot(); });
    int advanced = 0;
    CanvasWorldModel::Hooks hooks = CanvasWorldModel::Hooks::of(client, graph, Clock::live());
    // Replaces the real hook with a counter, before the world is constructed from these hooks.
    hooks.advanceSetup = [&] { ++advanced; };
    CanvasWorldModel world(
        hooks, [] { return loadSessionSnapshot(); }, Clock::live());
    ASSERT_TRUE(world.lastAccount().has_value());

    // The manager only for its set-up tick.
    FeatureMigrationManager::Dependencies d = FeatureMigrationManager::Dependencies::live();
    d.client = FeatureMigrationManager::Client::of(client);
    d.canvas = &world;
    d.graph = &graph;
    FeatureMigrationManager manager(std::move(d));

    QDateTime tick = QDateTime::currentDateTimeUtc();
    // One tick: poll, wait until the read has ended, then move the time on by 11 seconds. Without
    // the wait, the state read afterwards could still be that of the tick before.
    const auto setUpTick = [&] {
        manager.pollGraphSetup(world, graph, tick);
        EXPECT_TRUE(waitUntil([&] { return !world.setupInFlight(); }, 30s));
        tick = tick.addSecs(11);
    };
    QStringList states;
    for (int i = 0; i < 3; ++i) {
        setUpTick();
        // A missing set-up is recorded as "none", so a failure shows at which tick the state was
        // absent.
        states.append(world.graphSetup() ? world.graphSetup()->state : QStringLiteral("none"));
        EXPECT_FALSE(world.setupReadFailed());
    }
    EXPECT_EQ(states, (QStringList{"importing", "scoring", "ready"}));
    EXPECT_TRUE(world.awaitingScoredRings());
    // The third tick saw ready while the graph had made no request yet, so 0 is noted. Only a
    // successful request with a higher number brings scored rings; the reload is request 1.
    EXPECT_EQ(world.readyAfterGraphRequest(), 0);
    ASSERT_TRUE(waitUntil([&] { return graph.successfulRelationshipsRequest() == 1; }, 30s));
    EXPECT_FALSE(graph.relationships().isEmpty());
    EXPECT_FALSE(world.isReady()) << "not before the next tick";

    // The fourth tick finds request 1 successful, past the noted 0, and the world turns ready. It
    // starts no second reload, so the request count is still 1.
    setUpTick();
    EXPECT_TRUE(world.isReady());
    EXPECT_EQ(graph.relationshipsRequest(), 1) << "the relationships reloaded once";
    EXPECT_EQ(advanced, 3) << "twice in progress, once for the reload";
}

// Compares addresses: the live dependencies must point at the one shared world, not at a separate
// instance with its own state.
TEST(CanvasWorldEndToEnd, TheLiveSetUpTickDrivesTheSharedModel)
{
    TempHome home;
    EXPECT_EQ(FeatureMigrationManager::Dependencies::live().canvas, &CanvasWorldModel::shared());
}

} // namespace
} // namespace orvane
