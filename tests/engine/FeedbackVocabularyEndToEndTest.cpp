/*
 * Starts an engine process on a seed with cut-down feedback vocabularies and checks that a store
 * fed by a signed-in client shrinks its menus to match. Data goes from the seed file through the
 * engine's route and the client into the store. The client has to be connected before the store
 * loads, because the fetch runs through it.
 */
#include "engine/EngineClient.h"
#include "flags/FeedbackVocabularyStore.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The demo seed with a narrowed vocabulary, written into `dir`.
QString narrowedSeed(const QTemporaryDir& dir)
{
    QFile demo(engine::test::demoSeedPath());
    EXPECT_TRUE(demo.open(QIODevice::ReadOnly));
    QJsonObject seed = QJsonDocument::fromJson(demo.readAll()).object();
    // insert replaces an entry the demo seed may already have under this key. Only these two
    // vocabularies are given, and the test expects no summary flags and no note limit from them.
    seed.insert("feedback_vocabularies", QJsonObject{{"commerce_fact", QJsonArray{"stale"}},
                                                     {"person_tier", QJsonArray{"dont_know_them", "too_close"}}});
    const QString path = dir.filePath("seed.json");
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(seed).toJson());
    return path;
}

TEST(FeedbackVocabularyEndToEnd, ANarrowedSeedNarrowsTheMenusAfterOneLoad)
{
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    ASSERT_TRUE(
        engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", narrowedSeed(data)}));
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));

    EXPECT_EQ(http.send("GET", engine.url("/api/v1/feedback/vocabularies")).status, 401);

    auto clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
    EngineClientEnvironment env = engine::test::isolatedEnvironment([&home] { return home.defaults(); });
    env.clock = clock;
    env.scheduler = std::make_shared<FakeScheduler>(clock);
    EngineClient client(engine.baseURL(), false, false, env);
    ASSERT_TRUE(engine::test::connectToEngine(client, engine));

    int requests = 0;
    const FeedbackVocabularyStore::Fetch live = FeedbackVocabularyStore::fetchThrough(client);
    FeedbackVocabularyStore store([&](FeedbackVocabularyStore::Completion done) {
        ++requests;
        live(std::move(done));
    });
    store.loadIfNeeded();
    // The first fetch may still be out here. The count of 1 at the end shows that neither this
    // call nor the one after the load sends another.
    store.loadIfNeeded();
    // Until the answer lands the store offers each TierFlagReason, so a changed size is the sign
    // that the load took effect.
    ASSERT_TRUE(waitUntil([&] { return store.tierReasons().size() != allCases<TierFlagReason>().size(); }, 30s));
    // The seed lists dont_know_them before too_close, yet tooClose comes first and unspecified is
    // added: the seed picks the members, not their order.
    EXPECT_EQ(store.tierReasons(), (QList<TierFlagReason>{TierFlagReason::tooClose, TierFlagReason::dontKnowThem,
                                                          TierFlagReason::unspecified}));
    EXPECT_EQ(store.factReasons(), (QList<FactFlagReason>{FactFlagReason::stale, FactFlagReason::unspecified}));
    EXPECT_FALSE(store.summaryFlagsOffered());
    EXPECT_EQ(store.noteLimit(), std::nullopt);
    store.loadIfNeeded();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(store.loaded());
}

} // namespace
} // namespace orvane
