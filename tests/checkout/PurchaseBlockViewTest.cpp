#include "checkout/PurchaseBlockView.h"

#include "buyer/BuyerPillButton.h"
#include "buyer/BuyerPurchaseFixture.h"
#include "checkout/PurchaseBlockActionCards.h"
#include "checkout/PurchaseBlockPieces.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "purchases/PurchaseQRCodeView.h"
#include "purchases/PurchaseSetupView.h"
#include "purchases/ShippingAddressFields.h"
#include "uikit/AppAppearance.h"
#include "uikit/DefaultAction.h"
#include "uikit/OVParagraph.h"
#include "uikit/OVSpinner.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <functional>

namespace orvane::testing {
namespace {

using Section = PurchaseBlockSection;

// Bought with Link on this Mac, with a ready cart and the cloud browser as other ways, at $40.
CommerceBuyerPick linkPick()
{
    CommerceBuyerPick pick = buyerPick(QStringLiteral("local_executor"));
    pick.product->price = 40;
    pick.product->merchantName = QStringLiteral("Shop");
    pick.route->alternatives = QList<CommerceBuyerRouteOption>{
        {QStringLiteral("checkout_link"), std::nullopt, std::nullopt},
        {QStringLiteral("cloud_executor"), std::nullopt, std::nullopt},
    };
    return pick;
}

// The run's step asking to sign the link pick as the window draws it: the mug at shop.example, one, at $40.
CommerceRunStepResponse pickReadyStep(const QString& runID)
{
    CommerceRunStepResponse step = executorReadyStep(runID);
    step.signingTerms->productID = QStringLiteral("sku1@red");
    step.signingTerms->merchantOrigin = QStringLiteral("https://www.shop.example");
    step.signingTerms->unitPrice = step.signingTerms->confirmedTotal = QStringLiteral("40.00");
    return step;
}

class PurchaseBlockViewTest : public BuyerPurchaseFixture {
protected:
    std::unique_ptr<PurchaseBlockView> view;

    void TearDown() override
    {
        view.reset();
        BuyerPurchaseFixture::TearDown();
    }

    PurchaseBlockView& show(CommerceBuyerPick pick = linkPick())
    {
        view.reset();
        make(std::move(pick));
        readyBlock();
        // Pressed on the pick as the window draws it: steps set by hand hold their terms against that.
        block->setShownPurchase(purchase->shownPurchase());
        view = std::make_unique<PurchaseBlockView>(*purchase, *block, tracker);
        view->resize(380, 600);
        view->show();
        settle();
        return *view;
    }

    void settle()
    {
        turn();
        turn();
    }

    template <class T = QAbstractButton>
    T* button(const QString& text) const
    {
        for (T* candidate : view->findChildren<T*>()) {
            if (candidate->text() == text && candidate->isVisible())
                return candidate;
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }

    bool showsText(const QString& text) const
    {
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisible())
                return true;
        }
        for (OVParagraph* paragraph : view->findChildren<OVParagraph*>()) {
            if (paragraph->text() == text && paragraph->isVisible())
                return true;
        }
        return false;
    }

    template <class T = QAbstractButton>
    T* named(const QString& name) const
    {
        return view->findChild<T*>(name);
    }

    // Renders the view in both appearances; the cards take the palette of each.
    void grabBothAppearances()
    {
        for (const AppAppearance appearance : {AppAppearance::dark, AppAppearance::light}) {
            AppearanceController::shared().setChoice(appearance);
            settle();
            EXPECT_FALSE(view->grab().isNull());
        }
    }

    void click(QAbstractButton* target)
    {
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        settle();
    }
};

TEST_F(PurchaseBlockViewTest, RendersEverySectionInBothAppearances)
{
    const QList<std::pair<Section, std::function<void()>>> states{
        {Section::mainPanel, [] {}},
        {Section::purchaseSetup,
         [this] {
             PurchaseSetupState setup;
             setup.plan = setup.remaining = {PurchaseSetupStep::chrome};
             block->setPurchaseSetup(setup);
         }},
        {Section::progressStrip,
         [this] { block->setLastConfirmResponse(confirmReply("running", "executor_queued", false)); }},
        {Section::orderedCard, [this] { block->setLastConfirmResponse(confirmReply("succeeded", "ok", true)); }},
        {Section::gettingReady, [this] { block->setIsRefreshingSelection(true); }},
        {Section::executorStart,
         [this] { block->setLastRunStep(runStep("r1", "running", QStringLiteral("cloud_start"))); }},
        {Section::linkApproval, [this] { block->setLastRunStep(pickReadyStep("r1")); }},
        {Section::openedInBrowser,
         [this] {
             purchase->chooseRoute(QStringLiteral("product_link"));
             settle();
             click(button(QStringLiteral("Open at shop.example ↗")));
         }},
    };
    for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        AppearanceController::shared().setChoice(appearance);
        for (const auto& [section, arrange] : states) {
            show();
            arrange();
            settle();
            EXPECT_EQ(view->section(), section) << int(section);
            EXPECT_FALSE(view->grab().isNull());
        }
    }
    AppearanceController::shared().setChoice(AppAppearance::light);
}

// An approved purchase whose session ended waits for the sign-in: one card says so and its "Sign in" (clicked as a
// pointer does) asks for it; nothing is offered to buy or approve meanwhile.
TEST_F(PurchaseBlockViewTest, APurchaseHeldForTheSignInOffersOnlyTheSignIn)
{
    show();
    block->setLastRunStep(pickReadyStep("r1"));
    block->setCurrentRunID(QStringLiteral("r1"));
    block->setIsAwaitingLinkApproval(true);
    settle();
    ASSERT_EQ(view->section(), Section::linkApproval);
    block->holdForSignIn(QStringLiteral("u1"));
    settle();
    ASSERT_EQ(view->section(), Section::signInAgain);
    grabBothAppearances();
    EXPECT_TRUE(showsText(QString::fromUtf8(PurchaseBlockModel::kSignInToSeePurchase)));
    EXPECT_EQ(named(QStringLiteral("approveInLink")), nullptr);
    EXPECT_EQ(named(QStringLiteral("primaryButton")), nullptr);
    auto* signIn = named(QStringLiteral("signInAgain"));
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->text(), QStringLiteral("Sign in"));
    click(signIn);
    EXPECT_EQ(block->signIns, 1);
}

TEST_F(PurchaseBlockViewTest, ChangesOfOneTurnCauseOneRefresh)
{
    show();
    const int before = view->refreshCount();
    block->setIsPreparingCheckout(true);
    block->setRunMessage(QStringLiteral("Try again."));
    purchase->setOtherOpen(true);
    tracker.beginPrepare(kIntentID);
    settle();
    EXPECT_EQ(view->refreshCount(), before + 1);
}

TEST_F(PurchaseBlockViewTest, EachControlCallsItsOperation)
{
    show();
    // The spending limit steps the preset from the default for the $40 estimate.
    const qint64 start = *defaultExecutorCap(40);
    click(button(QStringLiteral("+")));
    EXPECT_EQ(block->executorCapPreset(), start + 10);
    click(button(QStringLiteral("−")));
    EXPECT_EQ(block->executorCapPreset(), start);

    // The pay-with choice of the current route is the checked one.
    auto* link = button<PayWithChoiceButton>(QStringLiteral("Link"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(link)->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(button(QStringLiteral("I’ll pay myself")))->state().checked);

    // The toggle flips the list open; a row chooses its route and closes it again.
    click(button(QStringLiteral("Other ways to buy ▾")));
    EXPECT_TRUE(purchase->otherOpen());
    click(view->findChild<QAbstractButton*>(QStringLiteral("otherWaysToggle")));
    EXPECT_FALSE(purchase->otherOpen());
    click(view->findChild<QAbstractButton*>(QStringLiteral("otherWaysToggle")));
    click(button(QStringLiteral("Prepare in a cloud browser")));
    EXPECT_EQ(purchase->override(), QStringLiteral("cloud_executor"));
    EXPECT_FALSE(purchase->otherOpen());
    EXPECT_EQ(block->refreshes, 1);

    click(button(QStringLiteral("I’ll pay myself")));
    EXPECT_EQ(purchase->override(), QStringLiteral("checkout_link"));

    // The route button starts the ready-cart checkout.
    click(view->findChild<QAbstractButton*>(QStringLiteral("routeButton")));
    ASSERT_EQ(block->checkouts.size(), 1);
    EXPECT_EQ(block->checkouts.first().completionIntent, QStringLiteral("link"));
}

TEST_F(PurchaseBlockViewTest, PayItYourselfResetsChoosesTheSelfPayRouteAndOpensIt)
{
    CommerceBuyerPick pick = linkPick();
    pick.route->alternatives.reset(); // no ready cart: the product page
    show(pick);
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("payYourselfOffer")));
    block->setLastConfirmResponse(confirmReply("blocked", "ok", false, {QStringLiteral("executor_unavailable")}));
    settle();
    ASSERT_TRUE(view->findChild<QWidget*>(QStringLiteral("payYourselfOffer")));
    const int refreshesBefore = block->refreshes;
    click(button(QStringLiteral("Pay it yourself")));
    EXPECT_EQ(block->refreshes, refreshesBefore + 1); // reset
    EXPECT_EQ(purchase->override(), QStringLiteral("product_link"));
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{QUrl(QStringLiteral("https://shop.example/mug"))});

    // Once it can no longer be retried, the action does nothing.
    block->setIsConfirmingOrder(true);
    PurchaseBlockView::payYourself(*purchase);
    EXPECT_EQ(block->refreshes, refreshesBefore + 1);
}

TEST_F(PurchaseBlockViewTest, OrderedCardShowsTheOrderNumberAndTotal)
{
    show();
    CommerceRunConfirmResponse reply = confirmReply("succeeded", "ok", true);
    CommerceOrderConfirmation order;
    order.orderId = QStringLiteral("A-77");
    order.total = 1234.5;
    reply.order = order;
    block->setLastConfirmResponse(reply);
    settle();
    EXPECT_TRUE(showsText(QStringLiteral("Ordered from Shop · #A-77")));
    EXPECT_TRUE(showsText(QStringLiteral("$1,234.50. The confirmation is in your email.")));
}

TEST_F(PurchaseBlockViewTest, StartCardStartsTheAgentAndCancels)
{
    show();
    block->setLastRunStep(runStep("r1", "running", QStringLiteral("cart_start")));
    settle();
    ASSERT_EQ(view->section(), Section::executorStart);
    grabBothAppearances();
    EXPECT_TRUE(showsText(QStringLiteral("CHROME · SHOP.EXAMPLE")));
    EXPECT_EQ(named(QStringLiteral("startExecutor"))->text(), QStringLiteral("Add to Amazon cart"));
    click(named(QStringLiteral("startExecutor")));
    EXPECT_EQ(block->executorStarts, 1);

    // The run's message shows once it has text; the button waits while the checkout is prepared.
    block->setRunMessage(QStringLiteral("Chrome isn’t open."));
    block->setIsPreparingCheckout(true);
    settle();
    EXPECT_TRUE(showsText(QStringLiteral("Chrome isn’t open.")));
    EXPECT_FALSE(named(QStringLiteral("startExecutor"))->isEnabled());
    EXPECT_TRUE(named(QStringLiteral("startExecutor"))->findChild<OVSpinner*>());

    const int refreshes = block->refreshes;
    click(button(QStringLiteral("Cancel")));
    EXPECT_EQ(block->refreshes, refreshes + 1);
}

// Keys as the window delivers them, in a view bound as its sheet binds it: each new section takes the keyboard from
// the one it replaces, so the buyer goes from the route button through the set-up to the agent's start by keys alone.
TEST_F(PurchaseBlockViewTest, EachNewSectionTakesTheKeyboardFromTheOneBefore)
{
    show();
    bindDefaultActionKeys(*view);
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(view->windowHandle(), key);
        settle();
    };
    auto* route = named<BuyerPillButton>(QStringLiteral("routeButton"));
    ASSERT_TRUE(route);
    for (int i = 0; i < 12 && QApplication::focusWidget() != route; ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), route);
    press(Qt::Key_Return);
    ASSERT_EQ(block->checkouts.size(), 1);

    // The checkout asks for the set-up first: the keyboard is in its first empty field.
    PurchaseSetupState setup;
    setup.address = PurchaseSetupState::emptyAddress();
    setup.plan = setup.remaining = {PurchaseSetupStep::address};
    block->setPurchaseSetup(setup);
    settle();
    ASSERT_EQ(view->section(), Section::purchaseSetup);
    auto* form = view->findChild<ShippingAddressFields*>();
    ASSERT_TRUE(form);
    EXPECT_EQ(QApplication::focusWidget(), form->field(QStringLiteral("Email")));

    // The set-up done, the agent waits to start: its button has the keyboard and its ring, and Return starts it once.
    block->setPurchaseSetup(std::nullopt);
    block->setLastRunStep(runStep("r1", "running", QStringLiteral("cart_start")));
    settle();
    ASSERT_EQ(view->section(), Section::executorStart);
    auto* start = named<BuyerPillButton>(QStringLiteral("startExecutor"));
    ASSERT_TRUE(start);
    EXPECT_EQ(QApplication::focusWidget(), start);
    EXPECT_TRUE(start->showsFocusRing());
    press(Qt::Key_Return);
    EXPECT_EQ(block->executorStarts, 1);
}

TEST_F(PurchaseBlockViewTest, LinkApprovalCardStepsTheCapBuysAndOpensLink)
{
    show();
    block->setCurrentRunID(QStringLiteral("r1"));
    block->setLastRunStep(pickReadyStep("r1"));
    settle();
    ASSERT_EQ(view->section(), Section::linkApproval);
    grabBothAppearances();
    EXPECT_TRUE(showsText(QStringLiteral("SPENDING LIMIT")));
    EXPECT_TRUE(showsText(QStringLiteral("1 × Mug")));
    EXPECT_TRUE(showsText(QStringLiteral("$40")));
    EXPECT_TRUE(showsText(QStringLiteral("Shop · shop.example only")));
    EXPECT_TRUE(showsText(QStringLiteral("$131.75 incl. tax and shipping")));

    // The stepper moves the cap within the terms' range; the summary follows.
    click(button(QStringLiteral("+")));
    EXPECT_EQ(block->executorCapOverride(), QStringLiteral("141.00"));
    EXPECT_TRUE(showsText(QStringLiteral("$141 incl. tax and shipping")));
    click(button(QStringLiteral("−")));
    EXPECT_EQ(block->executorCapOverride(), QStringLiteral("131.00"));
    // Below the store's $131.75 the card says so, and Link is not asked.
    QWidget* below = named<QWidget>(QStringLiteral("signingStop"));
    ASSERT_TRUE(below && below->isVisible());
    EXPECT_TRUE(showsText(QStringLiteral("Your spending limit of $131 is below the store's total of $131.75 with tax "
                                         "and shipping, so no order could be placed. Raise it to at least $132 before "
                                         "asking Link.")));
    EXPECT_FALSE(named(QStringLiteral("primaryButton"))->isEnabled());
    block->setExecutorCapOverride(std::nullopt);
    settle();
    EXPECT_FALSE(named<QWidget>(QStringLiteral("signingStop")));

    QAbstractButton* primary = named(QStringLiteral("primaryButton"));
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->text(), QStringLiteral("Buy with Link"));
    EXPECT_FALSE(block->tookAction());
    click(primary);
    EXPECT_TRUE(block->tookAction());

    // While confirming, the title says so and nothing but the summary can be used.
    block->setIsConfirmingOrder(true);
    settle();
    EXPECT_EQ(named(QStringLiteral("primaryButton"))->text(), QStringLiteral("Asking Link…"));
    for (const QString& text :
         {QStringLiteral("+"), QStringLiteral("−"), QStringLiteral("Cancel"), QStringLiteral("Asking Link…")})
        EXPECT_FALSE(button(text)->isEnabled()) << text.toStdString();
    block->setIsConfirmingOrder(false);

    // "Approve in Link" waits for the approval page, then opens only it.
    const QUrl approval(QStringLiteral("https://app.link.com/approve/abc"));
    block->setIsAwaitingLinkApproval(true);
    settle();
    EXPECT_FALSE(named(QStringLiteral("primaryButton")));
    EXPECT_FALSE(named(QStringLiteral("approveInLink"))->isEnabled());
    EXPECT_TRUE(showsText(QStringLiteral("or approve in the Link app on your phone")));
    // Link has the limit now: the stepper beside "Approve in Link" no longer moves it.
    for (const QString& text : {QStringLiteral("+"), QStringLiteral("−")})
        EXPECT_FALSE(button(text)->isEnabled()) << text.toStdString();
    block->setLinkApprovalURL(approval);
    settle();
    click(named(QStringLiteral("approveInLink")));
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{approval});

    // "Finish in Link" shows while the wallet needs setting up, and opens the set-up page only while it still does.
    const QUrl setup(QStringLiteral("https://app.link.com/setup/xyz"));
    block->setIsAwaitingLinkApproval(false);
    block->setLinkSetupURL(setup);
    settle();
    EXPECT_FALSE(named(QStringLiteral("finishInLink")));
    block->setLastConfirmResponse(
        confirmReply("waiting_for_user", "ok", false, {QStringLiteral("link_setup_required")}));
    settle();
    ASSERT_EQ(view->section(), Section::linkApproval);
    click(named(QStringLiteral("finishInLink")));
    EXPECT_EQ(workspace.fake->opened(), (QList<QUrl>{approval, setup}));
    // The action, taken from a card that has not caught up with the model yet, opens nothing.
    block->setIsAwaitingLinkApproval(true);
    ActionCards::finishInLink(*block);
    EXPECT_EQ(workspace.fake->opened().size(), 2);
    block->setIsAwaitingLinkApproval(false);
    settle();

    const int refreshes = block->refreshes;
    click(button(QStringLiteral("Cancel")));
    EXPECT_EQ(block->refreshes, refreshes + 1);
}

TEST_F(PurchaseBlockViewTest, OpenedInBrowserOffersTheLinkOnTheIPhone)
{
    const QString link = QStringLiteral("https://go.nembry.example/p/abc");
    textingOn();
    show();
    QStringList pushed;
    std::function<void(std::optional<qint64>)> pushDone;
    purchase->pushReadyToPay = [&](const QString& runID, std::function<void(std::optional<qint64>)> done) {
        pushed << runID;
        pushDone = std::move(done);
    };
    // A ready cart the run opened in the browser, with the address filled in and a link for the phone.
    CommerceRunStepResponse step = runStep("r1", "waiting_for_user", QStringLiteral("handoff"));
    step.mechanism = QStringLiteral("checkout_link");
    step.openUrl = QStringLiteral("https://shop.test/cart/1");
    step.goLink = link;
    step.phonePushAvailable = true;
    step.prefillApplied = true;
    block->setCurrentRunID(QStringLiteral("r1"));
    block->setLinkOpenedInBrowser(true);
    block->setLastRunStep(step);
    settle();
    settle();
    ASSERT_EQ(view->section(), Section::openedInBrowser);
    grabBothAppearances();
    EXPECT_TRUE(showsText(QStringLiteral("Ready cart opened at shop.example in your browser.")));
    EXPECT_TRUE(showsText(QStringLiteral("Your saved address is filled in. You pay on shop.example’s page.")));

    auto* code = view->findChild<PurchaseQRCodeView*>();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->link(), link);
    EXPECT_EQ(code->side(), 132);

    click(named(QStringLiteral("sendToIPhone")));
    EXPECT_EQ(pushed, QStringList{QStringLiteral("r1")});
    EXPECT_FALSE(named(QStringLiteral("sendToIPhone"))->isEnabled());
    pushDone(1);
    settle();
    EXPECT_TRUE(named(QStringLiteral("sendToIPhone"))->isEnabled());
    ASSERT_TRUE(purchase->phoneMessage());
    EXPECT_TRUE(showsText(*purchase->phoneMessage()));

    QAbstractButton* textIt = named(QStringLiteral("textIt"));
    ASSERT_TRUE(textIt);
    EXPECT_EQ(textIt->text(), QStringLiteral("Text it to me (••0100)"));
    click(textIt);
    EXPECT_TRUE(block->isSendingToPhone());
    EXPECT_TRUE(showsText(QStringLiteral("Sending…")));
    EXPECT_FALSE(named(QStringLiteral("textIt"))->isEnabled());

    const int refreshes = block->refreshes;
    click(button(QStringLiteral("Start over")));
    EXPECT_EQ(block->refreshes, refreshes + 1);
}

TEST_F(PurchaseBlockViewTest, OpenedInBrowserWithoutARunLinkHasNoPhoneCard)
{
    show();
    purchase->chooseRoute(QStringLiteral("product_link"));
    settle();
    click(button(QStringLiteral("Open at shop.example ↗")));
    ASSERT_EQ(view->section(), Section::openedInBrowser);
    EXPECT_TRUE(showsText(QStringLiteral("Pick the exact item and pay on shop.example’s page.")));
    EXPECT_FALSE(named<QWidget>(QStringLiteral("payOnIPhone")));
    EXPECT_FALSE(view->findChild<PurchaseQRCodeView*>());
}

} // namespace
} // namespace orvane::testing
