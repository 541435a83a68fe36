#include "AgentRunDependencies.h"
#include "BuildPaths.h"
#include "EngineStore.h"
#include "agent/FeatureMigrationManager.h"
#include "engine/EngineClient.h"

#include "DemoSeed.h"
#include "FakeFeatureModels.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "engine/PendingFeature.h"
#include "engine/SourceSettings.h"
#include "standins/engine/EngineTestKit.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

const QString kCloud = QStringLiteral("relationship_tiers_rescore_v1");
const QString kWhatsApp = QStringLiteral("whatsapp_sealed_backfill_v1");
const QString kUnknownLocal = QStringLiteral("mystery_backfill_v1");
const QString kDeviceKey = QStringLiteral("commerce_executor_device_key_v1");

// Builds one seed entry in the pending state; the local flag says whether the feature needs access
// to this computer.
QJsonObject pending(const QString& key, bool local)
{
    return {{"feature_key", key},
            {"description", key},
            {"requires_local_access", local},
            {"estimated_duration_sec", 5},
            {"status", "pending"}};
}

// One pass of the manager over the app's client against the real engine, on this computer's files.
TEST(FeatureMigrationEndToEnd, OnePassAppliesReportsAndStepsOverAsTheEngineRecords)
{
    TempHome home;
    QTemporaryDir data;
    const QString seedPath = data.filePath("seed.json");
    // Each of the four entries ends differently: the cloud feature is done, WhatsApp is blocked,
    // the unknown local one fails, and the device key is left untouched.
    ASSERT_TRUE(engine::test::writeDemoSeedWith(seedPath, "pending_features",
                                                QJsonArray{pending(kCloud, false), pending(kWhatsApp, true),
                                                           pending(kUnknownLocal, true), pending(kDeviceKey, true)}));
    const QString dbPath = data.filePath("engine.sqlite");
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    ASSERT_TRUE(engine.start({"--db", dbPath, "--anon-key", "anon", "--seed", seedPath}));
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
    // The lambda refers to home, which is declared before the client and so outlives it.
    EngineClientEnvironment env = engine::test::isolatedEnvironment([&home] { return home.defaults(); });
    EngineClient client(engine.baseURL(), false, false, env);
    ASSERT_TRUE(engine::test::connectToEngine(client, engine));

    FakeCanvasWorldModel canvas;
    FakeGraphViewModel graph;
    FakeSourceSettingsStore sources;
    sources.current = SourceSettings{true, {}};
    // Starts from the live dependencies and replaces the ones set below, so whatever is not
    // assigned here stays live.
    FeatureMigrationManager::Dependencies d = FeatureMigrationManager::Dependencies::live();
    d.client = FeatureMigrationManager::Client::of(client);
    d.canvas = &canvas;
    d.graph = &graph.model;
    d.sources = &sources;
    d.isQASidecar = false;
    // The manager is pointed at the temporary home, where this test puts no WhatsApp files; the
    // report below says source_not_installed.
    d.homeFolder = home.path();
    FeatureMigrationManager manager(std::move(d));

    manager.checkAndApply();
    // The pass must already be marked as running when checkAndApply returns. Otherwise the wait
    // below would succeed at once for a pass that never started.
    ASSERT_TRUE(manager.isRunning);
    ASSERT_TRUE(waitUntil([&] { return !manager.isRunning; }, 30s));
    EXPECT_EQ(client.featureMigrationStatus(), std::nullopt);

    auto store = engine::EngineStore::open(dbPath);
    ASSERT_TRUE(store.has_value());
    const auto reports = (*store)->featureReports(kDemoUserId);
    ASSERT_TRUE(reports.has_value());
    // Four features give two reports: the cloud feature is completed without one and the device
    // key is passed over. The reports are in the order of the seed.
    ASSERT_EQ(reports->size(), 2);
    EXPECT_EQ((*reports)[0].featureKey, kWhatsApp);
    EXPECT_EQ((*reports)[0].status, "blocked");
    EXPECT_EQ((*reports)[0].error, "source_not_installed");
    EXPECT_EQ((*reports)[0].summary, (QJsonObject{{"blocked_reason", "source_not_installed"}}));
    EXPECT_EQ((*reports)[1].featureKey, kUnknownLocal);
    EXPECT_EQ((*reports)[1].status, "failed");
    EXPECT_EQ((*reports)[1].error, "unknown_local_feature");

    // Gives none when the query fails or the row is missing, so comparing the result with true or
    // false fails in those cases as well.
    const auto done = [&](const QString& key) {
        const auto row = (*store)->feature(kDemoUserId, key);
        EXPECT_TRUE(row.has_value() && row->has_value()) << key.toStdString();
        return row && *row ? std::optional((*row)->done) : std::nullopt;
    };
    EXPECT_EQ(done(kCloud), true);
    // A blocked report does not finish the feature.
    EXPECT_EQ(done(kWhatsApp), false);
    const auto deviceKey = (*store)->feature(kDemoUserId, kDeviceKey);
    ASSERT_TRUE(deviceKey.has_value() && deviceKey->has_value());
    EXPECT_FALSE((*deviceKey)->done);
    // No attempt and no open lease show that the pass did not even apply for this feature.
    EXPECT_EQ((*deviceKey)->attemptCount, 0);
    EXPECT_FALSE((*deviceKey)->openLease);
}

// A leased local feature run by the stand-in agent: its result and summary reach the engine, which takes it off the
// list.
TEST(FeatureMigrationEndToEnd, ALocalFeatureIsLeasedRunByTheAgentAndRecorded)
{
    const QString key = QStringLiteral("contacts_sync_v1");
    TempHome home;
    QTemporaryDir data;
    const QString seedPath = data.filePath("seed.json");
    ASSERT_TRUE(engine::test::writeDemoSeedWith(seedPath, "pending_features", QJsonArray{pending(key, true)}));
    const QString scenarioPath = data.filePath("scenario.json");
    {
        // What the agent prints as its result. The raw_output entry is there to show that it is
        // not passed on to the engine.
        const QJsonObject result{{"feature_key", key},
                                 {"status", "completed"},
                                 {"summary", QJsonObject{{"contacts", "12"}, {"raw_output", "private"}}}};
        // The agent's script has two steps, a plain line of progress and then the result as JSON.
        const QJsonObject script{
            {"steps", QJsonArray{QJsonObject{{"line", "reading contacts"}}, QJsonObject{{"line", result}}}}};
        // The file object ends with this block, which flushes and closes the scenario before the
        // agent has to read it.
        QFile scenario(scenarioPath);
        ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
        scenario.write(QJsonDocument(QJsonObject{{"commands", QJsonObject{{"run-feature", script}}}}).toJson());
    }
    const QString dbPath = data.filePath("engine.sqlite");
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    ASSERT_TRUE(engine.start({"--db", dbPath, "--anon-key", "anon", "--seed", seedPath}));
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
    EngineClientEnvironment env = engine::test::isolatedEnvironment([&home] { return home.defaults(); });
    EngineClient client(engine.baseURL(), false, false, env);
    ASSERT_TRUE(engine::test::connectToEngine(client, engine));

    FakeCanvasWorldModel canvas;
    FakeGraphViewModel graph;
    FakeSourceSettingsStore sources;
    FeatureMigrationManager manager(
        agentRunDependencies(client, canvas, graph, sources, home.path(), scenarioPath, data.filePath("logs")));

    manager.checkAndApply();
    ASSERT_TRUE(manager.isRunning);
    ASSERT_TRUE(waitUntil([&] { return !manager.isRunning; }, 30s));
    // No process entry may be left once the pass has ended.
    EXPECT_TRUE(manager.featureProcesses.empty());
    // The log is named after the feature key, and the agent's plain line appears in it unchanged.
    QFile log(data.filePath("logs/contacts_sync_v1.stdout.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().startsWith("reading contacts\n"));

    auto store = engine::EngineStore::open(dbPath);
    ASSERT_TRUE(store.has_value());
    const auto reports = (*store)->featureReports(kDemoUserId);
    ASSERT_TRUE(reports.has_value());
    ASSERT_EQ(reports->size(), 1);
    EXPECT_EQ((*reports)[0].featureKey, key);
    EXPECT_EQ((*reports)[0].status, "completed");
    EXPECT_EQ((*reports)[0].error, std::nullopt);
    // From the agent's summary contacts is kept and raw_output is dropped, while exit_code is
    // added with the value 0 as text.
    EXPECT_EQ((*reports)[0].summary, (QJsonObject{{"contacts", "12"}, {"exit_code", "0"}}));
    const auto row = (*store)->feature(kDemoUserId, key);
    ASSERT_TRUE(row.has_value() && row->has_value());
    EXPECT_TRUE((*row)->done);
    // The completed report has also closed the lease that was taken for the run.
    EXPECT_FALSE((*row)->openLease);

    // Stays unset until the callback runs, so an empty list can be told apart from an answer that
    // has not come yet.
    std::optional<QList<PendingFeature>> left;
    client.fetchPendingFeatures([&](QList<PendingFeature> features) { left = features; });
    ASSERT_TRUE(waitUntil([&] { return left.has_value(); }, 10s));
    EXPECT_TRUE(left->isEmpty());
}

} // namespace
} // namespace orvane
