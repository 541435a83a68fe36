#include "BuildPaths.h"
#include "buyer/BuyerSurfaceModel.h"
#include "commerce/CommercePrepareTracker.h"
#include "engine/EngineClient.h"

#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

const QString kOatMilk = QStringLiteral("cand-oatly-barista");

// The live model against the real engine with the demo seed, on the app's client and a tracker of its own; only its
// time is a test's.
class BuyerSurfaceEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::unique_ptr<EngineClient> client;
    CommercePrepareTracker tracker;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();

    void SetUp() override
    {
        ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                                  engine::test::demoSeedPath()}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("demo@nembry.test")));
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false,
                                                engine::test::isolatedEnvironment([this] { return home.defaults(); }));
        RequestPipelineSettings settings = client->pipelineSettings();
        settings.refresh.signInServiceURL = engine.baseURL();
        settings.refresh.anonKey = QStringLiteral("anon");
        client->setPipelineSettings(settings);
        client->setPrepareTracker(&tracker);
    }

    // The live model's dependencies on this test's client, tracker and time.
    BuyerSurfaceModel::Deps liveDeps()
    {
        BuyerSurfaceModel::Deps deps = BuyerSurfaceModel::Deps::live();
        deps.client = client.get();
        deps.tracker = &tracker;
        deps.scheduler = scheduler;
        return deps;
    }
};

TEST_F(BuyerSurfaceEndToEnd, TheSeededRequestGetsItsPicksDetailsAndHistoryAndWaitsOutThePendingPage)
{
    const BuyerSurfaceModel::Deps deps = liveDeps();
    Suggestion suggestion;
    suggestion.id = QStringLiteral("buy-demo-002");
    BuyerSurfaceModel model(QStringLiteral("oat milk barista edition"), suggestion, deps);

    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.phase().kind != BuyerSurfaceModel::Phase::Kind::loading; }, 30s));
    ASSERT_EQ(model.phase(), BuyerSurfaceModel::Phase::ready());
    ASSERT_EQ(model.picks().size(), 1);
    EXPECT_EQ(model.picks().first().id(), kOatMilk);
    EXPECT_EQ(model.chat().last().text, "One fits.");
    EXPECT_EQ(model.chat().last().change, "Showing 1 pick");
    EXPECT_FALSE(model.prepareInFlight());

    // The page is still being put together on its first read; the history is found under the prepared key.
    ASSERT_TRUE(waitUntil([&] { return model.details().contains(kOatMilk) && model.histories().contains(kOatMilk); },
                          30s));
    EXPECT_TRUE(model.detailPending(model.picks().first()));
    EXPECT_EQ(model.refetching(), QSet<QString>{kOatMilk});
    EXPECT_EQ(model.histories().value(kOatMilk).points->size(), 2);
    EXPECT_TRUE(model.loadingDetails().isEmpty());
    EXPECT_TRUE(model.loadingHistories().isEmpty());

    scheduler->advance(15s);
    ASSERT_TRUE(waitUntil([&] { return model.refetching().isEmpty(); }, 30s));
    EXPECT_FALSE(model.detailPending(model.picks().first()));
    EXPECT_EQ(model.details().value(kOatMilk).about,
              "Oat drink made to steam and foam like milk, in a shelf-stable carton.");
    model.stop();
}

TEST_F(BuyerSurfaceEndToEnd, AChatTurnReRanksTheSeededPicksAndASetAsideComesBack)
{
    const BuyerSurfaceModel::Deps deps = liveDeps();
    Suggestion suggestion;
    suggestion.id = QStringLiteral("buy-demo-001");
    BuyerSurfaceModel model(QStringLiteral("coffee filters"), suggestion, deps);
    int reprepared = 0;
    QStringList reranked;
    // Called as the rerank is applied, before its quiet prepare goes out.
    model.onReprepare = [&](const QString&) {
        ++reprepared;
        reranked = pickIDs(model.picks());
    };
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.phase().kind != BuyerSurfaceModel::Phase::Kind::loading; }, 30s));
    ASSERT_EQ(model.phase(), BuyerSurfaceModel::Phase::ready());
    ASSERT_EQ(pickIDs(model.picks()), (QStringList{"cand-filters-melitta", "cand-filters-bunn"}));

    model.send(QStringLiteral("cheaper"));
    ASSERT_TRUE(model.isSending());
    ASSERT_TRUE(waitUntil([&] { return !model.isSending(); }, 30s));
    EXPECT_EQ(reranked, (QStringList{"cand-filters-bunn", "cand-filters-melitta"}));
    EXPECT_EQ(model.budgetMax(), 6.0);
    // The seeded rerank widens the search and prepares again, quietly.
    EXPECT_EQ(reprepared, 1);
    EXPECT_EQ(model.chat().last().role, BuyerSurfaceModel::ChatMessage::Role::agent);
    // Its reply may land at any moment; the set-aside starts once it has.
    ASSERT_TRUE(waitUntil([&] { return !model.prepareInFlight(); }, 30s));
    const QStringList shown = pickIDs(model.picks());
    ASSERT_EQ(shown.size(), 2);

    // The agent answers the set-aside without re-ranking: the pick comes back.
    model.notThis(model.picks().first(), NotThisReason::skip);
    EXPECT_EQ(pickIDs(model.picks()), shown.mid(1));
    ASSERT_TRUE(waitUntil([&] { return !model.isSending(); }, 30s));
    EXPECT_EQ(pickIDs(model.picks()), shown);
    EXPECT_FALSE(model.setAside());
    model.stop();
}

} // namespace
} // namespace orvane
