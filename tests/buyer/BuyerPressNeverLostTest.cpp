// A press on a buy button while the window's chat is still filling in: the picks that arrive under the press redraw
// the screen, and the press still acts once it is let go.
#include "BuyerSurfaceTurns.h"
#include "BuyerWindowFixture.h"
#include "DrawnIsSigned.h"
#include "FakeAlertPresenter.h"
#include "WindowClick.h"

#include "buyer/BuyerActionBar.h"
#include "buyer/BuyerBuyButton.h"
#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerPriceText.h"
#include "buyer/BuyerProductView.h"
#include "buyer/BuyerPurchase.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/PurchaseBlockModel.h"
#include "foundation/defaults/Defaults.h"
#include "session/JwtClaims.h"

#include <QApplication>
#include <QTest>

namespace orvane {
namespace {

using namespace testing;
using namespace std::chrono_literals;

const QString kOrderedRun = QStringLiteral("7d7c3b1e-9d5a-4a52-8c61-2f9e1b6a4c10");

class BuyerPressNeverLostTest : public BuyerWindowFixture {
protected:
    std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger{[this] { return disk; }};

    void SetUp() override
    {
        BuyerWindowFixture::SetUp();
        setShortTimeout(RequestTimeout::s10, std::chrono::minutes(10));
        BuyerWindowController::Deps deps = controllerDeps();
        deps.modelDeps = [this] {
            BuyerSurfaceModel::Deps model = surfaceDeps();
            model.orders = &ledger;
            model.signedInUserID = [] { return currentSessionAccount(); };
            return model;
        };
        controller = std::make_unique<BuyerWindowController>(deps);
    }

    // The card was ordered before: its buttons say "Buy again" and ask first.
    void orderedBefore()
    {
        const QString user = currentSessionAccount().value_or(QString());
        PurchaseTerms terms;
        terms.runID = kOrderedRun;
        terms.productID = kHearth;
        terms.title = QStringLiteral("Hearth Gooseneck Kettle, 1 L");
        terms.merchantOrigin = QStringLiteral("https://hearth.example");
        terms.confirmedGrandTotal = QStringLiteral("129.00");
        terms.currency = QStringLiteral("USD");
        ledger.approved(user, kOrderedRun, QStringLiteral("s1"), terms, 1'767'225'600'000);
        ledger.placed(user, kOrderedRun, {QStringLiteral("A1"), QStringLiteral("129.00"), QStringLiteral("USD")},
                      1'767'225'700'000);
        ledger.markSeen(user, kOrderedRun);
    }

    // A poll's reply with the named picks of the prepare fixture and the agent's note while it still looks.
    static CommerceIntentPicks pollReply(const QStringList& candidates, bool pending)
    {
        CommerceIntentPicks reply = picksReplyFixture(pending ? QStringLiteral("pending") : QStringLiteral("done"));
        QList<CommerceBuyerPick> picks;
        for (const QString& candidate : candidates)
            picks.append(pickOf(prepareFixture(QStringLiteral("with_picks")), candidate));
        reply.picks = picks;
        return reply;
    }

    // The window ready with its first pick while the agent still looks in two more stores.
    void openFillingIn()
    {
        controller->open(suggestionS1(), QStringLiteral("gooseneck kettle"), QStringLiteral("ask"));
        reachShownPrepare();
        CommercePrepareResponse reply = prepareFixture(QStringLiteral("with_picks"));
        reply.picks = QList<CommerceBuyerPick>{pickOf(reply, kHearth)};
        reply.picksPending = true;
        ASSERT_TRUE(net->answer("POST", kPreparePath, 200, reply.encode()));
        FakePipeline::settle();
        controller->window()->resize(1240, 760);
        QApplication::processEvents();
        view()->settleTransitions();
        // The first poll says what the agent is doing: the chat fills in.
        scheduler->advance(2s);
        ASSERT_TRUE(net->answer("GET", kPicksPath, 200, pollReply({kHearth}, true).encode()));
        FakePipeline::settle();
        QApplication::processEvents();
        ASSERT_TRUE(shown().picksPending());
    }

    // The next poll brings the picks the agent found meanwhile; the window redraws.
    void morePicksArrive()
    {
        scheduler->advance(2s);
        ASSERT_TRUE(net->answer("GET", kPicksPath, 200, pollReply({kHearth, kElectra}, false).encode()));
        FakePipeline::settle();
        QApplication::processEvents();
        view()->settleTransitions();
        ASSERT_EQ(shown().picks().size(), 2);
    }
};

// Pressed before the picks arrive and let go after they are drawn, as a hand holds a button for a moment: the press
// acts once, on the For you screen and on the product page, with or without an order before.
TEST_F(BuyerPressNeverLostTest, APressHeldWhileMorePicksArriveActsOnce)
{
    const struct {
        const char* name;
        bool productPage;
        bool ordered;
    } rows[] = {
        {"for you, bought before", false, true},
        {"for you, first purchase", false, false},
        {"product page, bought before", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        disk = Defaults::inMemory();
        if (row.ordered)
            orderedBefore();
        FakeAlertPresenter::Installed alerts;
        alerts.fake->answers = {0};
        openFillingIn();
        if (row.productPage) {
            shown().open(*shown().leadPick());
            QApplication::processEvents();
            view()->settleTransitions();
        }
        QWidget* window = controller->window();
        QAbstractButton* buy = nullptr;
        if (auto* page = qobject_cast<BuyerProductView*>(view()->screenView()))
            buy = page->actionBar() ? static_cast<BuyerActionBar*>(page->actionBar())->buyButton() : nullptr;
        else if (auto* forYou = qobject_cast<BuyerForYouView*>(view()->screenView()))
            buy = forYou->buyButton();
        ASSERT_TRUE(buy);
        EXPECT_EQ(buy->text().startsWith(QStringLiteral("Buy again")), row.ordered) << buy->text().toStdString();
        const QPoint at = buy->mapTo(window, buy->rect().center());

        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
        morePicksArrive();
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
        view()->settleTransitions();

        EXPECT_EQ(alerts.fake->shown.size(), row.ordered ? 1 : 0);
        EXPECT_TRUE(view()->buySheet()) << "the press was lost";
        EXPECT_EQ(shown().buySheetPickID(), kHearth);

        // The screen catches up with the picks once the button is let go.
        if (auto* forYou = qobject_cast<BuyerForYouView*>(view()->screenView())) {
            EXPECT_EQ(forYou->seeAllButton()->text(), QStringLiteral("See all 2 →"));
        }
        if (auto* page = qobject_cast<BuyerProductView*>(view()->screenView())) {
            EXPECT_EQ(static_cast<BuyerActionBar*>(page->actionBar())->dots().size(), 2);
        }
        controller->window()->close();
        drainDeletes();
    }
}

// The buy sheet open over a purchase that stopped, the user presses its Cancel, then clicks where the page's
// "Buy again" shows through the backdrop: that click closes the sheet and presses nothing under it. The next click on
// "Buy again", while the sheet still fades, asks the question at once, every time (ten in a row).
using DrawnIsSignedPress = BuyerPressNeverLostTest;

TEST_F(DrawnIsSignedPress, TheFirstClickAfterACancelIsTaken)
{
    orderedBefore();
    FakeAlertPresenter::Installed alerts;
    openFillingIn();
    QWidget* window = controller->window();
    const CommerceBuyerPick lead = *shown().leadPick();
    const auto pageBuy = [&]() -> QAbstractButton* {
        auto* forYou = qobject_cast<BuyerForYouView*>(view()->screenView());
        return forYou ? forYou->buyButton() : nullptr;
    };
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        shown().openBuySheet(lead);
        QApplication::processEvents();
        view()->settleTransitions();
        BuyerPurchase* purchase = shown().purchases().value(lead.id());
        ASSERT_TRUE(purchase && view()->buySheet());
        // The run stopped on its limit: the card offers Cancel.
        PurchaseBlockModel& block = purchase->block();
        block.setCurrentRunID(QStringLiteral("r%1").arg(round));
        block.setLastRunStep(executorReadyStep(QStringLiteral("r%1").arg(round)));
        QApplication::processEvents();
        QApplication::processEvents();
        QAbstractButton* cancel = nullptr;
        for (QAbstractButton* b : view()->buySheet()->findChildren<QAbstractButton*>())
            if (b->text() == QStringLiteral("Cancel") && b->isVisible())
                cancel = b;
        ASSERT_TRUE(cancel);
        const int resets = static_cast<FakePurchaseBlock&>(block).refreshes;
        ASSERT_TRUE(clickInWindow(cancel));
        QApplication::processEvents();
        EXPECT_EQ(static_cast<FakePurchaseBlock&>(block).refreshes, resets + 1) << "Cancel was pressed";

        const qsizetype asked = alerts.fake->shown.size();
        alerts.fake->answers = {1}; // "Cancel": nothing more is bought
        ASSERT_TRUE(pageBuy());
        EXPECT_TRUE(pageBuy()->text().startsWith(QStringLiteral("Buy again · $"))) << pageBuy()->text().toStdString();
        ASSERT_TRUE(clickInWindow(pageBuy()));
        QApplication::processEvents();
        EXPECT_FALSE(shown().buySheetPickID()) << "the backdrop's click closed the sheet";
        EXPECT_EQ(alerts.fake->shown.size(), asked) << "and pressed nothing under it";
        alerts.fake->answers = {1};
        ASSERT_TRUE(clickInWindow(pageBuy()));
        QApplication::processEvents();
        EXPECT_EQ(alerts.fake->shown.size(), asked + 1) << "the first click on the uncovered button was taken";

        // While the closed sheet still fades, a click goes to the page under it.
        shown().openBuySheet(lead);
        QApplication::processEvents();
        view()->settleTransitions();
        shown().setBuySheetPickID(std::nullopt);
        QApplication::processEvents();
        alerts.fake->answers = {1};
        ASSERT_TRUE(clickInWindow(pageBuy()));
        QApplication::processEvents();
        EXPECT_EQ(alerts.fake->shown.size(), asked + 2) << "the click during the fade was taken";
        view()->settleTransitions();
        drainDeletes();
    }
    window->close();
    drainDeletes();
}

// The store told a higher price while the buy sheet was open: once the sheet closes, the page's own buy button draws
// that price, the one its press would now hold.
TEST_F(DrawnIsSignedPress, ThePagesBuyButtonDrawsTheStoresPriceOnceTold)
{
    controller->open(suggestionS1(), QStringLiteral("gooseneck kettle"), QStringLiteral("ask"));
    reachShownPrepare();
    CommercePrepareResponse reply = prepareFixture(QStringLiteral("with_picks"));
    CommerceBuyerPick hearth = pickOf(reply, kHearth);
    hearth.product->merchantDomain = QStringLiteral("hearth.example");
    reply.picks = QList<CommerceBuyerPick>{hearth};
    ASSERT_TRUE(net->answer("POST", kPreparePath, 200, reply.encode()));
    FakePipeline::settle();
    QWidget* window = controller->window();
    window->resize(1240, 760);
    QApplication::processEvents();
    view()->settleTransitions();

    const CommerceBuyerPick lead = *shown().leadPick();
    shown().openBuySheet(lead);
    QApplication::processEvents();
    view()->settleTransitions();
    BuyerPurchase* purchase = shown().purchases().value(lead.id());
    ASSERT_TRUE(purchase);
    const ShownPurchase drawn = purchase->shownPurchase();
    ASSERT_TRUE(drawn.unitPriceCents);
    const qint64 told = *drawn.unitPriceCents + 500;
    PurchaseBlockModel& block = purchase->block();
    block.setCurrentRunID(QStringLiteral("r1"));
    CommerceRunStepResponse step = executorReadyStep(QStringLiteral("r1"));
    step.signingTerms = termsFor(drawn, QStringLiteral("r1"), told);
    block.setLastRunStep(step);
    block.pressShown(drawn);
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_EQ(purchase->storePrice(), told);
    view()->settleTransitions();

    // Told with nothing else changing on the page: the button under the sheet follows at once, and after it closes.
    const QString price = buyerPriceText(double(told) / 100.0, drawn.currency);
    const auto pageBuy = [&]() -> QAbstractButton* {
        auto* forYou = qobject_cast<BuyerForYouView*>(view()->screenView());
        return forYou ? forYou->buyButton() : nullptr;
    };
    ASSERT_TRUE(pageBuy());
    EXPECT_TRUE(pageBuy()->text().endsWith(price)) << pageBuy()->text().toStdString();
    shown().setBuySheetPickID(std::nullopt);
    QApplication::processEvents();
    view()->settleTransitions();
    ASSERT_TRUE(pageBuy());
    EXPECT_TRUE(pageBuy()->text().endsWith(price)) << pageBuy()->text().toStdString();
    window->close();
    drainDeletes();
}

} // namespace
} // namespace orvane
