/*
 * Drives the reorder window through its controller, model and view, with fakes standing in for
 * network, analytics, alerts, opened links and the commerce sheet. Window tests show a card, push
 * state straight into the model's sheet, call refresh() so the view reads it again, then press
 * buttons or keys and check what the fakes recorded. The activation policy is state shared by the
 * whole process, so the fixture saves it, starts from accessory and puts it back after the window
 * has closed. The routing test builds models without a window and calls the view's static actions,
 * and the last test enters through the notification handler.
 */
#include "purchases/RestockNotificationHandler.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/MomentPurchaseSheetController.h"
#include "sheets/MomentPurchaseSheetModel.h"
#include "sheets/MomentPurchaseSheetView.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVParagraph.h"

#include "FakeAlertPresenter.h"
#include "FakeCommercePurchaseSheet.h"
#include "ReorderFixture.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"

#include <QApplication>
#include <QTest>
#include <QTimeZone>

namespace orvane::testing {
namespace {

using Policy = ActivationPolicy::Policy;

// One analytics event cut down to the fields the tests compare. The defaulted equality lets a
// whole QList be checked at once, so a missing, extra or reordered event fails the same assertion.
struct Sent {
    QString name;
    QString cardID;
    QString kind;
    bool operator==(const Sent&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Sent. It makes a failed list comparison print readable text instead of raw bytes.
void PrintTo(const Sent& s, std::ostream* os)
{
    *os << s.name.toStdString() << ' ' << s.cardID.toStdString() << ' ' << s.kind.toStdString();
}

class ReorderWindow : public ReorderFixture {
protected:
    // Installed for as long as the fixture lives, so a hand-off is recorded in
    // commerce.fake->shown, where tests read its arguments.
    FakeCommercePurchaseSheet::Installed commerce;
    std::shared_ptr<MomentPurchaseSheetController> controller;
    // Read while the fixture is constructed, which is before SetUp() changes the shared policy.
    // Moving this read after that change would make TearDown() restore accessory instead of the
    // real earlier value.
    Policy policyBefore = ActivationPolicy::shared().current();

    void SetUp() override
    {
        ReorderFixture::SetUp();
        // Starting from accessory makes both transitions visible: show() must move to regular, and
        // a close must come back to accessory.
        ActivationPolicy::shared().set(Policy::accessory);
        MomentPurchaseSheetController::Dependencies deps;
        // The factory captures the fixture, so the controller must not create models after the
        // fixture is gone; TearDown() resets it first.
        deps.makeModel = [this](const RestockCard& card) {
            return std::make_unique<MomentPurchaseSheetModel>(card, reorderDeps());
        };
        deps.capture = captureAnalyticsEvent;
        controller = std::make_shared<MomentPurchaseSheetController>(deps);
    }

    void TearDown() override
    {
        // Requires a non-null controller, so a test that resets it has to assign another before it
        // ends.
        if (controller->window())
            controller->window()->close();
        controller.reset();
        // No event loop runs between tests, so widgets released with deleteLater() would linger.
        // Flushing them here destroys them before the base fixture is torn down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Has to follow the close, because closing writes the remembered policy itself and would
        // overwrite this value.
        ActivationPolicy::shared().set(policyBefore);
        ReorderFixture::TearDown();
    }

    // The sheet events that left, in order.
    QList<Sent> sent() const
    {
        // Keeps only names with the sheet prefix, so other analytics do not disturb the order. A
        // property that is absent reads as an empty string, which is why opened events are
        // expected with kind "".
        QList<Sent> out;
        for (const AnalyticsEvent& e : analytics.fake->events()) {
            if (e.name.startsWith(QLatin1String("commerce_sheet_")))
                out.append({e.name, e.properties.value("card_id").toString(), e.properties.value("kind").toString()});
        }
        return out;
    }

    // Call only while a window is open: window() becomes null on close and is dereferenced here
    // without a check. A view pointer kept in a local must not be used after the close either.
    MomentPurchaseSheetView* view() const { return controller->window()->findChild<MomentPurchaseSheetView*>(); }
};

TEST_F(ReorderWindow, ShowingRemembersThePolicyOpensTheCardWindowReportsItThenLoads)
{
    std::optional<qsizetype> intentsWhenOpened;
    // Drops anything recorded during set-up, so sent() starts with what show() reports.
    analytics.fake->clear();
    controller->show(restockCard());

    EXPECT_EQ(controller->priorActivationPolicy(), Policy::accessory);
    EXPECT_EQ(ActivationPolicy::shared().current(), Policy::regular);
    MomentPurchaseSheetWindow* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Reorder"));
    EXPECT_EQ(window->width(), 400);
    EXPECT_GE(window->height(), 380);
    EXPECT_EQ(sent(), (QList<Sent>{{"commerce_sheet_opened", "s1", ""}}));
    EXPECT_EQ(analytics.fake->events("commerce_sheet_opened").first().properties.value("source"), "restock");
    // Nothing is waited for between show() and this check, so the intent request must already have
    // been issued when show() returns.
    EXPECT_EQ(net->calls("POST", kIntentPath).size(), 1) << "loading starts once shown";

    // The height has a floor of 380 and the width is fixed: 300 is raised to 400 by 380, while 520
    // is kept as 400 by 520.
    EXPECT_EQ(MomentPurchaseSheetController::windowSize(300), QSize(400, 380));
    EXPECT_EQ(MomentPurchaseSheetController::windowSize(520), QSize(400, 520));
}

TEST_F(ReorderWindow, ASecondCardClosesTheFirstAndEveryCloseRestoresThePolicy)
{
    analytics.fake->clear();
    controller->show(restockCard("s1"));
    // Showing over an open window closes the old one first, so the closed event for s1 must come
    // between the two opened events.
    controller->show(restockCard("s2"));
    EXPECT_EQ(sent(), (QList<Sent>{{"commerce_sheet_opened", "s1", ""},
                                   {"commerce_sheet_closed", "s1", "close"},
                                   {"commerce_sheet_opened", "s2", ""}}));
    // If the second show() remembered the policy the first window had set, it would hold regular
    // and the last close could never return to accessory.
    EXPECT_EQ(controller->priorActivationPolicy(), Policy::accessory) << "the original, not the regular one";
    EXPECT_EQ(ActivationPolicy::shared().current(), Policy::regular);
    EXPECT_EQ(controller->model()->card().suggestionId, QStringLiteral("s2"));

    // Marks only the second card as acted on. The first was closed untouched, so
    // closed_without_action is true for s1 and false for s2.
    controller->model()->sheet().setTookAction(true);
    view()->closeButton()->click();
    EXPECT_EQ(ActivationPolicy::shared().current(), Policy::accessory);
    // The remembered policy is emptied on close, along with window and model, so the next show()
    // records a fresh one.
    EXPECT_EQ(controller->priorActivationPolicy(), std::nullopt);
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(controller->model(), nullptr);
    const auto closed = analytics.fake->events("commerce_sheet_closed");
    ASSERT_EQ(closed.size(), 2);
    EXPECT_EQ(closed[0].properties.value("closed_without_action"), true);
    EXPECT_EQ(closed[1].properties.value("closed_without_action"), false);
    EXPECT_EQ(closed[1].properties.value("source"), "restock");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ReorderWindow, AHandOffClosesAsHandoffThenOpensTheCommerceSheetEvenOnceAllIsGone)
{
    analytics.fake->clear();
    controller->show(restockCard());
    // Copied before the click, because closing the window makes model() null and the callback
    // could no longer be fetched.
    const std::function<void()> handOff = controller->model()->onHandOff();
    view()->editOrderButton()->click();

    EXPECT_EQ(sent().last(), (Sent{"commerce_sheet_closed", "s1", "handoff"}));
    EXPECT_EQ(ActivationPolicy::shared().current(), Policy::accessory);
    ASSERT_EQ(commerce.fake->shown.size(), 1);
    const FakeCommercePurchaseSheet::Shown& shown = commerce.fake->shown.first();
    EXPECT_EQ(shown.suggestion.id, QStringLiteral("s1"));
    EXPECT_EQ(shown.suggestion.context, QStringLiteral("[RESTOCK] Oat milk"));
    EXPECT_EQ(shown.source, QStringLiteral("restock"));
    // The hand-off passes the suggestion and source only: no prepared reply, no chosen candidate
    // and no request to select again.
    EXPECT_FALSE(shown.prepared.has_value());
    EXPECT_FALSE(shown.candidateID.has_value());
    EXPECT_FALSE(shown.reselect);

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // With the deferred deletions flushed and the controller released, the copied callback must
    // still open a second commerce sheet, so it may not depend on either of them.
    controller.reset();
    handOff();
    EXPECT_EQ(commerce.fake->shown.size(), 2);
    // TearDown() dereferences the controller, so a new one is put in place of the one released
    // above.
    controller = std::make_shared<MomentPurchaseSheetController>();
}

TEST_F(ReorderWindow, ANeedsConfirmationReplyHandsOffFromInsideTheModel)
{
    controller->show(restockCard());
    CommercePrepareResponse reply = preparedReply();
    reply.purchaseSheet.needsConfirmation = true;
    // Here the hand-off is set off by the reply inside the model's own call, not by a button, so
    // the window closes in response to the very model it shows.
    controller->model()->sheet().applySelection(intentRecord(), reply, std::nullopt, false);
    // Lets queued work finish before the window and the events are checked.
    FakePipeline::settle();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(commerce.fake->shown.size(), 1);
    EXPECT_EQ(analytics.fake->events("commerce_sheet_closed").last().properties.value("kind"), "handoff");
}

TEST_F(ReorderWindow, EscapeClosesAndReturnPressesTheCheckoutButtonOnlyWhenEnabled)
{
    controller->show(restockCard());
    MomentPurchaseSheetView* v = view();
    EXPECT_EQ(v->checkoutButton()->text(), QStringLiteral("Confirm order"));
    // No prepared reply has been applied yet, so the button already has its title but is disabled
    // and drawn at 0.45 opacity.
    EXPECT_FALSE(v->checkoutButton()->isEnabled());
    EXPECT_DOUBLE_EQ(v->checkoutButton()->currentLook().opacity, 0.45);

    // Awaiting Link: Return opens the approval page.
    CommercePurchaseSheetModel& sheet = controller->model()->sheet();
    sheet.setIsAwaitingLinkApproval(true);
    sheet.setLinkApprovalURL(QUrl(QStringLiteral("https://link.test/approve/1")));
    // State was set directly on the sheet, so the view is told to read it again before the key is
    // sent.
    v->refresh();
    QApplication::setActiveWindow(controller->window());
    QCoreApplication::processEvents();
    // The key goes to the view rather than the button, so the view itself has to pass Return on to
    // the checkout action.
    QTest::keyClick(v, Qt::Key_Return);
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{QUrl(QStringLiteral("https://link.test/approve/1"))});

    // Comes last because it closes the window, after which v must not be used.
    QTest::keyClick(v, Qt::Key_Escape);
    EXPECT_EQ(controller->window(), nullptr);
}

TEST_F(ReorderWindow, SettledAndFailedStatesChangeTheButtons)
{
    controller->show(restockCard());
    MomentPurchaseSheetView* v = view();
    CommercePurchaseSheetModel& sheet = controller->model()->sheet();
    sheet.setState(PurchaseBlockModel::LoadState::failed(QStringLiteral("x")));
    v->refresh();
    EXPECT_EQ(v->checkoutButton()->text(), QStringLiteral("Open at Oatly"));
    EXPECT_TRUE(v->checkoutButton()->isEnabled());
    v->checkoutButton()->click();
    // With a failed load the same button leads to the product page of the card instead of a
    // checkout.
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{QUrl(QStringLiteral("https://shop.test/oat-milk"))});
    EXPECT_EQ(analytics.fake->events("commerce_merchant_opened").size(), 1);
    EXPECT_NE(controller->window(), nullptr) << "the window stays";

    CommercePrepareResponse reply = preparedReply();
    reply.status = QStringLiteral("blocked");
    sheet.applySelection(intentRecord(), reply, std::nullopt, false);
    sheet.setCurrentRunID(QStringLiteral("r1"));
    // The confirm response decides the settled look. Its text names Prima Coffee while the card's
    // store is Oatly, which shows that the status is the server's message and not one built from
    // the card.
    sheet.setLastConfirmResponse(confirmFixture(kConfirmSettled));
    v->refresh();
    EXPECT_EQ(v->checkoutButton()->text(), QStringLiteral("Order placed"));
    EXPECT_FALSE(v->snoozeButton()->isEnabled());
    EXPECT_EQ(v->statusLabel()->text(), QStringLiteral("Order placed at Prima Coffee."));
    EXPECT_EQ(v->statusLabel()->color(), OVPalette::live());
}

// Ordered before through Nembry: the checkout button is a "Buy again" beside when and for how much, and asks first,
// naming the order; only "Buy again" starts the Link checkout. The window's own run is no earlier order.
TEST_F(ReorderWindow, AnEarlierOrderMakesTheCheckoutABuyAgainThatAsksFirst)
{
    EarlierOrder ordered;
    ordered.title = QStringLiteral("Oatly Barista 1L");
    ordered.total = QStringLiteral("5.17");
    ordered.currency = QStringLiteral("USD");
    // 09:00 UTC falls on 23 February in zones from UTC-9 to UTC+14, so the expected "Feb 23" holds
    // across that range.
    ordered.orderedAtMs = QDateTime(QDate(2026, 2, 23), QTime(9, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    ordered.orderID = QStringLiteral("A1");
    ordered.runID = QStringLiteral("r0");
    // Set before show(), so the order is already known when the window first looks for one.
    earlier = ordered;
    controller->show(restockCard());
    MomentPurchaseSheetView* v = view();
    CommercePurchaseSheetModel& sheet = controller->model()->sheet();
    // The sheet shows the dripper, and the run it starts once ready asks to sign just that.
    sheet.applySelection(intentRecord(), prepareFixture(kShopifyCart), std::nullopt, false);
    // The run is requested asynchronously, so its POST has to be seen before the signing step is
    // applied to run r1.
    ASSERT_TRUE(waitUntil([&] { return !net->calls("POST", kRunsPath).isEmpty(); }));
    EXPECT_EQ(signingRunAsShown(sheet, QStringLiteral("31.99")), QStringLiteral("r1"));
    v->refresh();
    ASSERT_TRUE(v->checkoutButton()->isEnabled());
    EXPECT_EQ(v->checkoutButton()->text(), QStringLiteral("Buy again"));
    EXPECT_TRUE(v->statusLabel()->text().startsWith(QStringLiteral("Ordered Feb 23 · $5.17")))
        << v->statusLabel()->text().toStdString();

    FakeAlertPresenter::Installed alerts;
    // The answer is the index of the alert button: 1 declines and starts nothing, 0 is "Buy again"
    // and goes on to the checkout.
    alerts.fake->answers = {1};
    QTest::mouseClick(v->checkoutButton(), Qt::LeftButton);
    ASSERT_EQ(alerts.fake->shown.size(), 1);
    EXPECT_TRUE(alerts.fake->shown.first().informativeText.contains(QStringLiteral("order #A1")));
    EXPECT_FALSE(sheet.isCheckingSetup() || sheet.purchaseSetup() || sheet.isConfirmingOrder()) << "nothing started";

    alerts.fake->answers = {0};
    QTest::mouseClick(v->checkoutButton(), Qt::LeftButton);
    EXPECT_EQ(alerts.fake->shown.size(), 2);
    // The checkout passes through several stages, so having reached one of the three is enough to
    // show that it started.
    EXPECT_TRUE(sheet.isCheckingSetup() || sheet.purchaseSetup() || sheet.isConfirmingOrder()) << "buyWithLink ran";

    // The order had run r0 and the window's run is r1, so it counted as earlier. Giving it r1
    // makes it the window's own order, and "Buy again" must go.
    earlier->runID = QStringLiteral("r1");
    // Clears what the accepted press started, so the title is judged without a checkout in
    // progress.
    sheet.setIsConfirmingOrder(false);
    sheet.setPurchaseSetup(std::nullopt);
    v->refresh();
    EXPECT_NE(v->checkoutButton()->text(), QStringLiteral("Buy again"));
}

TEST_F(ReorderWindow, CheckoutFinishInLinkAndTheStoreButtonRouteAsTheStateSays)
{
    auto model = makeReorder();
    int handOffs = 0;
    model->setOnHandOff([&] { ++handOffs; });
    CommercePurchaseSheetModel& sheet = model->sheet();

    // A fresh model has no reply and no approval address, so the action must neither open a page
    // nor start a checkout.
    MomentPurchaseSheetView::checkoutAction(*model, model->shownPurchase()); // nothing to act on
    EXPECT_TRUE(workspace.fake->opened().isEmpty());
    EXPECT_FALSE(sheet.isCheckingSetup() || sheet.isConfirmingOrder());

    sheet.setIsAwaitingLinkApproval(true);
    sheet.setLinkApprovalURL(QUrl(QStringLiteral("https://link.test/approve/2")));
    // The same call now opens the approval page, because the sheet is awaiting Link and has an
    // address.
    MomentPurchaseSheetView::checkoutAction(*model, model->shownPurchase());
    EXPECT_EQ(workspace.fake->opened().size(), 1);

    // A Link-paid run that can be asked for: the Link checkout, through the set-up check.
    sheet.setIsAwaitingLinkApproval(false);
    // The sheet shows the dripper, and the run it starts once ready asks to sign just that.
    sheet.applySelection(intentRecord(), prepareFixture(kShopifyCart), std::nullopt, false);
    ASSERT_TRUE(waitUntil([&] { return !net->calls("POST", kRunsPath).isEmpty(); }));
    signingRunAsShown(sheet, QStringLiteral("31.99"));
    ASSERT_TRUE(model->canApproveInLink());
    MomentPurchaseSheetView::checkoutAction(*model, model->shownPurchase());
    EXPECT_TRUE(sheet.isCheckingSetup() || sheet.purchaseSetup() || sheet.isConfirmingOrder()) << "buyWithLink ran";

    // Finish in Link takes only a safe address.
    CommerceRunConfirmResponse setup = confirmReply(QStringLiteral("waiting_for_user"), QStringLiteral("ok"), false,
                                                    {QStringLiteral("link_setup_required")});
    sheet.setLastConfirmResponse(setup);
    sheet.setLinkSetupURL(QUrl(QStringLiteral("file:///etc/passwd")));
    ASSERT_TRUE(sheet.needsLinkSetup());
    // Earlier steps already opened a page, so the checks compare against this count: the file
    // address leaves it unchanged and the https one adds one.
    const qsizetype opened = workspace.fake->opened().size();
    MomentPurchaseSheetView::finishInLink(*model);
    EXPECT_EQ(workspace.fake->opened().size(), opened);
    sheet.setLinkSetupURL(QUrl(QStringLiteral("https://link.test/setup")));
    MomentPurchaseSheetView::finishInLink(*model);
    EXPECT_EQ(workspace.fake->opened().size(), opened + 1);

    // Without any store address the store button hands off.
    RestockCard nowhere = restockCard();
    // Both the page address and the domain are cleared, since either could give the store button
    // somewhere to go.
    nowhere.url.clear();
    nowhere.merchantDomain.clear();
    auto lost = makeReorder(nowhere);
    lost->setOnHandOff([&] { ++handOffs; });
    MomentPurchaseSheetView::openStoreOrHandOff(*lost);
    // Both models add to the same counter, so exactly 1 also shows that the first model never
    // handed off.
    EXPECT_EQ(handOffs, 1);
}

TEST_F(ReorderWindow, ATappedRestockNotificationOpensThisWindowForItsCard)
{
    // Makes the fixture's controller the shared one, which the live hooks reach, and keeps the
    // former one to put back.
    const std::shared_ptr<MomentPurchaseSheetController> previous = MomentPurchaseSheetController::setShared(
        controller);
    // The tapped card s1 is second in the list, so picking the first pending card instead of
    // matching the id would fail.
    client->setPendingRestockCards({restockCard("s0"), restockCard("s1")});
    RestockNotificationHandler::Hooks hooks = RestockNotificationHandler::Hooks::live();
    hooks.client = [this] { return client.get(); };
    RestockNotificationHandler handler(hooks);
    handler.didReceive({QStringLiteral("n"),
                        QString::fromLatin1(UserNotificationResponse::kDefaultActionIdentifier),
                        {{"restock_suggestion_id", "s1"}, {"restock_product_key", "oat-milk"}}});
    FakePipeline::settle();
    // Restored before the assertions, because a failing ASSERT returns at once and would leave the
    // test's controller shared.
    MomentPurchaseSheetController::setShared(previous);
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_EQ(controller->model()->card().suggestionId, QStringLiteral("s1"));
}

} // namespace
} // namespace orvane::testing
