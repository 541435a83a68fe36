/*
 * Exercises the life of the buyer window: how it is sized and placed, when a new request takes it
 * over or opens beside it, and what closing it or finding nothing leads to. A test calls open on
 * the controller, moves the model forward by answering its network calls in order (intent,
 * executor status, prepare), then checks the controller's pointers, the recorded events and
 * prompts, and the fake purchase sheet. Closed or replaced objects are deleted later through the
 * event loop, so a test calls drainDeletes before it expects a QPointer to be null.
 */
#include "BuyerWindowFixture.h"

#include "buyer/BuyerPurchase.h"
#include "checkout/PurchaseBlockModel.h"
#include "uikit/OVPalette.h"

#include "FakeAlertPresenter.h"

#include "commerce/CommercePrepareResponse.h"
#include "shell/AppDelegate.h"

namespace orvane {
namespace {

using namespace testing;

// TEST_F needs a fixture class with the suite's name; the state and helpers are inherited from the
// shared fixture.
class BuyerWindowControllerTest : public BuyerWindowFixture {};

TEST_F(BuyerWindowControllerTest, TheWindowOpensSizedToTheScreenNamedTitledAndCentred)
{
    struct Row {
        const char* name;
        // Empty stands for no screen being available, which has its own size and position in the
        // last row.
        std::optional<QRect> screen;
        QSize size;
        QPoint position;
    };
    // A fitting window is centred in the visible area, counting that area's own origin. On the
    // large screen x is (1920 - 1240) / 2 = 340, and y is 32 + (1048 - 760) / 2 = 176, so the 32
    // pixels above the area count. At 1000 × 700 the size is 40 less each way, which leaves the 20
    // pixel margins.
    const Row rows[] = {
        {"1000 × 700", QRect(0, 0, 1000, 700), {960, 660}, {20, 20}},
        // Larger than the screen at its smallest: its title bar stays on the screen.
        {"800 × 500", QRect(0, 0, 800, 500), {900, 600}, {0, 0}},
        {"large, below a panel", QRect(0, 32, 1920, 1048), {1240, 760}, {340, 176}},
        {"no screen", std::nullopt, {1200, 720}, {20, 20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The controller's dependencies read this member through a lambda, so the new value takes
        // effect at the next open without building another controller.
        screen = row.screen;
        // Back to accessory before each row; otherwise the regular policy left by the row before
        // would satisfy the check below even if open never set it.
        ActivationPolicy::shared().set(ActivationPolicy::Policy::accessory);
        // The policy object is shared by the process and its count keeps growing, so the row
        // compares against the count taken just before open.
        const int activations = ActivationPolicy::shared().activationCount();
        controller->open(suggestionS1(), QStringLiteral("gooseneck kettle"), QStringLiteral("ask"));

        QWidget* window = controller->window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->objectName(), "orvane.buyer");
        EXPECT_EQ(window->windowTitle(), "Buy");
        EXPECT_EQ(window->size(), row.size);
        EXPECT_EQ(window->minimumSize(), QSize(900, 600));
        EXPECT_EQ(window->pos(), row.position);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->palette().color(QPalette::Window), OVPalette::paper().color());
        EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicy::Policy::regular);
        EXPECT_EQ(ActivationPolicy::shared().activationCount(), activations + 1);
        ASSERT_NE(view(), nullptr);
        EXPECT_EQ(view()->model(), controller->model());
        // The next row needs a window of its own: an idle window still open would be reused, and
        // its size and place would not be worked out from nothing.
        window->close();
        drainDeletes();
    }
}

TEST_F(BuyerWindowControllerTest, ASecondRequestReusesTheWindowAfterStoppingTheFirstModel)
{
    openReady(QStringLiteral("rack"));
    // Gives the first model an open purchase, so that stopping it has something to close and an
    // event to record.
    shown().openBuySheet(kettle(kHearth));
    // A QPointer turns null when its object is deleted, which lets the test tell a model that is
    // merely replaced from one that is gone.
    QPointer<BuyerSurfaceModel> first = controller->model();
    QPointer<QWidget> window = controller->window();
    QPointer<BuyerSurfaceView> firstView = view();
    // Drops the events of the first opening, so the list checked below holds just what the second
    // request caused.
    captured.clear();

    controller->open(suggestionS1(), QStringLiteral("pour-over kettle"), QStringLiteral("ask"));

    EXPECT_EQ(controller->window(), window.data());
    // The first model is still alive here, its deletion being deferred, so the two addresses can't
    // be equal by reuse of memory.
    EXPECT_NE(controller->model(), first.data());
    EXPECT_EQ(controller->model()->query(), "pour-over kettle");
    // The first model's purchase closed before the second request was opened.
    EXPECT_EQ(eventNames(), (QStringList{"commerce_sheet_closed", "commerce_buyer_opened"}));
    // The first request came from "rack", so "ask" shows that the event carries the second
    // request's source.
    EXPECT_EQ(captured.last().properties, (AnalyticsProperties{{"source", "ask"}}));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->purchases().isEmpty());
    // The first model's intent call was already answered in openReady, so the one still pending
    // belongs to the second model.
    EXPECT_EQ(net->pending("POST", kIntentPath), 1) << "the second model started";

    drainDeletes();
    EXPECT_FALSE(first) << "the first model is released";
    EXPECT_FALSE(firstView);
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->model(), controller->model());
    EXPECT_TRUE(window);
}

// The user waits for Link in the window when the next request comes: that window stays as it is, and the request
// opens in a window of its own beside it.
TEST_F(BuyerWindowControllerTest, AWindowWhereTheUserIsMidPurchaseStaysAndTheNextRequestOpensBesideIt)
{
    openReady();
    shown().openBuySheet(kettle(kHearth));
    QPointer<BuyerSurfaceModel> first = controller->model();
    QPointer<QWidget> firstWindow = controller->window();
    ASSERT_EQ(first->purchases().size(), 1);
    // This flag on the purchase's block is what puts the user mid-purchase; an idle window would
    // be taken over, as in the test above.
    first->purchases().first()->block().setIsAwaitingLinkApproval(true);
    const QPoint at = firstWindow->pos();

    controller->open(suggestionS1(), QStringLiteral("pour-over kettle"), QStringLiteral("spotlight"));
    // Runs any deletion the second request might have asked for, so the pointers checked next
    // would be null if the first window had been given up.
    drainDeletes();

    ASSERT_TRUE(first);
    ASSERT_TRUE(firstWindow);
    EXPECT_TRUE(firstWindow->isVisible());
    EXPECT_EQ(firstWindow->pos(), at);
    EXPECT_EQ(firstWindow->findChild<BuyerSurfaceView*>()->model(), first.data());
    EXPECT_EQ(first->query(), "gooseneck kettle");
    ASSERT_EQ(first->purchases().size(), 1);
    EXPECT_TRUE(first->purchases().first()->block().isAwaitingLinkApproval());
    EXPECT_EQ(controller->windowsAside(), QList<QWidget*>{firstWindow.data()});
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_NE(controller->window(), firstWindow.data());
    EXPECT_EQ(controller->model()->query(), "pour-over kettle");
    // The new window is shifted 48 pixels right and down from the one it opens beside, so it
    // doesn't cover it exactly.
    EXPECT_EQ(controller->window()->pos(), at + QPoint(48, 48));

    // Set aside, it still answers for itself: a new ask from its chat closes it, and only it.
    first->onNewAsk(QStringLiteral("a teapot"));
    drainDeletes();
    EXPECT_FALSE(firstWindow);
    EXPECT_FALSE(first);
    EXPECT_TRUE(controller->windowsAside().isEmpty());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(prompts, (QList<Prompt>{{"a teapot", "buyer_chat", 0}}));
}

// A chat under way, or a pick chosen, is a window in use: a buy link opens beside it and never replaces it.
TEST_F(BuyerWindowControllerTest, AWindowInUseStaysAndABuyLinkOpensBesideIt)
{
    openReady();
    QPointer<BuyerSurfaceModel> chatting = controller->model();
    QPointer<QWidget> chatWindow = controller->window();
    // One message sent is enough to count as a chat under way; no purchase is opened here.
    chatting->send(QStringLiteral("cheaper"));

    controller->open(suggestionS1(), QStringLiteral("pour-over kettle"), QStringLiteral("spotlight"));
    drainDeletes();
    QPointer<BuyerSurfaceModel> choosing = controller->model();
    QPointer<QWidget> choiceWindow = controller->window();
    ASSERT_TRUE(chatting);
    ASSERT_TRUE(chatWindow);
    EXPECT_NE(choiceWindow.data(), chatWindow.data());
    // Choosing a pick marks the second window as in use too, without opening its buy sheet.
    choosing->open(kettle(kElectra));

    controller->open(suggestionS1(), QStringLiteral("milk frother"), QStringLiteral("spotlight"));
    drainDeletes();
    ASSERT_TRUE(choosing);
    ASSERT_TRUE(choiceWindow);
    // The windows set aside are listed in the order they were left: the chat first, then the
    // choice.
    EXPECT_EQ(controller->windowsAside(), (QList<QWidget*>{chatWindow.data(), choiceWindow.data()}));
    EXPECT_EQ(chatWindow->findChild<BuyerSurfaceView*>()->model(), chatting.data());
    EXPECT_EQ(choiceWindow->findChild<BuyerSurfaceView*>()->model(), choosing.data());
    EXPECT_TRUE(chatWindow->isVisible());
    EXPECT_TRUE(choiceWindow->isVisible());
    // Looks for the sent line anywhere in the chat, so other messages around it don't matter.
    EXPECT_TRUE(std::ranges::any_of(chatting->chat(), [](const BuyerSurfaceModel::ChatMessage& line) {
        return line.text == "cheaper";
    })) << "its chat kept";
    EXPECT_EQ(controller->model()->query(), "milk frother");
}

TEST_F(BuyerWindowControllerTest, ClosingStopsTheModelAndTheNextRequestGetsANewWindow)
{
    openReady();
    shown().openBuySheet(kettle(kHearth));
    shown().openBuySheet(kettle(kElectra));
    QPointer<BuyerSurfaceModel> model = controller->model();
    QPointer<QWidget> window = controller->window();
    captured.clear();

    window->close();

    // One event for each of the two sheets opened above: closing the window closes all its
    // purchases, not just the latest.
    EXPECT_EQ(events("commerce_sheet_closed").size(), 2);
    // The controller lets go of the window and model at once, before the deferred deletions run,
    // so a request arriving in between can't land in a closing window.
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(controller->model(), nullptr);
    drainDeletes();
    EXPECT_FALSE(model);
    EXPECT_FALSE(window);

    controller->open(suggestionS1(), QStringLiteral("gooseneck kettle"), QStringLiteral("ask"));
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(events("commerce_buyer_opened").size(), 1);
}

TEST_F(BuyerWindowControllerTest, NothingFoundHandsTheRequestToThePurchaseSheet)
{
    controller->open(suggestionS1(), QStringLiteral("gooseneck kettle"), QStringLiteral("rack"));
    // Leaves the prepare call waiting, so the empty reply below is the one that decides what
    // happens.
    reachShownPrepare();
    const CommercePrepareResponse reply = emptyPrepareReply();
    ASSERT_TRUE(net->answer("POST", kPreparePath, 200, reply.encode()));
    FakePipeline::settle();

    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(controller->model(), nullptr);
    ASSERT_EQ(sheet.fake->shown.size(), 1);
    const FakeCommercePurchaseSheet::Shown& shownSheet = sheet.fake->shown.first();
    EXPECT_EQ(shownSheet.suggestion.id, "s1");
    EXPECT_EQ(shownSheet.source, "rack");
    // The intent and the prepare reply travel with the request, the reply compared in its encoded
    // form, so the sheet is handed the result already fetched.
    ASSERT_TRUE(shownSheet.prepared);
    EXPECT_EQ(shownSheet.prepared->first.id, "i1");
    EXPECT_EQ(shownSheet.prepared->second.encode(), reply.encode());
    EXPECT_FALSE(shownSheet.candidateID);
    EXPECT_FALSE(shownSheet.reselect);
    // Handing the request over doesn't record a second opening.
    EXPECT_EQ(events("commerce_buyer_opened").size(), 1);
}

TEST_F(BuyerWindowControllerTest, ANewAskClosesTheWindowAndStartsAPurchaseSearchFromTheChat)
{
    controller->open(suggestionS1(), QStringLiteral("gooseneck kettle"), QStringLiteral("ask"));
    shown().onNewAsk(QStringLiteral("a cast iron teapot"));

    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(prompts, (QList<Prompt>{{"a cast iron teapot", "buyer_chat", 0}}));
}

TEST_F(BuyerWindowControllerTest, ANewAskWithoutAnApplicationDelegateOnlyClosesTheWindow)
{
    // The live search prompt is used below, and this case depends on there being no delegate for
    // it to reach.
    ASSERT_EQ(AppDelegate::shared(), nullptr);
    FakeAlertPresenter::Installed alerts;
    BuyerWindowController::Deps deps = controllerDeps();
    // Swaps the fixture's recording fake for the real function; the other dependencies stay fake.
    deps.promptPurchaseSearch = BuyerWindowController::Deps::live().promptPurchaseSearch;
    controller = std::make_unique<BuyerWindowController>(deps);
    controller->open(suggestionS1(), QStringLiteral("gooseneck kettle"), QStringLiteral("ask"));

    shown().onNewAsk(QStringLiteral("a cast iron teapot"));

    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
}

TEST_F(BuyerWindowControllerTest, PreparingAgainClosesTheSheetOfTheSameIntent)
{
    controller->open(suggestionS1(), QStringLiteral("gooseneck kettle"), QStringLiteral("ask"));
    shown().onReprepare(QStringLiteral("i1"));

    // The sheet is closed by intent id, the one passed to onReprepare.
    EXPECT_EQ(sheet.fake->closed, QStringList{"i1"});
    EXPECT_NE(controller->window(), nullptr) << "the buyer window stays";
}

TEST_F(BuyerWindowControllerTest, TheFirstModelsCallbacksAndLateRepliesChangeNothingOnceAnotherIsShown)
{
    controller->open(suggestionS1(), QStringLiteral("gooseneck kettle"), QStringLiteral("ask"));
    reachShownPrepare();
    BuyerSurfaceModel* first = controller->model();
    // Copies of the callbacks, since the first model may be stopped and deleted after the next
    // open; calling them later stands for a call that was already on its way.
    const auto onNoPicks = first->onNoPicks;
    const auto onNewAsk = first->onNewAsk;
    const auto onReprepare = first->onReprepare;

    controller->open(suggestionS1(), QStringLiteral("pour-over kettle"), QStringLiteral("ask"));
    BuyerSurfaceModel* second = controller->model();
    QWidget* window = controller->window();

    // The first model's prepare reply comes in late, saying nothing was found.
    ASSERT_TRUE(net->answer("POST", kPreparePath, 200, emptyPrepareReply().encode()));
    FakePipeline::settle();
    // Calls the copies directly as well, so the check doesn't depend on whether the stopped model
    // still handles its reply.
    onNoPicks(prepareFixture(QStringLiteral("pending")).intent, emptyPrepareReply());
    onNewAsk(QStringLiteral("a teapot"));
    onReprepare(QStringLiteral("i1"));

    EXPECT_EQ(controller->window(), window);
    EXPECT_EQ(controller->model(), second);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(sheet.fake->shown.isEmpty());
    EXPECT_TRUE(sheet.fake->closed.isEmpty());
    EXPECT_TRUE(prompts.isEmpty());
    // The second model's own intent call is still unanswered, so any other phase would mean the
    // first model's reply had leaked into it.
    EXPECT_EQ(second->phase(), BuyerSurfaceModel::Phase::loading());
}

} // namespace
} // namespace orvane
