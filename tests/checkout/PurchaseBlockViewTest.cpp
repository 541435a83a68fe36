#include "checkout/PurchaseBlockView.h"

#include "buyer/BuyerPurchaseFixture.h"
#include "checkout/PurchaseBlockPieces.h"
#include "uikit/AppAppearance.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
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
            if (label->text() == text)
                return true;
        }
        return false;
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
         [this] {
             block->setLastConfirmResponse(confirmReply("running", "executor_queued", false));
         }},
        {Section::orderedCard,
         [this] { block->setLastConfirmResponse(confirmReply("succeeded", "ok", true)); }},
        {Section::gettingReady, [this] { block->setIsRefreshingSelection(true); }},
        {Section::executorStart,
         [this] {
             block->setLastRunStep(runStep("r1", "running", QStringLiteral("cloud_start")));
         }},
        {Section::linkApproval, [this] { block->setLastRunStep(executorReadyStep("r1")); }},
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
    block->setLastConfirmResponse(
        confirmReply("blocked", "ok", false, {QStringLiteral("executor_unavailable")}));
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

} // namespace
} // namespace orvane::testing
