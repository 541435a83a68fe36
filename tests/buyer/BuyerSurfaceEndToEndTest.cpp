#include "BuildPaths.h"
#include "buyer/BuyerBuyButton.h"
#include "buyer/BuyerChatColumn.h"
#include "buyer/BuyerDetailSections.h"
#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerLeadCard.h"
#include "buyer/BuyerProductView.h"
#include "buyer/BuyerSurfaceModel.h"
#include "buyer/BuyerSurfaceView.h"
#include "buyer/BuyerWindowController.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePrepareTracker.h"
#include "config/Analytics.h"
#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "platform/gui/ActivationPolicy.h"

#include "FakeAnalyticsClient.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "engine/Suggestion.h"
#include "standins/engine/EngineTestKit.h"

#include <QLabel>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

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
        ASSERT_TRUE(engine.start(
            {"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", engine::test::demoSeedPath()}));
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
    ASSERT_TRUE(
        waitUntil([&] { return model.details().contains(kOatMilk) && model.histories().contains(kOatMilk); }, 30s));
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

// The buyer window as a new user meets it: the demo request opened through the window controller, on the real
// engine, its views driven by clicks and keys.
TEST_F(BuyerSurfaceEndToEnd, ANewUserWorksThroughTheDemoRequestInTheWindow)
{
    FakeAnalyticsClient::Installed analytics;
    AnalyticsSetup::shared().configure(AppConfiguration(
        {{QString::fromLatin1(kAnalyticsKeyInfoKey), QStringLiteral("phc_test")}}, QProcessEnvironment(), home.path()));
    analytics.fake->setConfigured(true);
    analytics.fake->clear();

    BuyerWindowController::Deps deps;
    deps.modelDeps = [this] {
        BuyerSurfaceModel::Deps model = liveDeps();
        model.makeBlock = [this](const Suggestion& suggestion) {
            PurchaseBlockModel::Dependencies block = PurchaseBlockModel::Dependencies::live();
            block.client = client.get();
            block.prepareTracker = &tracker;
            block.scheduler = scheduler;
            return std::make_unique<PurchaseBlockModel>(suggestion, block);
        };
        return model;
    };
    deps.mainScreenVisibleArea = [] { return std::optional<QRect>(QRect(0, 0, 1440, 900)); };
    deps.capture = [](const QString& event, const AnalyticsProperties& properties) {
        captureAnalyticsEvent(event, properties);
    };
    deps.promptPurchaseSearch = [](const QString&, const QString&, int) {};
    deps.policy = &ActivationPolicy::shared();
    auto controller = std::make_shared<BuyerWindowController>(deps);
    // The key router asks the shared controller for the model shown.
    BuyerWindowController::setShared(controller);
    struct Unshare {
        ~Unshare() { BuyerWindowController::setShared(nullptr); }
    } unshare;

    Suggestion suggestion;
    suggestion.id = QStringLiteral("ask-demo-002");
    controller->open(suggestion, QStringLiteral("Replacement charger for Dev's laptop"), QStringLiteral("ask"));
    QWidget* window = controller->window();
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<BuyerSurfaceView*>();
    ASSERT_NE(view, nullptr);
    BuyerSurfaceModel& model = *controller->model();

    // The for-you screen with the lead pick, while two more picks are still being looked for.
    BuyerForYouView* forYou = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            forYou = qobject_cast<BuyerForYouView*>(view->screenView());
            return forYou && forYou->leadCard();
        },
        30s));
    EXPECT_EQ(forYou->leadCard()->pick().id(), "cand-charger-voltra-65");
    for (int poll = 0; poll < 8 && model.picks().size() < 3; ++poll) {
        scheduler->advance(2s);
        waitUntil([&] { return model.picks().size() == 3; }, 1s);
    }
    ASSERT_EQ(pickIDs(model.picks()),
              (QStringList{"cand-charger-voltra-65", "cand-charger-brightcell-65", "cand-charger-kestrel-61"}));

    // Its product page, then the next pick's with the right arrow key.
    ASSERT_TRUE(waitUntil([&] { return forYou && forYou->leadCard(); }, 10s));
    forYou->leadCard()->photoColumn()->click();
    view->settleTransitions();
    auto* page = qobject_cast<BuyerProductView*>(view->screenView());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pick().id(), "cand-charger-voltra-65");
    QTest::keyClick(window, Qt::Key_Right);
    view->settleTransitions();
    EXPECT_EQ(model.selectedPickID(), "cand-charger-brightcell-65");
    page = qobject_cast<BuyerProductView*>(view->screenView());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pick().id(), "cand-charger-brightcell-65");

    // The first read of the page is still being put together: the waiting line, then the sections once the
    // refetch brings the whole page.
    const CommerceBuyerPick brightcell = page->pick();
    ASSERT_TRUE(waitUntil([&] { return model.details().contains(brightcell.id()); }, 30s));
    QApplication::processEvents();
    EXPECT_TRUE(model.detailPending(brightcell));
    EXPECT_TRUE(page->detailSections()->waitingLine()->isVisibleTo(page));
    scheduler->advance(15s);
    ASSERT_TRUE(waitUntil([&] { return !model.detailPending(brightcell); }, 30s));
    QApplication::processEvents();
    EXPECT_FALSE(page->detailSections()->waitingLine()->isVisibleTo(page));
    EXPECT_FALSE(page->detailSections()->sectionIDs().isEmpty());

    // The buy sheet from the action bar, closed with Escape.
    ASSERT_NE(page->actionBar(), nullptr);
    auto* buy = page->actionBar()->findChild<BuyerBuyButton*>();
    ASSERT_NE(buy, nullptr);
    buy->click();
    view->settleTransitions();
    EXPECT_EQ(model.buySheetPickID(), brightcell.id());
    EXPECT_NE(view->buySheet(), nullptr);
    QTest::keyClick(window, Qt::Key_Escape);
    view->settleTransitions();
    EXPECT_EQ(model.buySheetPickID(), std::nullopt);
    EXPECT_EQ(view->buySheet(), nullptr);

    // "cheaper" in the chat re-ranks the picks.
    ASSERT_TRUE(view->chatShown());
    BuyerComposerEdit* composer = view->chatColumn()->editor();
    QTest::keyClicks(composer, QStringLiteral("cheaper"));
    QTest::keyClick(composer, Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return !model.isSending() && model.chat().last().role == BuyerSurfaceModel::ChatMessage::Role::agent; },
        30s));
    EXPECT_EQ(pickIDs(model.picks()),
              (QStringList{"cand-charger-brightcell-65", "cand-charger-voltra-65", "cand-charger-kestrel-61"}));

    // Closing the window ends the purchase the buy sheet started: one closing event leaves the machine.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<AnalyticsEvent> closed = analytics.fake->events(QStringLiteral("commerce_sheet_closed"));
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.first().properties.value(QStringLiteral("card_id")).toString(), "ask-demo-002");
    EXPECT_EQ(closed.first().properties.value(QStringLiteral("source")).toString(), "buyer");
}

} // namespace
} // namespace orvane
