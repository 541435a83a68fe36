// The buyer window over a card the user ordered before: a run approved in an earlier window or process is taken up
// where it stands and followed to its order, and a second purchase is a deliberate "Buy again" that names the first.
#include "buyer/BuyerBuySheet.h"
#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerSurfaceView.h"
#include "checkout/EarlierOrder.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/ExecutorOrderWatcher.h"
#include "checkout/ExecutorSigning.h"
#include "checkout/PurchaseBlockCardDecisions.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/AppTimeZone.h"
#include "purchases/PurchaseReasonCopy.h"
#include "session/JwtClaims.h"
#include "uikit/OVLabel.h"

#include "BuyerSurfaceTurns.h"
#include "FakeAlertPresenter.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace testing;

const QString kRun = QStringLiteral("7d7c3b1e-9d5a-4a52-8c61-2f9e1b6a4c10");

class BuyerEarlierOrderTest : public BuyerSurfaceTurnsFixture {
protected:
    std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger{[this] { return disk; }};

    QString user() const { return currentSessionAccount().value_or(QString()); }

    PurchaseTerms electraTerms() const
    {
        PurchaseTerms terms;
        terms.runID = kRun;
        terms.productID = kElectra;
        terms.title = QStringLiteral("Electra gooseneck kettle");
        terms.merchantOrigin = QStringLiteral("https://www.kettles.example");
        terms.confirmedGrandTotal = QStringLiteral("64.79");
        terms.currency = QStringLiteral("USD");
        return terms;
    }

    // A window on the card, ready with the three kettles, that knows the account's approved purchases.
    // `askOverTheNetwork`: the purchases ask after their runs on the fake network too.
    // Keeps the ends the window's purchases hand over in the ledger; it follows no run of its own here.
    std::unique_ptr<ExecutorOrderWatcher> watcher;

    void readyWithOrders(bool askOverTheNetwork = false)
    {
        net = std::make_unique<FakePipeline>(*client);
        blocks.clear();
        // The purchases keep their approvals where the window finds them, as in the application.
        orders = &ledger;
        ExecutorOrderWatcher::Dependencies keeper;
        keeper.services.signedInUserID = [] { return currentSessionAccount(); };
        keeper.services.notificationCenter = [this] {
            return std::static_pointer_cast<UserNotificationCenter>(center);
        };
        keeper.services.runsAsInstalledBundle = [] { return false; };
        keeper.scheduler = scheduler;
        keeper.ledger = &ledger;
        keeper.nowMs = [this] { return clock->now().toMSecsSinceEpoch(); };
        watcher = std::make_unique<ExecutorOrderWatcher>(keeper);
        BuyerSurfaceModel::Deps deps = surfaceDeps();
        deps.makeBlock = [this, askOverTheNetwork, make = deps.makeBlock](const Suggestion& suggestion) {
            std::unique_ptr<PurchaseBlockModel> block = make(suggestion);
            ExecutorSigning signing = askOverTheNetwork ? ExecutorSigning::live() : *block->executorSigningSeam();
            if (askOverTheNetwork) {
                signing.status = [this](const QString& runID, ExecutorSigning::StatusCompletion completion) {
                    client->fetchCommerceRunStatus(runID, std::move(completion));
                };
            }
            signing.endShown = [this](const QString& runID, const ShownRunEnd& end) { watcher->endShown(runID, end); };
            block->setExecutorSigningSeam(signing);
            return block;
        };
        deps.orders = &ledger;
        deps.signedInUserID = [] { return currentSessionAccount(); };
        surface = std::make_unique<BuyerSurfaceModel>(QStringLiteral("gooseneck kettle"), suggestionS1(), deps);
        preparedWith(withPicks);
        QApplication::processEvents();
    }

    static QJsonObject placedStatus()
    {
        return QJsonObject{{"state", "order_placed"},
                           {"safety_status", "order_placed"},
                           {"progress_steps", QJsonArray{QJsonObject{{"kind", "card_filled"}, {"at_ms", 1}},
                                                         QJsonObject{{"kind", "stopped"}, {"at_ms", 2}}}},
                           {"executor_order",
                            QJsonObject{{"order_id", "A1"}, {"total", "64.79"}, {"currency", "USD"}}}};
    }
};

TEST_F(BuyerEarlierOrderTest, ARunApprovedBeforeOpensOnItsPickAndIsFollowedToItsOrderOnce)
{
    ledger.approved(user(), kRun, QStringLiteral("s1"), electraTerms(), 1'767'225'600'000);
    ledger.setAwaitingLink(user(), kRun, false); // Link approved the spend: the agent has it
    readyWithOrders();

    // The sheet opens on the pick the run buys, whose purchase follows the run as the approval left it.
    const QString electra = pickOf(withPicks, kElectra).id();
    ASSERT_EQ(surface->buySheetPickID(), electra);
    BuyerPurchase* purchase = surface->purchases().value(electra);
    ASSERT_TRUE(purchase);
    EXPECT_EQ(purchase->block().currentRunID(), kRun);
    EXPECT_EQ(purchase->pollingRunID(), kRun);
    EXPECT_TRUE(purchase->isBusy());
    EXPECT_EQ(net->pending("POST", QStringLiteral("/api/v1/commerce/runs/") + kRun + "/confirm"), 0)
        << "nothing is confirmed again";

    ASSERT_TRUE(
        net->answer("GET", QStringLiteral("/api/v1/commerce/runs/") + kRun + "/diagnostics", 200, placedStatus()));
    FakePipeline::settle();
    EXPECT_EQ(purchase->runEnd(), BuyerPurchase::RunEnd::success);
    const auto kept = ledger.record(user(), kRun);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, ExecutorOrderRecord::State::placed);
    EXPECT_TRUE(kept->seen);

    // Shown once: the next window on the card opens no sheet, and says it was ordered.
    readyWithOrders();
    EXPECT_FALSE(surface->buySheetPickID());
    const auto earlier = surface->earlierOrder();
    ASSERT_TRUE(earlier);
    EXPECT_FALSE(earlier->inFlight);
    EXPECT_EQ(earlier->line(QLocale::c(), QTimeZone::utc()), QStringLiteral("Ordered Jan 1 · $64.79"));
}

// A run approved before is taken up again only by its own pick: a press on another pick, or on any pick when the
// run names no product, starts a purchase of its own, held against nothing of that run.
TEST_F(BuyerEarlierOrderTest, ARunApprovedBeforeIsTakenUpOnlyForThePickItWasApprovedFor)
{
    const struct {
        const char* why;
        std::optional<QString> approvedFor;
        QString pressed;
        bool takenUp;
    } rows[] = {
        {"its own pick", kElectra, kElectra, true},
        {"another pick", kElectra, kHearth, false},
        {"a run that names no product", std::nullopt, kElectra, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        disk = Defaults::inMemory();
        PurchaseTerms terms = electraTerms();
        terms.productID = row.approvedFor;
        ledger.approved(user(), kRun, QStringLiteral("s1"), terms, 1'767'225'600'000);
        ledger.setAwaitingLink(user(), kRun, false);
        readyWithOrders();
        // Shown at once only on the pick it buys.
        EXPECT_EQ(surface->buySheetPickID() == pickOf(withPicks, kElectra).id(), row.approvedFor.has_value());

        const CommerceBuyerPick pressed = pickOf(withPicks, row.pressed);
        surface->purchase(pressed);
        BuyerPurchase* purchase = surface->purchases().value(pressed.id());
        ASSERT_TRUE(purchase);
        EXPECT_EQ(purchase->block().currentRunID() == kRun, row.takenUp);
        EXPECT_EQ(purchase->block().shownPurchase() == ShownPurchase::approved(terms), row.takenUp);
    }
}

// An order still being placed may yet fail: a second purchase is "Buy another", never "Buy again", on the button and
// in the question before it; a spend waiting in Link offers its approval.
TEST(EarlierOrderWords, AnOrderStillBeingPlacedIsBoughtAnotherNotAgain)
{
    const struct {
        const char* name;
        bool inFlight;
        bool awaitingLink;
        bool released;
        bool gone;
        QString buy;
        QString question;
        QString answer;
    } rows[] = {
        {"placed", false, false, false, false, "Buy again", "Buy it again?", "Buy again"},
        {"being placed", true, false, false, false, "Buy another", "Buy another?", "Buy another"},
        {"waiting for Link", true, true, false, false, "Approve in Link", "Buy another?", "Buy another"},
        // Nothing approved, nothing ordered: bought, not bought again.
        {"released by Link", true, false, true, false, "Buy", "Buy it now?", "Buy"},
        // An order may yet show for it: a second purchase is another one.
        {"let go by Link, approved or not", true, false, false, true, "Buy another", "Buy another?", "Buy another"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EarlierOrder earlier;
        earlier.title = QStringLiteral("Electra gooseneck kettle");
        earlier.inFlight = row.inFlight;
        earlier.awaitingLink = row.awaitingLink;
        earlier.linkReleased = row.released;
        earlier.linkGone = row.gone;
        EXPECT_EQ(earlier.buyTitle(), row.buy);
        FakeAlertPresenter::Installed alerts;
        alerts.fake->answers = {1};
        EXPECT_FALSE(confirmBuyAgain(earlier, nullptr));
        ASSERT_EQ(alerts.fake->shown.size(), 1);
        EXPECT_EQ(alerts.fake->shown.first().messageText, row.question);
        EXPECT_EQ(alerts.fake->shown.first().buttons.first(), row.answer);
    }
}

// An amount is named as what it is: the order's price once placed, the approved limit while it is still being placed,
// and none when the store's amount didn't read (never the limit in its place); a spend Link let go of names none.
TEST(EarlierOrderWords, TheAmountNamedIsThePriceOrTheLimitItIs)
{
    ExecutorOrderRecord record;
    record.runID = QStringLiteral("run-1");
    record.terms.title = QStringLiteral("Voltra Nano");
    record.terms.confirmedGrandTotal = QStringLiteral("50.00");
    record.terms.currency = QStringLiteral("USD");
    record.approvedAtMs = 1'797'465'600'000; // Dec 17, 2026
    const auto said = [](const ExecutorOrderRecord& r) {
        const std::optional<EarlierOrder> earlier = EarlierOrder::from(r, std::nullopt);
        return earlier->line(QLocale::c(), QTimeZone::utc()) + QStringLiteral(" | ")
               + earlier->buyAgainQuestion(QLocale::c(), QTimeZone::utc());
    };
    EXPECT_EQ(said(record),
              QStringLiteral("Approved · Nembry is placing your order | Nembry is still placing your order for Voltra "
                             "Nano on Dec 17, approved up to $50."));
    record.awaitingLink = true;
    EXPECT_EQ(said(record),
              QStringLiteral("Waiting for Link · $50 | Your purchase of Voltra Nano from Dec 17 waits for "
                             "your approval in Link, up to $50. Nothing is ordered yet."));
    record.awaitingLink = false;
    record.linkReleased = true;
    EXPECT_EQ(said(record), QStringLiteral("Not approved in Link · nothing ordered | Link didn't approve your purchase "
                                           "of Voltra Nano from Dec 17, so nothing was ordered."));
    record.linkReleased = false;
    // Link let it go without saying whether it approved: neither approved nor released, no amount named.
    record.linkGone = true;
    EXPECT_EQ(said(record), QStringLiteral("Nembry is still checking on this purchase | Nembry is still checking on "
                                           "your purchase of Voltra Nano from Dec 17. Whether it was ordered isn't "
                                           "known yet."));
    record.linkGone = false;
    record.state = ExecutorOrderRecord::State::placed;
    record.placedAtMs = record.approvedAtMs;
    record.total = QStringLiteral("43.19");
    record.currency = QStringLiteral("USD");
    EXPECT_EQ(said(record),
              QStringLiteral("Ordered Dec 17 · $43.19 | You already ordered Voltra Nano on Dec 17 for $43.19."));
    record.total.clear();
    record.currency.clear();
    EXPECT_EQ(said(record), QStringLiteral("Ordered Dec 17 | You already ordered Voltra Nano on Dec 17."));
}

// Through the window with real clicks: "Buy again" asks first and names the earlier order; only the answer "Buy again"
// starts a second purchase, which takes no earlier run up.
TEST_F(BuyerEarlierOrderTest, BuyingAgainAsksFirstAndNamesTheEarlierOrder)
{
    ledger.approved(user(), kRun, QStringLiteral("s1"), electraTerms(), 1'767'225'600'000);
    CommerceRunStatusResponse::ExecutorOrder order{QStringLiteral("A1"), QStringLiteral("64.79"),
                                                   QStringLiteral("USD")};
    ledger.placed(user(), kRun, order, 1'767'225'700'000);
    ledger.markSeen(user(), kRun);
    readyWithOrders();
    BuyerSurfaceView root(surface.get(), false);
    root.resize(1240, 760);
    root.show();
    QApplication::processEvents();
    root.settleTransitions();
    auto* forYou = root.findChild<BuyerForYouView*>();
    ASSERT_TRUE(forYou && forYou->buyButton());
    EXPECT_TRUE(forYou->buyButton()->text().startsWith(QStringLiteral("Buy again · ")))
        << forYou->buyButton()->text().toStdString();
    EXPECT_TRUE(root.findChild<QWidget*>(QStringLiteral("buyer.earlierOrder")));

    FakeAlertPresenter::Installed alerts;
    const struct {
        int answer;
        bool buys;
    } rows[] = {{1, false}, {-1, false}, {0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        alerts.fake->answers = {row.answer};
        QTest::mouseClick(forYou->buyButton(), Qt::LeftButton);
        QApplication::processEvents();
        root.settleTransitions();
        ASSERT_FALSE(alerts.fake->shown.isEmpty());
        const Alert& asked = alerts.fake->shown.last();
        EXPECT_EQ(asked.buttons.first(), QStringLiteral("Buy again"));
        EXPECT_TRUE(asked.informativeText.contains(QStringLiteral("Electra gooseneck kettle")));
        EXPECT_TRUE(asked.informativeText.contains(QStringLiteral("$64.79")));
        EXPECT_TRUE(asked.informativeText.contains(QStringLiteral("order #A1")));
        EXPECT_EQ(root.buySheet() != nullptr, row.buys);
    }
    const BuyerPurchase* fresh = surface->purchases().value(surface->leadPick()->id());
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->block().currentRunID()) << "the new purchase starts afresh";
    EXPECT_EQ(alerts.fake->shown.size(), 3);
}

// A run whose spend waits for the user in Link is no order: the window says it waits there and offers the approval,
// reopens the same spending-limit card without a question, and follows the agent once the run has moved on.
TEST_F(BuyerEarlierOrderTest, ARunWaitingForLinkOffersItsApprovalNotABuyAgain)
{
    ledger.approved(user(), kRun, QStringLiteral("s1"), electraTerms(), 1'767'225'600'000);
    readyWithOrders(true);
    const auto earlier = surface->earlierOrder();
    ASSERT_TRUE(earlier);
    EXPECT_TRUE(earlier->awaitingLink);
    EXPECT_EQ(earlier->line(QLocale::c(), QTimeZone::utc()), QStringLiteral("Waiting for Link · $64.79"));

    // The sheet opens on the run's pick with its spending limit, as before the application stopped.
    const QString electra = pickOf(withPicks, kElectra).id();
    ASSERT_EQ(surface->buySheetPickID(), electra);
    BuyerPurchase* purchase = surface->purchases().value(electra);
    ASSERT_TRUE(purchase);
    EXPECT_EQ(purchase->block().pendingSigningTerms(), electraTerms());
    EXPECT_EQ(approvalCardLabel(ActionCardFacts::read(*purchase, purchase->block())), QStringLiteral("Spending limit"));
    EXPECT_FALSE(purchase->pollingRunID()) << "nothing of the agent's steps while Link waits";

    BuyerSurfaceView root(surface.get(), false);
    root.resize(1240, 760);
    root.show();
    QApplication::processEvents();
    root.settleTransitions();
    auto* forYou = root.findChild<BuyerForYouView*>();
    ASSERT_TRUE(forYou && forYou->buyButton());
    EXPECT_EQ(forYou->buyButton()->text(), QStringLiteral("Approve in Link"));
    FakeAlertPresenter::Installed alerts;
    QTest::mouseClick(forYou->buyButton(), Qt::LeftButton);
    QApplication::processEvents();
    root.settleTransitions();
    EXPECT_TRUE(alerts.fake->shown.isEmpty()) << "no question: nothing was ordered";
    EXPECT_EQ(surface->buySheetPickID(), electra);
    EXPECT_EQ(surface->purchases().value(electra), purchase) << "the same purchase, not a second one";

    // Link approved while the application was away: the run is the agent's, followed as any other.
    ASSERT_TRUE(net->answer(
        "GET", QStringLiteral("/api/v1/commerce/runs/") + kRun + "/diagnostics", 200,
        QJsonObject{{"state", "running"}, {"safety_status", "executor_queued"}, {"progress_steps", QJsonArray()}}));
    FakePipeline::settle();
    EXPECT_EQ(purchase->pollingRunID(), kRun);
    EXPECT_FALSE(purchase->block().isConfirmingOrder());
}

// A run approved before whose status the servers don't give (a 404: a hiccup, or their records started over): the
// window takes it up as it stood, asks again after silence rather than taking the run for the agent's, and on a 404
// says it can't see the purchase and is still checking, offers nothing to buy, and leaves the asking to the order
// watcher. Only once the order watcher has found it ended (in the ledger) does the window show no order known for it;
// shown, it is told, nothing waits in Link any more, the card has no order to name, and the pick can be bought again.
TEST_F(BuyerEarlierOrderTest, StatusHiccupARunTakenUpAgainWaitsForTheWatchersEndAndCanThenBeBoughtAgain)
{
    using namespace std::chrono_literals;
    const QString status = QStringLiteral("/api/v1/commerce/runs/") + kRun + "/diagnostics";
    const QJsonObject unknown{{"error", "not_found"}, {"detail", "No run " + kRun + "."}};
    const QString notSeen = PurchaseReasonCopy::copy(PurchaseReasonCopy::Reason::runNotSeen);
    orders = &ledger; // the purchases keep their approvals where the window finds them
    for (const bool linkApproved : {false, true}) {
        SCOPED_TRACE(linkApproved ? "with the agent" : "waiting in Link");
        ledger.approved(user(), kRun, QStringLiteral("s1"), electraTerms(), 1'767'225'600'000);
        if (linkApproved)
            ledger.setAwaitingLink(user(), kRun, false);
        readyWithOrders(true);
        const QString electra = pickOf(withPicks, kElectra).id();
        BuyerPurchase* purchase = surface->purchases().value(electra);
        ASSERT_TRUE(purchase);
        if (!linkApproved) {
            ASSERT_TRUE(net->fail("GET", status));
            FakePipeline::settle();
            EXPECT_TRUE(purchase->block().isConfirmingOrder()) << "still waiting for Link, as far as anyone knows";
            EXPECT_FALSE(purchase->pollingRunID()) << "not taken for the agent's run";
            EXPECT_EQ(net->pending("GET", status), 0);
            scheduler->advance(5s);
            FakePipeline::settle();
            EXPECT_EQ(net->pending("GET", status), 1) << "asked again";
        }
        for (int ask = 0; ask < 3; ++ask) {
            while (net->pending("GET", status) > 0)
                ASSERT_TRUE(net->answer("GET", status, 404, unknown));
            FakePipeline::settle();
            EXPECT_EQ(purchase->block().runMessage(), notSeen);
            EXPECT_TRUE(purchase->block().confirmLeftOrderUnknown()) << "nothing is offered to buy";
            EXPECT_TRUE(purchase->isBusy());
            EXPECT_EQ(ledger.record(user(), kRun)->state, ExecutorOrderRecord::State::running);
            scheduler->advance(std::chrono::minutes(2));
            FakePipeline::settle();
            EXPECT_EQ(net->pending("GET", status), 0) << "the order watcher asks about it, the window does not";
        }

        // The order watcher found nothing of it anywhere, after its wait.
        ledger.notPlaced(user(), kRun, {QStringLiteral("run_unknown")}, 1'767'225'700'000);
        FakePipeline::settle();
        EXPECT_FALSE(purchase->block().isConfirmingOrder());
        EXPECT_FALSE(purchase->isPolling());
        EXPECT_EQ(purchase->block().runMessage(), PurchaseReasonCopy::copy(QStringList{QStringLiteral("run_unknown")}));
        EXPECT_TRUE(ledger.record(user(), kRun)->seen) << "shown, so told; kept for an order that may still show";
        EXPECT_FALSE(surface->earlierOrder());
        EXPECT_FALSE(purchase->isBusy()) << "the pick can be bought again";
        while (net->pending("GET", status) > 0)
            ASSERT_TRUE(net->answer("GET", status, 404, unknown));
        FakePipeline::settle();
        const int asked = int(net->calls("GET", status).size());
        scheduler->advance(std::chrono::minutes(5));
        FakePipeline::settle();
        EXPECT_EQ(net->calls("GET", status).size(), asked) << "nothing more is asked";
    }
}

// A purchase that ended without an order while no window showed it (the application was closed) is told in its own
// words when the card opens again, never by the line of an earlier order; shown once, it is not shown again.
TEST_F(BuyerEarlierOrderTest, APurchaseThatEndedWithoutAnOrderIsToldInItsOwnWordsNotByAnEarlierOrder)
{
    const QString earlierRun = QStringLiteral("1b2c3d4e-0000-4000-8000-000000000001");
    PurchaseTerms earlierTerms = electraTerms();
    earlierTerms.runID = earlierRun;
    ledger.approved(user(), earlierRun, QStringLiteral("s1"), earlierTerms, 1'767'225'600'000);
    ledger.placed(user(), earlierRun, {QStringLiteral("A1"), QStringLiteral("64.79"), QStringLiteral("USD")},
                  1'767'225'700'000);
    ledger.markSeen(user(), earlierRun);
    const struct {
        const char* name;
        QStringList reasons;
        QString said;
        bool approvableAgain;
    } rows[] = {
        {"refused in Link",
         {QStringLiteral("spend_request_denied")},
         PurchaseReasonCopy::copy(QStringList{QStringLiteral("spend_request_denied")}),
         false},
        {"the approval never went out",
         {QStringLiteral("approval_not_sent")},
         QStringLiteral("Nembry stopped before your approval reached it. No order was placed."),
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ledger.approved(user(), kRun, QStringLiteral("s1"), electraTerms(), 1'768'000'000'000);
        ledger.notPlaced(user(), kRun, row.reasons, 1'768'000'000'001);
        ledger.told(user(), kRun, ExecutorOrderRecord::State::ended); // the notification told it too
        readyWithOrders();

        const QString electra = pickOf(withPicks, kElectra).id();
        ASSERT_EQ(surface->buySheetPickID(), electra);
        BuyerPurchase* purchase = surface->purchases().value(electra);
        ASSERT_TRUE(purchase);
        EXPECT_EQ(purchase->block().runMessage(), row.said);
        EXPECT_TRUE(row.said.endsWith(QStringLiteral("No order was placed.")));
        EXPECT_FALSE(purchase->block().isConfirmingOrder());
        EXPECT_NE(purchase->runEnd(), BuyerPurchase::RunEnd::success);
        EXPECT_EQ(net->calls("POST", QStringLiteral("/api/v1/commerce/runs/") + kRun + "/confirm").size(), 0);
        // A run that still waits for this computer's approval offers its spending limit again.
        EXPECT_EQ(purchase->block().pendingSigningTerms().has_value() && !purchase->block().lastConfirmResponse(),
                  row.approvableAgain);
        // The card's order line is the earlier order's, with its own day and total.
        const auto earlier = surface->earlierOrder();
        ASSERT_TRUE(earlier);
        EXPECT_EQ(earlier->runID, earlierRun);
        EXPECT_FALSE(earlier->inFlight);
        EXPECT_TRUE(ledger.record(user(), kRun)->seen) << "shown, so the window opens on it once";

        readyWithOrders();
        EXPECT_FALSE(surface->buySheetPickID()) << "not shown again";
    }
}

// The store's own checkout placed the order in this window: the window says "Ordered" with what the store charged and
// offers "Buy again" as the shopping agent's route does; pressing it asks first, naming that order.
TEST_F(BuyerEarlierOrderTest, AStoreCheckoutOrderPlacedHereReadsOrderedWithBuyAgain)
{
    readyWithOrders();
    BuyerSurfaceView root(surface.get(), false);
    root.resize(1240, 760);
    root.show();
    QApplication::processEvents();
    root.settleTransitions();
    auto* forYou = root.findChild<BuyerForYouView*>();
    ASSERT_TRUE(forYou && forYou->buyButton());
    EXPECT_TRUE(forYou->buyButton()->text().startsWith(QStringLiteral("Buy · ")))
        << forYou->buyButton()->text().toStdString();

    const CommerceBuyerPick lead = *surface->leadPick();
    surface->openBuySheet(lead);
    BuyerPurchase* purchase = surface->purchases().value(lead.id());
    ASSERT_TRUE(purchase);
    CommerceRunConfirmResponse placed;
    placed.runId = QStringLiteral("r-store");
    placed.state = QStringLiteral("order_placed");
    placed.stepKey = QStringLiteral("order_placed");
    placed.message = QStringLiteral("Order placed.");
    placed.settled = true;
    placed.safetyStatus = QStringLiteral("order_placed");
    placed.order = CommerceOrderConfirmation{
        QStringLiteral("order-77"), QStringLiteral("placed"), 19.44, QStringLiteral("USD"), std::nullopt, std::nullopt};
    purchase->block().applyConfirmResponse(placed);
    // The purchase reads the block one turn later; the views redraw one turn after the window's model changed.
    QApplication::processEvents();
    QApplication::processEvents();
    root.settleTransitions();

    const auto earlier = surface->earlierOrder();
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->orderID, QStringLiteral("order-77"));
    const QString line = earlier->line(QLocale(), effectiveTimeZone());
    EXPECT_TRUE(line.startsWith(QStringLiteral("Ordered ")) && line.endsWith(QStringLiteral(" · $19.44")))
        << line.toStdString();
    EXPECT_EQ(forYou->buyButton()->text().left(9), QStringLiteral("Buy again")) << "the bar follows the order";
    auto* ordered = root.findChild<OVLabel*>(QStringLiteral("buyer.earlierOrder"));
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->text(), line);

    FakeAlertPresenter::Installed alerts;
    alerts.fake->answers = {1};
    QTest::mouseClick(forYou->buyButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(alerts.fake->shown.size(), 1);
    EXPECT_TRUE(alerts.fake->shown.first().informativeText.contains(QStringLiteral("order #order-77")));
    EXPECT_EQ(surface->purchases().value(lead.id()), purchase) << "cancelled: the placed purchase stays";
}

} // namespace
} // namespace orvane
