/*
 * Runs the shared graph model against a live engine process filled from the demo seed file. A
 * session is saved and the client pointed at the engine before the model is first touched, then
 * one relationships request and one co-channel load run side by side. Once both have landed, the
 * rows shown are checked against the seed file itself, and the two cache files against the model.
 */
#include "BuildPaths.h"
#include "engine/EngineClient.h"
#include "graph/GraphCache.h"
#include "graph/GraphViewModel.h"

#include "DemoSeed.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "graph/CoChannelEdge.h"
#include "graph/Relationship.h"
#include "standins/engine/EngineTestKit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The application's shared model over the real engine: the rows it shows are the seed's, and both
// replies land in the cache files of the configuration folder.
TEST(GraphViewModelEndToEndTest, TheSharedModelShowsTheSeededRowsAndCachesBothReplies)
{
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", kDemoSeedPath}));
    engine::test::HttpClient http;
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
    EngineClient::shared().setBaseURL(engine.baseURL());

    GraphViewModel& model = GraphViewModel::shared();
    EXPECT_EQ(model.cacheFolder(), home.configDirectory());
    model.refresh(QDateTime::currentDateTimeUtc());
    model.loadCoChannels(false);
    // An applied reply sets the request number, which rows read from a cache would not, so this
    // waits for the engine's answer.
    ASSERT_TRUE(waitUntil([&] { return model.successfulRelationshipsRequest() && model.hasLoadedCoChannels(); }))
        << "rows: " << model.successfulRelationshipsRequest().has_value() << ", co-channels "
        << model.isLoadingCoChannels();

    // Every seeded row is within tier 5 and shown by default.
    QFile file(kDemoSeedPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList seeded;
    for (const QJsonValue& row : QJsonDocument::fromJson(file.readAll())["accounts"][0]["relationships"].toArray()) {
        // The key has to match Relationship::id(): peer "p1" on channel "sms" becomes "p1|sms".
        if (!row["is_noise"].toBool() && !row["user_hidden"].toBool())
            seeded << row["peer_id"].toString() + u'|' + row["channel"].toString();
    }
    QStringList shown;
    for (const Relationship& r : model.relationships())
        shown << r.id();
    ASSERT_FALSE(seeded.isEmpty());
    // Sorting both lists leaves display order out of the comparison.
    shown.sort();
    seeded.sort();
    EXPECT_EQ(shown, seeded) << shown.size() << " shown, " << seeded.size() << " seeded";
    EXPECT_FALSE(model.coChannelNeighbors().isEmpty());

    // Saves run on the cache queue, so this empty synchronous task returns only after those queued
    // earlier; without it the files could be read too soon.
    GraphCache::queue().postSync([] {});
    EXPECT_EQ(GraphCache::load<Relationship>(GraphCache::relationshipsFile()), model.relationships());
    const auto edges = GraphCache::load<CoChannelEdge>(GraphCache::coChannelsFile());
    ASSERT_TRUE(edges.has_value());
    // The file holds flat edges, so they are folded first: {a, b, 3} lists b under a and a under
    // b.
    EXPECT_EQ(GraphViewModel::neighborMap(*edges), model.coChannelNeighbors());
    EXPECT_EQ(GraphCache::relationshipsFile(), home.configDirectory() + "/graph_relationships.cache.json");
}

} // namespace
} // namespace orvane
