#include "BuyerPurchaseFixture.h"
#include "buyer/ExecutorQueued.h"
#include "checkout/ExecutorOrderLedger.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "foundation/defaults/Defaults.h"
#include "purchases/PurchaseReasonCopy.h"

namespace orvane {
namespace {

using namespace testing;
using namespace std::chrono_literals;

const QString kLocal = QStringLiteral("local_executor");

QJsonObject running(const QJsonArray& steps = {})
{
    return {{"state", "running"}, {"safety_status", "ok"}, {"progress_steps", steps}};
}

QJsonObject placed(const QJsonObject& order, const QJsonArray& steps)
{
    return {{"state", "running"}, {"safety_status", "ok"}, {"executor_order", order}, {"progress_steps", steps}};
}

class BuyerPurchaseRunTest : public BuyerPurchaseFixture {
protected:
    void SetUp() override
    {
        BuyerPurchaseFixture::SetUp();
        // Status requests time out after 3 s, as long as a poll; here they wait for the test's answer.
        setShortTimeout(RequestTimeout::s3, std::chrono::minutes(10));
        make(buyerPick(kLocal));
        readyBlock();
    }

    // Advances the clock tick by tick until the next status request goes out; how long that took.
    std::chrono::seconds untilNextPoll()
    {
        const int before = statusRequests();
        std::chrono::seconds waited{0};
        while (statusRequests() == before && waited < std::chrono::minutes(5)) {
            scheduler->advance(3s);
            waited += 3s;
        }
        return waited;
    }

    QString line(const QString& kind, const PurchaseBlockProgress::Facts& facts = {}) const
    {
        return PurchaseBlockProgress::waitingText(kind, facts, purchase->executorRoute(), purchase->storeLabel(),
                                                  purchase->order());
    }
};

TEST_F(BuyerPurchaseRunTest, StatusIsAskedAtOnceThenEveryThreeSecondsOneAtATime)
{
    const QDateTime start = purchase->now();
    queuedRun();
    EXPECT_EQ(purchase->pollingRunID(), "r1");
    EXPECT_EQ(statusRequests(), 1);

    scheduler->advance(1s);
    EXPECT_EQ(purchase->now(), start.addSecs(1));
    scheduler->advance(2s); // a tick while the first request is out sends nothing
    EXPECT_EQ(statusRequests(), 1);
    EXPECT_EQ(purchase->now(), start.addSecs(3));

    answerStatus("r1", running());
    scheduler->advance(3s);
    EXPECT_EQ(statusRequests(), 2);
    ASSERT_TRUE(net->fail("GET", statusPath("r1")));
    FakePipeline::settle();
    scheduler->advance(3s); // a failed call changes nothing; the next tick asks again
    EXPECT_EQ(statusRequests(), 3);
    EXPECT_EQ(purchase->now(), start.addSecs(9));

    purchase->stopPolling();
    scheduler->advance(6s);
    EXPECT_EQ(statusRequests(), 3);
    EXPECT_EQ(purchase->now(), start.addSecs(9));

    // The same run is not watched again.
    block->setRunMessage(QStringLiteral("changed"));
    turn();
    EXPECT_EQ(statusRequests(), 3);
}

// The servers out of reach while a run is watched: the purchase says so until they answer again, a refusal included.
TEST_F(BuyerPurchaseRunTest, AnUnreachableServerIsSaidUntilItAnswersAgain)
{
    queuedRun();
    const struct {
        const char* name;
        std::function<bool()> reply;
        bool unreachable;
    } rows[] = {
        {"no connection", [this] { return net->fail("GET", statusPath("r1")); }, true},
        {"still none", [this] { return net->fail("GET", statusPath("r1")); }, true},
        {"a refusal is an answer", [this] { return net->answer("GET", statusPath("r1"), 500); }, false},
        {"gone again", [this] { return net->fail("GET", statusPath("r1")); }, true},
        {"a status", [this] { return net->answer("GET", statusPath("r1"), 200, running()); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.reply());
        FakePipeline::settle();
        EXPECT_EQ(purchase->serverUnreachable(), row.unreachable);
        untilNextPoll();
    }
    ASSERT_TRUE(net->fail("GET", statusPath("r1")));
    FakePipeline::settle();
    ASSERT_TRUE(purchase->serverUnreachable());
    purchase->stopPolling();
    EXPECT_FALSE(purchase->serverUnreachable()) << "a run no longer watched says nothing of the servers";
}

// Status polls answered with broken replies (a server error, a body that does not read): one may be a blip, several in
// a row are said, since what the purchase shows is then no longer current; any good answer clears it, and a refusal
// is an answer, not a broken one.
TEST_F(BuyerPurchaseRunTest, RepliesThatKeepFailingAreSaidUntilAGoodOneComes)
{
    queuedRun();
    const auto serverError = [this] { return net->answer("GET", statusPath("r1"), 503); };
    const auto unreadable = [this] { return net->answer("GET", statusPath("r1"), 200, QJsonObject{{"state", 7}}); };
    const struct {
        const char* name;
        std::function<bool()> reply;
        bool failing;
    } rows[] = {
        {"a server error", serverError, false},
        {"an unreadable reply", unreadable, false},
        {"a third broken reply in a row", serverError, true},
        {"still broken", unreadable, true},
        {"a status", [this] { return net->answer("GET", statusPath("r1"), 200, running()); }, false},
        {"broken again, once", serverError, false},
        {"a refusal", [this] { return net->answer("GET", statusPath("r1"), 403); }, false},
        {"broken", serverError, false},
        {"broken", serverError, false},
        {"broken, the third", unreadable, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.reply());
        FakePipeline::settle();
        EXPECT_EQ(purchase->repliesFailing(), row.failing);
        EXPECT_FALSE(purchase->serverUnreachable()) << "an answer came each time";
        untilNextPoll();
    }
    purchase->stopPolling();
    EXPECT_FALSE(purchase->repliesFailing()) << "a run no longer watched says nothing of the servers";
}

// Polls that fail come less and less often, doubling from the 3-second tick up to a minute, whatever the failure, and
// an answer brings the tick back.
TEST_F(BuyerPurchaseRunTest, FailingPollsComeLessOften)
{
    queuedRun();
    ASSERT_EQ(statusRequests(), 1);
    for (const std::chrono::seconds wait : {3s, 6s, 12s, 24s, 48s, 60s, 60s}) {
        ASSERT_TRUE(net->fail("GET", statusPath("r1")));
        FakePipeline::settle();
        EXPECT_EQ(untilNextPoll(), wait);
    }
    ASSERT_TRUE(net->answer("GET", statusPath("r1"), 503));
    FakePipeline::settle();
    EXPECT_EQ(untilNextPoll(), 60s) << "a server error is no answer either";
    answerStatus("r1", running());
    EXPECT_EQ(untilNextPoll(), 3s);
}

// The servers answer that they hold no such run (a 404). A run nothing was approved for (still preparing) ends at once,
// saying nothing was bought, and may be bought again. One with an approval kept waits: the window says it can't see it,
// offers nothing to buy and asks nothing more of its own (the order watcher asks), until the ledger says how it ended:
// its order, or no order known and buying again; shown, the end is told, and the record stays.
TEST_F(BuyerPurchaseRunTest, UnseenRunEndsAtOnceWithoutAnApprovalAndWaitsForTheLedgerWithOne)
{
    const QJsonObject unknown{{"error", "not_found"}, {"detail", "No run r1."}};
    const QStringList runUnknown{QStringLiteral("run_unknown")};
    const struct {
        const char* name;
        bool approved;
        std::function<void(ExecutorOrderLedger&)> decide; // as the order watcher decides
        bool ordered;
        QStringList ended;
    } rows[] = {
        {"a preparing run", false, {}, false, {QStringLiteral("run_unknown_unapproved")}},
        {"an approved run with no order anywhere", true,
         [&](ExecutorOrderLedger& l) { l.notPlaced(kUser, "r1", runUnknown, 20); }, false, runUnknown},
        {"an approved run whose order is found",
         true,
         [](ExecutorOrderLedger& l) {
             l.placed(kUser, "r1", {QStringLiteral("A1"), "43.19", "USD"}, 20);
         },
         true,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<Defaults> disk = Defaults::inMemory();
        ExecutorOrderLedger ledger([disk] { return disk; });
        orders = &ledger;
        make(buyerPick(kLocal));
        readyBlock();
        signing.state->statuses.clear();
        signing.state->watched.clear();
        if (row.approved) {
            ASSERT_TRUE(ledger.approved(kUser, "r1", "s1", PurchaseTerms(), 10));
            ledger.setAwaitingLink(kUser, "r1", false);
            queuedRun();
        } else {
            block->setCurrentRunID(QStringLiteral("r1"));
            block->setLastRunStep(runStep("r1", "running", "cloud_preparing"));
            turn();
        }
        ASSERT_EQ(purchase->pollingRunID(), "r1");
        ASSERT_TRUE(net->answerNewest("GET", statusPath("r1"), 404, unknown));
        FakePipeline::settle();
        turn();

        if (row.approved) {
            EXPECT_TRUE(purchase->runNotSeen());
            EXPECT_TRUE(purchase->isBusy()) << "nothing to buy while an order may come";
            EXPECT_EQ(block->lastConfirmResponse()->blockers, QStringList{QStringLiteral("run_not_seen")});
            ASSERT_EQ(signing.state->watched.size(), 1) << "handed to the order watcher";
            const int asked = statusRequests();
            scheduler->advance(std::chrono::minutes(20));
            EXPECT_EQ(statusRequests(), asked) << "the window asks nothing of its own meanwhile";
            EXPECT_TRUE(signing.state->statuses.isEmpty()) << "nor does the block";
            EXPECT_TRUE(purchase->isBusy());
            row.decide(ledger);
            turn();
        }
        EXPECT_FALSE(purchase->isPolling());
        EXPECT_FALSE(purchase->pollingRunID());
        EXPECT_FALSE(purchase->runNotSeen());
        ASSERT_TRUE(block->lastConfirmResponse());
        if (row.ordered) {
            EXPECT_TRUE(block->lastConfirmResponse()->settled);
            ASSERT_TRUE(block->lastConfirmResponse()->order);
            EXPECT_EQ(block->lastConfirmResponse()->order->orderId, "A1");
            EXPECT_TRUE(ledger.record(kUser, "r1")->seen);
            EXPECT_TRUE(logged.contains("Order placed at shop.example · #A1")) << logged.join(u'\n').toStdString();
        } else {
            EXPECT_EQ(block->lastConfirmResponse()->blockers, row.ended);
            EXPECT_EQ(block->runMessage(), PurchaseReasonCopy::copy(row.ended));
            if (row.approved) {
                EXPECT_TRUE(ledger.record(kUser, "r1")->seen) << "shown, so told, and kept for an order that shows";
            }
            EXPECT_FALSE(purchase->isBusy()) << "the pick may be bought again";
            EXPECT_FALSE(block->confirmLeftOrderUnknown());
        }
        const int asked = statusRequests();
        scheduler->advance(std::chrono::minutes(5));
        EXPECT_EQ(statusRequests(), asked) << "nothing more is asked";
        purchase.reset();
    }
    orders = nullptr;
}

// A run the servers don't show, then show again: the window takes up its own watch once the block has the run's
// status again.
TEST_F(BuyerPurchaseRunTest, UnseenRunShownAgainIsWatchedAgain)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    orders = &ledger;
    make(buyerPick(kLocal));
    readyBlock();
    ASSERT_TRUE(ledger.approved(kUser, "r1", "s1", PurchaseTerms(), 10));
    ledger.setAwaitingLink(kUser, "r1", false);
    queuedRun();
    ASSERT_TRUE(net->answerNewest("GET", statusPath("r1"), 404, QJsonObject{{"error", "not_found"}}));
    FakePipeline::settle();
    turn();
    ASSERT_TRUE(purchase->runNotSeen());
    // The order watcher marks the record unseen, then has a status again.
    ledger.notKnown(kUser, "r1", 20);
    ledger.known(kUser, "r1");
    ASSERT_EQ(signing.state->statuses.size(), 1) << "the block reads where the run stands";
    CommerceRunStatusResponse queued;
    queued.state = QStringLiteral("running");
    queued.safetyStatus = QStringLiteral("executor_queued");
    signing.state->statuses.last().completion(queued);
    turn();
    EXPECT_FALSE(purchase->runNotSeen());
    EXPECT_TRUE(purchase->isPolling());
    EXPECT_EQ(purchase->pollingRunID(), "r1");
    purchase.reset();
    orders = nullptr;
}

TEST_F(BuyerPurchaseRunTest, WatchingStartsForAPreparingStepOrAQueuedExecutorOnly)
{
    const std::pair<QString, bool> rows[] = {
        {"cloud_preparing", true}, {"cart_preparing", true}, {"cloud_start", false}};
    for (const auto& [stepKey, watched] : rows) {
        SCOPED_TRACE(stepKey.toStdString());
        make(buyerPick(kLocal));
        block->setCurrentRunID(QStringLiteral("r1"));
        block->setLastRunStep(runStep("r1", "running", stepKey));
        turn();
        EXPECT_EQ(purchase->pollingRunID().has_value(), watched);
    }
}

TEST_F(BuyerPurchaseRunTest, ARepliesForAnOldRunAreIgnored)
{
    queuedRun();
    purchase->startPolling(QStringLiteral("r2"));
    EXPECT_EQ(statusRequests("r2"), 1);
    answerStatus("r1", placed({{"order_id", "OLD"}}, {progressStep("opening")}));
    EXPECT_EQ(purchase->order(), std::nullopt);
    EXPECT_TRUE(purchase->steps().isEmpty());
    EXPECT_TRUE(logged.isEmpty());

    // After a reset the watched run's reply is dropped too, and nothing is asked any more.
    purchase->reset();
    EXPECT_EQ(purchase->pollingRunID(), std::nullopt);
    EXPECT_EQ(block->refreshes, 1);
    answerStatus("r2", running({progressStep("opening")}));
    EXPECT_TRUE(purchase->steps().isEmpty());
    scheduler->advance(10s);
    EXPECT_EQ(statusRequests("r2"), 1);
}

TEST_F(BuyerPurchaseRunTest, EachStepIsLoggedOnce)
{
    queuedRun();
    const QJsonArray two{progressStep("opening"), progressStep("address_filled")};
    answerStatus("r1", running(two));
    EXPECT_EQ(logged, (QStringList{line("opening"), line("address_filled")}));
    EXPECT_EQ(purchase->steps().size(), 2);

    scheduler->advance(3s);
    answerStatus("r1", {{"state", "running"}, {"safety_status", "ok"}}); // no list: steps empty, nothing logged
    EXPECT_TRUE(purchase->steps().isEmpty());
    EXPECT_EQ(purchase->loggedSteps(), 2);

    scheduler->advance(3s);
    answerStatus("r1", running(QJsonArray(two) << progressStep("card_filled")));
    EXPECT_EQ(logged, (QStringList{line("opening"), line("address_filled"), line("card_filled")}));
    EXPECT_EQ(purchase->steps().size(), 3);

    // A new run starts the list again.
    purchase->startPolling(QStringLiteral("r2"));
    answerStatus("r2", running({progressStep("opening")}));
    EXPECT_EQ(logged.size(), 4);
}

TEST_F(BuyerPurchaseRunTest, PlacedOrderIsLoggedOnceAndItsStopStepIsNot)
{
    queuedRun();
    const QJsonArray steps{progressStep("opening"), progressStep("stopped", {{"reason", "order_placed"}})};
    answerStatus("r1", placed({{"order_id", "A1"}, {"total", "12.00"}, {"currency", "USD"}}, steps));
    EXPECT_EQ(logged, (QStringList{line("opening"), "Order placed at shop.example · #A1"}));
    EXPECT_TRUE(purchase->orderMayExist());
    EXPECT_FALSE(purchase->isPolling());
    EXPECT_FALSE(purchase->isBusy());

    // The settled confirmation of the same order adds nothing.
    CommerceRunConfirmResponse settled = confirmReply("completed", "ok", true);
    settled.order = CommerceOrderConfirmation{};
    settled.order->orderId = QStringLiteral("A1");
    block->setLastConfirmResponse(settled);
    turn();
    EXPECT_EQ(logged.size(), 2);
}

TEST_F(BuyerPurchaseRunTest, SettledConfirmationLogsTheOrderWithTheIdItHas)
{
    struct Row {
        const char* name;
        std::optional<QString> order, confirmation;
        QString expected;
    };
    const Row rows[] = {
        {"order", "A1", "B2", "Order placed at shop.example · #A1"},
        {"confirmation", {}, "B2", "Order placed at shop.example · #B2"},
        {"no id", {}, {}, "Order placed at shop.example"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make(buyerPick(kLocal));
        CommerceRunConfirmResponse settled = confirmReply("completed", "ok", true);
        settled.order = CommerceOrderConfirmation{};
        settled.order->orderId = row.order;
        settled.orderConfirmation = CommerceOrderConfirmation{};
        settled.orderConfirmation->orderId = row.confirmation;
        block->setLastConfirmResponse(settled);
        turn();
        block->setRunMessage(QStringLiteral("again"));
        turn();
        EXPECT_EQ(logged, QStringList{row.expected});
    }
    // From the status, an order without an id but with a total ends after the store.
    make(buyerPick(kLocal));
    queuedRun();
    answerStatus("r1", placed({{"total", "12.00"}, {"currency", "USD"}}, {progressStep("stopped")}));
    EXPECT_EQ(logged, QStringList{"Order placed at shop.example"});
}

TEST_F(BuyerPurchaseRunTest, OrderMayExistFromEachSignalAndStays)
{
    struct Row {
        const char* name;
        QJsonObject status;
    };
    const Row rows[] = {
        {"order", {{"state", "running"}, {"safety_status", "ok"}, {"executor_order", QJsonObject{}}}},
        {"unconfirmed", {{"state", "running"}, {"safety_status", "settlement_unconfirmed"}}},
        {"pressed",
         {{"state", "running"},
          {"safety_status", "ok"},
          {"diagnostics", QJsonObject{{"blocker_codes", QJsonArray{"x", "order_pressed"}}}}}},
        {"unfenced",
         {{"state", "running"},
          {"safety_status", "ok"},
          {"diagnostics", QJsonObject{{"blocker_codes", QJsonArray{"order_unfenced"}}}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make(buyerPick(kLocal));
        queuedRun();
        answerStatus("r1", row.status);
        EXPECT_TRUE(purchase->orderMayExist());
        EXPECT_TRUE(purchase->isPolling());
        scheduler->advance(3s);
        answerStatus("r1", running());
        EXPECT_TRUE(purchase->orderMayExist());
        purchase->reset();
        EXPECT_EQ(purchase->pollingRunID(), "r1");
        EXPECT_EQ(block->refreshes, 0);
    }
    make(buyerPick(kLocal));
    queuedRun();
    answerStatus("r1", {{"state", "running"},
                        {"safety_status", "ok"},
                        {"diagnostics", QJsonObject{{"blocker_codes", QJsonArray{"executor_unavailable"}}}}});
    EXPECT_FALSE(purchase->orderMayExist());
}

TEST_F(BuyerPurchaseRunTest, TerminalStateStopsWatchingWithoutAnEndStage)
{
    for (const QString state : {"cancelled", "canceled", "failed"}) {
        SCOPED_TRACE(state.toStdString());
        make(buyerPick(kLocal));
        const int before = statusRequests();
        queuedRun();
        answerStatus(
            "r1", {{"state", state}, {"safety_status", "ok"}, {"progress_steps", QJsonArray{progressStep("opening")}}});
        EXPECT_FALSE(purchase->progressStage().stop.has_value());
        EXPECT_FALSE(purchase->isPolling());
        EXPECT_EQ(purchase->pollingRunID(), "r1");
        // The run is still counted as watched, so no other route is taken until a reset.
        purchase->chooseRoute(QStringLiteral("checkout_link"));
        EXPECT_EQ(purchase->mechanism(), kLocal);
        scheduler->advance(10s);
        EXPECT_EQ(statusRequests(), before + 1);
    }
}

TEST_F(BuyerPurchaseRunTest, APurchaseThatIsGoneSendsNothingAndTakesNoLateReply)
{
    queuedRun();
    ASSERT_EQ(statusRequests(), 1);
    bool destroyed = false;
    QObject::connect(purchase.get(), &QObject::destroyed, [&] { destroyed = true; });
    block->setRunMessage(QStringLiteral("a change still queued"));
    purchase.reset();
    EXPECT_TRUE(destroyed);
    turn();
    answerStatus("r1", running({progressStep("opening")}));
    scheduler->advance(10s);
    EXPECT_EQ(statusRequests(), 1);
    EXPECT_TRUE(logged.isEmpty());
}

} // namespace
} // namespace orvane
