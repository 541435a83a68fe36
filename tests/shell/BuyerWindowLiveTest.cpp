/*
 * Runs the shell's purchase search through to the real buyer window. The fixture starts an engine
 * on a temporary database, signs the demo account in and points the shared client at that engine
 * before it makes the delegate. The test asks for a search, answers the recorded jot by hand with
 * one card, then follows the query from the controller's window into its model. Controller, client
 * and activation policy are shared by the process, so the window must be closed after the test.
 */
#include "BuildPaths.h"
#include "LaunchTestSupport.h"
#include "buyer/BuyerSurfaceView.h"
#include "buyer/BuyerWindowController.h"
#include "engine/EngineClient.h"

#include "DemoSeed.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The purchase search of the shell with no window fakes installed, against the real engine with the demo account.
class BuyerWindowLive : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the delegate goes before the shell that made it,
    // and the engine before the folder holding its database.
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    TracedShell shell;
    std::unique_ptr<AppDelegate> delegate;

    void SetUp() override
    {
        ASSERT_TRUE(
            engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", kDemoSeedPath}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        EngineClient::shared().setBaseURL(engine.baseURL());
        delegate = shell.makeDelegate();
    }

    void TearDown() override
    {
        // There is no window if the test stopped before the card was answered.
        if (QWidget* window = BuyerWindowController::shared()->window())
            window->close();
        // Closing can leave deferred deletes queued, and no event loop runs between tests to carry
        // them out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(BuyerWindowLive, APurchaseSearchWithOneCardOpensTheRealBuyerWindow)
{
    delegate->promptPurchaseSearch(QStringLiteral("oat milk"), QStringLiteral("toolbar"), 0);
    ASSERT_EQ(shell.jots.size(), 1);
    RackCard card;
    card.suggestionId = QStringLiteral("buy-demo-002");
    card.text = QStringLiteral("Oat milk");
    card.productQuery = QStringLiteral("oat milk barista edition");
    // The traced shell only records the jot, so the test plays the answer itself.
    shell.jots.first().completion(QList<RackCard>{card});

    const std::shared_ptr<BuyerWindowController> controller = BuyerWindowController::shared();
    QWidget* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "orvane.buyer");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicy::Policy::regular);
    BuyerSurfaceModel* model = controller->model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->query(), "oat milk");
    ASSERT_NE(window->findChild<BuyerSurfaceView*>(), nullptr);
    EXPECT_EQ(window->findChild<BuyerSurfaceView*>()->model(), model);

    // The model is live: the engine's picks for the seeded request come in.
    ASSERT_TRUE(waitUntil([&] { return model->phase().kind != BuyerSurfaceModel::Phase::Kind::loading; }, 30s));
    EXPECT_EQ(model->phase(), BuyerSurfaceModel::Phase::ready());
    ASSERT_FALSE(model->picks().isEmpty());
    EXPECT_EQ(model->picks().first().id(), "cand-oatly-barista");
}

} // namespace
} // namespace orvane
