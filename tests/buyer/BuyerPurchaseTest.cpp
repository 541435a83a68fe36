/*
 * Drives a purchase object through its public calls and checks what reaches the fakes around it:
 * the block, the workspace, the network and the texting automation. A case builds a pick and hands
 * it to make(), puts the block or the tracker into a state, calls the purchase, then reads its
 * answers and the calls the fakes recorded. Table cases call make() again in each row, which gives
 * a new block whose counters start from zero. The workspace and the network fake outlive a row, so
 * those cases compare against a count taken earlier. Work that the purchase defers runs when
 * turn() is called.
 */
#include "BuyerPurchaseFixture.h"

#include "purchases/PurchaseReasonCopy.h"

#include "CapturingLog.h"
#include "WaitUntil.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunStepResponse.h"

namespace orvane {
namespace {

using namespace testing;

// These strings are compared exactly, both as inputs and as expected results, so a changed
// spelling has to match the value the purchase code uses.
const QString kProduct = QStringLiteral("product_link");
const QString kCheckout = QStringLiteral("checkout_link");
const QString kLocalRoute = QStringLiteral("local_executor");
const QString kCloud = QStringLiteral("cloud_executor");
// The apostrophes here are typographic ones, and the comparison with the block's message is exact.
const QString kStoreFailed = QStringLiteral("Couldn’t open the store’s page.");
const QString kGoLink = QStringLiteral("https://go.test/abc");

// Leaving out the outcome gives an option without one, which is a different case from an option
// with an empty mechanism; the route tests use both.
CommerceBuyerRouteOption option(const std::optional<QString>& mechanism, const std::optional<QString>& outcome = {})
{
    return CommerceBuyerRouteOption{mechanism, outcome, std::nullopt};
}

// Adds an editable copy of a run step to the fixture. The order is step(), then changes to the
// returned reference or m_step, then applyStep(); until that last call the block still holds the
// unedited step.
class BuyerPurchaseTest : public BuyerPurchaseFixture {
protected:
    // A run step of the block's run "r1".
    CommerceRunStepResponse& step(const QString& stepKey = QStringLiteral("cart_preparing"))
    {
        // The block's current run and the step name the same run, so the step counts as belonging
        // to the run in progress.
        block->setCurrentRunID(QStringLiteral("r1"));
        block->setLastRunStep(runStep(QStringLiteral("r1"), QStringLiteral("running"), stepKey));
        // This is a copy, so writing through the returned reference does not touch the block.
        // Calling step() again starts over from a new step and drops earlier edits.
        m_step = *block->lastRunStep();
        return m_step;
    }
    // Hands the edited copy back to the block, which is how the purchase gets to see the edits.
    void applyStep() { block->setLastRunStep(m_step); }

    // Holds the edits between step() and applyStep(). It keeps the last values after applyStep(),
    // so a test can change one field and apply it again.
    CommerceRunStepResponse m_step;
};

// Each row adds one source of higher rank while the lower ones stay set, so a swapped order shows
// up. In the row "route" the rail says cloud_executor and the route says checkout_link, and
// checkout_link must win.
TEST_F(BuyerPurchaseTest, MechanismPrefersTheChoiceThenTheRouteThenTheRailThenTheProductPage)
{
    struct Row {
        const char* name;
        std::optional<QString> chosen, route, rail;
        QString expected;
    };
    const Row rows[] = {
        {"nothing", {}, {}, {}, kProduct},
        {"rail", {}, {}, kCloud, kCloud},
        {"route", {}, kCheckout, kCloud, kCheckout},
        {"choice", kLocalRoute, kCheckout, kCloud, kLocalRoute},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make(buyerPick(row.route));
        // The rail is part of the prepare reply, not of the pick, so it needs a prepared block.
        // Rows without a rail leave the block unprepared.
        if (row.rail) {
            CommercePrepareResponse prepared = preparedReply();
            prepared.paymentRailSummary = CommercePaymentRailSummary{};
            prepared.paymentRailSummary->mechanism = row.rail;
            block->setPrepared(prepared);
        }
        if (row.chosen)
            purchase->chooseRoute(*row.chosen);
        EXPECT_EQ(purchase->mechanism(), row.expected);
    }
}

// Follows one purchase through its pick's route, two chosen alternatives and a run step, then
// checks the store label separately on new picks.
TEST_F(BuyerPurchaseTest, OutcomeRouteCodeAndStoreLabel)
{
    CommerceBuyerPick pick = buyerPick(kLocalRoute);
    pick.route->outcome = QStringLiteral("add_to_cart");
    // The outcome belongs to the option, so choosing another mechanism must also switch the
    // outcome. The second option has none, which has to give an empty string and not the outcome
    // of the route chosen before.
    pick.route->alternatives = QList{option(kCloud, QStringLiteral("checkout")), option(kCheckout)};
    make(pick);
    EXPECT_EQ(purchase->effectiveOutcome(), "add_to_cart");
    EXPECT_EQ(purchase->executorRoute(), 1);

    purchase->chooseRoute(kCloud); // looked up among the alternatives
    EXPECT_EQ(purchase->effectiveOutcome(), "checkout");
    EXPECT_EQ(purchase->executorRoute(), 2);
    purchase->chooseRoute(kCheckout); // an alternative without an outcome
    EXPECT_EQ(purchase->effectiveOutcome(), "");
    EXPECT_EQ(purchase->executorRoute(), 0);

    // The run's own step outranks the route.
    step().mechanism = kLocalRoute;
    // The chosen route is still checkout_link here, which gave code 0 above. Getting
    // local_executor and code 1 therefore proves that the values come from the step.
    m_step.outcome = QStringLiteral("add_to_cart");
    applyStep();
    EXPECT_EQ(purchase->effectiveMechanism(), kLocalRoute);
    EXPECT_EQ(purchase->executorRoute(), 1);

    struct Row {
        const char* name;
        std::optional<QString> domain, merchant;
        bool prepared;
        QString expected;
    };
    // The domain comes first and the merchant name is used when the domain is empty. In the
    // look-alike row the first letter is the Cyrillic U+0430, so the label must appear in its
    // ASCII xn-- form, where the difference can be seen.
    const Row rows[] = {
        {"domain", "shop.example", "Shop", true, "shop.example"},
        {"name", "", "Shop", true, "Shop"},
        {"prepared purchase: the server's domain is no store the window drew", {}, "", true, ""},
        {"a look-alike domain, as the Store row draws it", "\u0430mazon.com", "Amazon", true, "xn--mazon-3ve.com"},
        {"nothing", {}, {}, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommerceBuyerPick labelled = buyerPick();
        // Both fields are overwritten, even with no value, so the fixture's own store data cannot
        // supply the label.
        labelled.product->merchantDomain = row.domain;
        labelled.product->merchantName = row.merchant;
        make(labelled);
        if (row.prepared)
            readyBlock();
        EXPECT_EQ(purchase->storeLabel(), row.expected);
    }
}

TEST_F(BuyerPurchaseTest, RouteOptionsLeaveOutTheCurrentRouteAndPayChoiceNeedsAnExecutor)
{
    // The alternatives hold one usable route, one without a mechanism, one with an empty mechanism
    // and one equal to the current route. Just the first may be offered.
    CommerceBuyerPick pick = buyerPick(kCheckout);
    pick.route->alternatives = QList{option(kLocalRoute), option(std::nullopt), option(QString()), option(kCheckout)};
    make(pick);
    EXPECT_EQ(purchase->routeOptions(), QList{option(kLocalRoute)});
    // This list is the raw one: it keeps repeats and an empty entry, while routeOptions() above
    // filters them. Four alternatives add three entries, because the missing and the empty
    // mechanism together leave a single empty string.
    EXPECT_EQ(purchase->routeMechanisms(), (QStringList{kCheckout, kCheckout, kLocalRoute, "", kCheckout}));
    // The executor comes first and the other way to pay second. Without an executor among the
    // routes the choice is empty, as the product_link pick below shows.
    EXPECT_EQ(purchase->payChoice(), (QStringList{kLocalRoute, kCheckout}));

    purchase->setOtherOpen(true);
    // Choosing a route also closes the list of other routes and refreshes the block once.
    purchase->chooseRoute(kLocalRoute);
    EXPECT_FALSE(purchase->otherOpen());
    EXPECT_EQ(block->refreshes, 1);
    // With local_executor now current, checkout_link is offered twice, once from the pick's own
    // route and once from its alternatives; repeats are not merged.
    EXPECT_EQ(purchase->routeOptions(), (QList{option(kCheckout), option(kCheckout)}));

    make(buyerPick(kProduct));
    EXPECT_TRUE(purchase->routeOptions().isEmpty());
    EXPECT_TRUE(purchase->payChoice().isEmpty());
    make(buyerPick(kCloud));
    EXPECT_EQ(purchase->payChoice(), (QStringList{kCloud, kProduct}));
}

// In these rows busy and retry are never both true. A retry is offered after a failure where no
// order can exist, and a possible order blocks it, whether the news comes from the run's status or
// from a confirmation.
TEST_F(BuyerPurchaseTest, BusyAndRetryFollowTheRunAndTheConfirmation)
{
    struct Row {
        const char* name;
        std::function<void()> set;
        bool busy, retry;
    };
    // The run is queued first so that there is a run for the status answer to end. Only the safety
    // status differs between the two callers: "ok" allows a retry, "settlement_unconfirmed" does
    // not.
    const auto stoppedRun = [this](const QString& safety) {
        queuedRun();
        answerStatus("r1", {{"state", "failed"},
                            {"safety_status", safety},
                            {"progress_steps", QJsonArray{progressStep("stopped", {{"reason", "login_timeout"}})}}});
    };
    // For a blocked, unsettled confirmation the blocker decides: "settlement_unconfirmed" keeps
    // the purchase busy, "executor_unavailable" allows a retry, and "order_pressed" gives neither.
    const auto confirmed = [this](const QString& state, bool settled, const QStringList& blockers) {
        block->setLastConfirmResponse(confirmReply(state, "ok", settled, blockers));
    };
    const Row rows[] = {
        {"idle", [] {}, false, false},
        {"preparing a checkout", [this] { block->setIsPreparingCheckout(true); }, true, false},
        {"confirming", [this] { block->setIsConfirmingOrder(true); }, true, false},
        {"queued run", [this] { queuedRun(); }, true, false},
        {"run stopped without an order", [&] { stoppedRun("ok"); }, false, true},
        {"run stopped, order may exist", [&] { stoppedRun("settlement_unconfirmed"); }, false, false},
        {"settled confirmation", [&] { confirmed("completed", true, {}); }, false, false},
        {"order left unknown", [&] { confirmed("blocked", false, {"settlement_unconfirmed"}); }, true, false},
        {"blocked, order surely not placed", [&] { confirmed("blocked", false, {"executor_unavailable"}); }, false,
         true},
        {"blocked with an order pressed", [&] { confirmed("blocked", false, {"order_pressed"}); }, false, false},
        {"step without blockers", [this] { step(); }, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's function reaches the block through the fixture when it is called, so make()
        // has to run first or the state would land on the previous row's block.
        make(buyerPick(kLocalRoute));
        row.set();
        EXPECT_EQ(purchase->isBusy(), row.busy);
        EXPECT_EQ(purchase->canRetry(), row.retry);
    }
    // Not an executor route: nothing to retry.
    make(buyerPick(kCheckout));
    // This is the confirmation that allowed a retry in the table, now with checkout_link, so the
    // route alone makes the difference.
    block->setLastConfirmResponse(confirmReply("blocked", "ok", false, {"executor_unavailable"}));
    EXPECT_FALSE(purchase->canRetry());
}

TEST_F(BuyerPurchaseTest, RunOpenURLNeedsHttpsAsWritten)
{
    const std::pair<QString, bool> rows[] = {
        {kGoLink, true}, {"HTTPS://go.test/abc", false}, {"http://go.test/abc", false}};
    make();
    EXPECT_EQ(purchase->runOpenURL(), std::nullopt);
    for (const auto& [link, accepted] : rows) {
        SCOPED_TRACE(link.toStdString());
        // step() begins from a new step, so the link of the previous row is gone before this one
        // is set.
        step().goLink = link;
        m_step.phonePushAvailable = true;
        applyStep();
        EXPECT_EQ(purchase->runOpenURL(), accepted ? std::optional(link) : std::nullopt);
        EXPECT_EQ(purchase->canSendToIPhone(), accepted);
    }
    m_step.phonePushAvailable = false;
    applyStep();
    EXPECT_FALSE(purchase->canSendToIPhone());
}

// The pick's openUrl comes before its url, and the page from the run step serves when the pick has
// neither. An address with a scheme other than https opens nothing and leaves a message on the
// block.
TEST_F(BuyerPurchaseTest, ProductPageOpensTheBestAddressOrSaysItCouldNot)
{
    struct Row {
        const char* name;
        std::optional<QString> openUrl, url, storePage;
        std::optional<QString> opened; // none: nothing opens
    };
    const Row rows[] = {
        {"open_url", "https://go.example/m", "https://shop.example/mug", {}, "https://go.example/m"},
        {"url", {}, "https://shop.example/mug", {}, "https://shop.example/mug"},
        {"store page", {}, {}, "https://shop.test/p", "https://shop.test/p"},
        {"http", "http://shop.example/mug", {}, {}, {}},
        {"mailto", "mailto:a@shop.example", {}, {}, {}},
        {"no address", {}, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The workspace keeps its list across rows, so the expectations look at what was added
        // after this point.
        const qsizetype before = workspace.fake->opened().size();
        CommerceBuyerPick pick = buyerPick();
        pick.product->openUrl = row.openUrl;
        pick.product->url = row.url;
        make(pick);
        if (row.storePage) {
            // The store page comes from a run step on a prepared block, so both are set up before
            // the page is opened.
            readyBlock();
            CommerceRunStepResponse withPage = runStep("r0");
            withPage.openUrl = row.storePage;
            block->setLastRunStep(withPage);
        }
        purchase->openStorePage(false);
        // A failed open counts as an action too, unlike a refused checkout, which leaves
        // tookAction() false.
        EXPECT_TRUE(block->tookAction());
        EXPECT_TRUE(block->checkouts.isEmpty());
        if (row.opened) {
            EXPECT_EQ(workspace.fake->opened().mid(before), QList{QUrl(*row.opened)});
            EXPECT_EQ(purchase->linkOpened(), "shop.example page opened in your browser.");
            EXPECT_EQ(logged, QStringList{"Opened shop.example"});
            EXPECT_EQ(block->runMessage(), std::nullopt);
        } else {
            EXPECT_EQ(workspace.fake->opened().size(), before);
            EXPECT_EQ(purchase->linkOpened(), std::nullopt);
            EXPECT_EQ(block->runMessage(), kStoreFailed);
        }
    }
    // Without a store name the line begins with "The product".
    CommerceBuyerPick unnamed = buyerPick();
    unnamed.product->merchantDomain.reset();
    make(unnamed);
    purchase->openStorePage(false);
    EXPECT_EQ(purchase->linkOpened(), "The product page opened in your browser.");
}

// The two executor routes ask for "complete" and the other routes for "link". Saved address and
// Shop Pay go on for checkout_link with a Shopify link; the same route with a BigCommerce link
// leaves both off.
TEST_F(BuyerPurchaseTest, CheckoutStartsWithTheArgumentsOfItsRoute)
{
    using Checkout = FakePurchaseBlock::Checkout;
    const std::optional<QString> sku = QStringLiteral("sku1@red");
    struct Row {
        QString mechanism;
        std::optional<QString> linkType;
        Checkout expected;
        bool savedAddressAndShopPay;
    };
    const Row rows[] = {
        {kCheckout, kShopify, {true, false, "link", false, true, sku}, true},
        {kCheckout, kBigcommerce, {true, false, "link", false, true, sku}, false},
        {kLocalRoute, kShopify, {false, true, "complete", true, false, sku}, false},
        {kCloud, kShopify, {false, true, "complete", false, false, sku}, false},
        {"protocol_checkout", kShopify, {false, true, "link", false, false, sku}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mechanism.toStdString() + " " + row.linkType->toStdString());
        make(buyerPick(row.mechanism));
        readyBlock(row.linkType);
        // The landed prepare carries the same candidate id that ends each expected checkout, so
        // the purchase finds its own item prepared and goes ahead.
        landPrepare(*sku);
        purchase->openStorePage(false);
        EXPECT_TRUE(block->tookAction());
        EXPECT_EQ(block->checkouts, QList{row.expected});
        EXPECT_EQ(block->useSavedAddress(), row.savedAddressAndShopPay);
        EXPECT_EQ(block->preferShopPay(), row.savedAddressAndShopPay);
        // The latest landed prepare is applied once.
        EXPECT_EQ(block->updates.size(), 1);
        purchase->openStorePage(false);
        EXPECT_EQ(block->updates.size(), 1);
    }
}

// Each refusal must leave no checkout and no recorded action. What differs is what is said: the
// missing item gets a message on the block, a run or possible order gets a log line, and an owner
// that is not ready gets neither.
TEST_F(BuyerPurchaseTest, NoCheckoutWhenTheItemIsGoneTheOwnerIsNotReadyOrAnOrderMayExist)
{
    struct Row {
        const char* name;
        std::function<void()> set;
        std::optional<QString> runMessage;
        bool refusedLine = false; // the buyer log says why no second run starts
    };
    const Row rows[] = {
        {"gone",
         [this] {
             // A prepare is sent for the pick and a different item lands. The verdict is reached
             // on the next turn, so without turn() the item would not yet count as gone.
             purchase->prepareForPick();
             landPrepare("sku2");
             turn();
         },
         "This one isn’t available now; pick another."},
        {"owner not ready", [this] { purchase->ensureCurrent = [] { return false; }; }, {}},
        {"run under way", [this] { queuedRun(); }, {}, true},
        {"confirming", [this] { block->setIsConfirmingOrder(true); }, {}, true},
        {"settled", [this] { block->setLastConfirmResponse(confirmReply("completed", "ok", true)); }, {}, true},
        {"order may exist",
         [this] {
             queuedRun();
             answerStatus("r1", {{"state", "failed"}, {"safety_status", "settlement_unconfirmed"}});
             // reset() must not forget a run that may have placed an order. It keeps polling "r1",
             // and that still blocks a second checkout.
             purchase->reset();
             EXPECT_EQ(purchase->pollingRunID(), "r1");
         },
         {},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make(buyerPick(kCloud));
        readyBlock();
        row.set();
        // Setting up a row may itself leave a message on the block. Rows that expect none compare
        // with this value, so they check that the refusal changed nothing.
        const std::optional<QString> before = block->runMessage();
        // Created after the row's set-up, so the log holds what openStorePage() writes.
        CapturingLog log({QStringLiteral("com.orvane.Buyer")});
        purchase->openStorePage(false);
        EXPECT_EQ(
            log.contains(QStringLiteral("Not starting another checkout: a run is under way or an order may exist")),
            row.refusedLine);
        EXPECT_FALSE(block->tookAction());
        EXPECT_TRUE(block->checkouts.isEmpty());
        EXPECT_EQ(block->runMessage(), row.runMessage ? row.runMessage : before);
    }
}

// When the block reports a prepare for another pick, the purchase prepares its own pick and opens
// again by itself, once. The steps check that this waits for the reply, fires a single time and
// can be armed again by the user.
TEST_F(BuyerPurchaseTest, WrongPickIsPreparedAgainAndRetriedOnceAfterThePrepareLanded)
{
    make(buyerPick(kCloud));
    readyBlock();
    // Set to a value so that the check below can show that preparing again clears it.
    block->setSelectedMerchantDomain("shop.test");
    landPrepare("sku1@red"); // an earlier landing
    purchase->openStorePage(false);
    ASSERT_EQ(block->checkouts.size(), 1);

    block->preparedForAnotherPick();
    EXPECT_EQ(block->prepares, 1);
    EXPECT_EQ(block->selectedProductCandidateID(), "sku1@red");
    EXPECT_EQ(block->selectedMerchantDomain(), "");
    // The stamp is the number of prepares landed when this one was sent. One had landed earlier,
    // so it is 1, and the reply is recognised when the count reaches 2.
    EXPECT_EQ(purchase->ownPrepareSentAt(), 1);
    EXPECT_TRUE(purchase->retryAfterPrepare());

    // Still in flight: the block changes, nothing opens.
    tracker.beginPrepare(kIntentID);
    turn();
    EXPECT_EQ(block->checkouts.size(), 1);

    // The reply names the wanted candidate, so the retry may go ahead and no "gone" message
    // appears.
    CommercePrepareResponse reply = preparedReply(std::nullopt);
    reply.purchaseSheet.selectedProductCandidateId = QStringLiteral("sku1@red");
    tracker.recordReply(reply, kIntentID);
    tracker.finishPrepare(kIntentID);
    // Three block changes in the same turn must lead to one retry. The count goes from 1 to 2,
    // where a retry for each change would give 4.
    for (int i = 0; i < 3; ++i)
        block->setRunMessage(QStringLiteral("change %1").arg(i));
    EXPECT_EQ(block->checkouts.size(), 1); // not before the next turn
    turn();
    EXPECT_EQ(block->checkouts.size(), 2);
    EXPECT_EQ(purchase->ownPrepareSentAt(), std::nullopt);
    EXPECT_EQ(purchase->goneMessage(), std::nullopt);
    // Another turn must not repeat the retry, because the first one used it up.
    turn();
    EXPECT_EQ(block->checkouts.size(), 2);

    // The second refusal waits for the latest price; a user-started open re-arms the retry.
    block->preparedForAnotherPick();
    EXPECT_TRUE(purchase->awaitingLatestPrice());
    // The count stays at 1: the second refusal sends no further prepare, which keeps two
    // disagreeing sides from preparing in a loop.
    EXPECT_EQ(block->prepares, 1);
    purchase->openStorePage(false);
    EXPECT_FALSE(purchase->awaitingLatestPrice());
    block->preparedForAnotherPick();
    EXPECT_EQ(block->prepares, 2);
    EXPECT_FALSE(purchase->awaitingLatestPrice());

    // A pick without a candidate id cannot be prepared again.
    CommerceBuyerPick anonymous = buyerPick(kCloud);
    anonymous.candidateId.reset();
    make(anonymous);
    readyBlock();
    purchase->openStorePage(false);
    block->preparedForAnotherPick();
    EXPECT_TRUE(purchase->awaitingLatestPrice());
    EXPECT_EQ(block->prepares, 0);
}

// The candidate id is compared in two parts, split at the first "@". "sku1@red" and "sku1@blue"
// share the first part, so the colour is gone; "sku2@red" differs there, so the item is gone.
TEST_F(BuyerPurchaseTest, OwnPrepareForAnotherItemSaysWhatIsGone)
{
    const QString colour = QStringLiteral("That colour is gone; pick another.");
    const QString item = QStringLiteral("This one isn’t available now; pick another.");
    struct Row {
        QString wanted, prepared;
        int landings; // landed since the purchase's own prepare was sent
        std::optional<QString> gone;
    };
    // "@" against "@@" has an empty first part on both sides, so it counts as a colour change;
    // splitting at the last "@" would call it another item. With two landings the reply cannot be
    // tied to the purchase's own prepare, so nothing is declared gone.
    const Row rows[] = {
        {"sku1@red", "sku1@blue", 1, colour}, {"sku1@red", "sku2@red", 1, item},
        {"sku1@red", "@", 1, item},           {"@", "@@", 1, colour},
        {"sku1@red", "sku1@red", 1, {}},      {"sku1@red", "sku2@red", 2, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((row.wanted + " vs " + row.prepared).toStdString());
        CommerceBuyerPick pick = buyerPick(kCloud);
        pick.candidateId = row.wanted;
        make(pick);
        readyBlock();
        // Taken before prepareForPick(), because the stamp must equal the landings counted at the
        // moment of sending.
        const qint64 before = tracker.landings().value(kIntentID);
        purchase->prepareForPick();
        EXPECT_EQ(purchase->ownPrepareSentAt(), before);
        for (int i = 0; i < row.landings; ++i)
            landPrepare(row.prepared);
        turn();
        // The stamp is cleared whatever the verdict, also when two replies landed, so a later
        // landing is not judged against an old request.
        EXPECT_EQ(purchase->ownPrepareSentAt(), std::nullopt);
        EXPECT_EQ(purchase->goneMessage(), row.gone);
        if (row.gone) {
            EXPECT_EQ(block->runMessage(), row.gone);
            purchase->prepareForPick(); // gone: not prepared again
            EXPECT_EQ(block->prepares, 1);
        }
    }
}

TEST_F(BuyerPurchaseTest, SendToIPhoneTellsWhatThePushReached)
{
    // No value means that the push request itself failed, while zero or less means that it went
    // through and reached no phone. Both send the buyer to the code, with different wording.
    const std::pair<std::optional<qint64>, QString> rows[] = {
        {std::nullopt, "Couldn’t reach your iPhone. Scan the code instead."},
        {0, "No iPhone with Nembry notifications got it. Scan the code instead."},
        {-1, "No iPhone with Nembry notifications got it. Scan the code instead."},
        {2, "Sent to your iPhone. Tap the notification to pay."},
    };
    for (const auto& [reached, message] : rows) {
        SCOPED_TRACE(message.toStdString());
        make();
        QStringList pushed;
        std::function<void(std::optional<qint64>)> answer;
        // The hook keeps the callback instead of calling it, which holds the push open so that the
        // sending state and the second tap can be checked.
        purchase->pushReadyToPay = [&](const QString& runID, std::function<void(std::optional<qint64>)> done) {
            pushed << runID;
            answer = std::move(done);
        };
        purchase->sendToIPhone(); // no run step
        step().goLink = kGoLink;
        applyStep();
        purchase->sendToIPhone(); // no push offered
        m_step.phonePushAvailable = true;
        applyStep();
        purchase->sendToIPhone();
        EXPECT_TRUE(purchase->isSendingToIPhone());
        purchase->sendToIPhone(); // already sending
        // Four calls were made and one push went out: the first had no run step, the second no
        // push on offer, and the fourth came while the third was unanswered.
        EXPECT_EQ(pushed, QStringList{"r1"});
        answer(reached);
        EXPECT_FALSE(purchase->isSendingToIPhone());
        EXPECT_EQ(purchase->phoneMessage(), message);
    }
}

// Leaves pushReadyToPay as make() set it up, so this covers the real request: one POST whose body
// holds the run id and nothing else.
TEST_F(BuyerPurchaseTest, SendToIPhoneByDefaultPostsThroughTheClient)
{
    make();
    step().goLink = kGoLink;
    m_step.phonePushAvailable = true;
    applyStep();
    purchase->sendToIPhone();
    const auto calls = net->calls("POST", "/devices/push/ready-to-pay");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().body, (QJsonObject{{"run_id", "r1"}}));
}

// Texting takes two stages, a step request that asks for a link and then the send through the
// phone. The rows end it at different points, and each ending has its own message.
TEST_F(BuyerPurchaseTest, TextLinkToPhoneReportsEachOutcome)
{
    CommerceRunStepResponse withLink = runStep("r1");
    withLink.goLink = kGoLink;
    // This reply explains itself with a code, which becomes the message through
    // PurchaseReasonCopy. A failed request brings no codes and falls back to the general text
    // about the link.
    CommerceRunStepResponse withBlockers = runStep("r1");
    withBlockers.blockers = QStringList{"executor_unavailable"};
    // The returned function keeps its own copy of the reply, because it runs later in the loop,
    // after this call has ended.
    const auto answerStep = [this](const CommerceRunStepResponse& reply) {
        return [this, reply] { net->answer("POST", stepPath("r1"), 200, reply.encode()); };
    };
    // This text uses plain apostrophes, unlike the messages about the store page and the iPhone,
    // and it is compared exactly.
    const QString noLink = QStringLiteral("Couldn't make a link to send. Try again in a moment.");
    struct Row {
        const char* name;
        std::function<void()> answer;
        QString message;
    };
    const Row rows[] = {
        {"sent",
         [&] {
             messages->answer();
             answerStep(withLink)();
         },
         "Sent to your phone. The link works once, for 24 hours."},
        {"automation refused",
         [&] {
             messages->answer(TextingFailure::Kind::notAvailable);
             answerStep(withLink)();
         },
         "Your phone isn't reachable through KDE Connect. Check that it's paired and on the same network, then try again."},
        {"send failed",
         [&] {
             messages->answer(TextingFailure::Kind::noAnswer);
             answerStep(withLink)();
         },
         "KDE Connect couldn't send the link. Check that your phone can send texts, then try again."},
        {"codes", answerStep(withBlockers), PurchaseReasonCopy::copy(QStringList{"executor_unavailable"})},
        {"no codes", [&] { net->fail("POST", stepPath("r1")); }, noLink},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        signInAs(kUser);
        // A new fake for each row keeps an outcome set by an earlier row from answering this one.
        messages = std::make_shared<FakeMessagesAutomation>();
        textingOn();
        make();
        readyBlock(kShopify);
        CommerceRunStepResponse current = runStep("r1");
        current.goLink = kGoLink;
        current.openUrl = QStringLiteral("https://shop.test/checkout");
        block->setCurrentRunID(QStringLiteral("r1"));
        block->setLastRunStep(current);
        ASSERT_TRUE(block->canSendToPhone());
        // The network fake keeps its calls across rows, so the check below looks for exactly one
        // more, which also shows that the second tap sent nothing.
        const qsizetype steps = net->calls("POST", stepPath("r1")).size();

        purchase->textLinkToPhone();
        EXPECT_TRUE(block->isSendingToPhone());
        EXPECT_EQ(purchase->phoneMessage(), QStringLiteral("Sending…"));
        purchase->textLinkToPhone(); // already sending
        ASSERT_EQ(net->calls("POST", stepPath("r1")).size(), steps + 1);
        EXPECT_EQ(lastBody(stepPath("r1")), (QJsonObject{{"want_go_link", true}, {"own_handles", QJsonArray{}}}));
        row.answer();
        FakePipeline::settle();
        // The send ends asynchronously, so the message is read after the flag has dropped; before
        // that it would still say "Sending…".
        ASSERT_TRUE(waitUntil([&] { return !block->isSendingToPhone(); }));
        EXPECT_EQ(purchase->phoneMessage(), row.message);
    }
}

// Starts from a state where the link can be sent and takes away one condition in each row. A
// refusal is silent: no message and no request.
TEST_F(BuyerPurchaseTest, TextLinkToPhoneNeedsALinkTextingAndAHandle)
{
    struct Row {
        const char* name;
        std::function<void()> set;
    };
    const Row rows[] = {
        {"no https link", [this] { m_step.goLink = QStringLiteral("http://go.test/abc"); }},
        {"texting off", [this] { links->setEnabled(false, kUser); }},
        {"no handle", [this] { links->setHandle(QString(), kUser); }},
        {"signed out", [this] { signOut(); }},
        {"already sending", [this] { block->setIsSendingToPhone(true); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        signInAs(kUser);
        textingOn();
        make();
        step().goLink = kGoLink;
        m_step.openUrl = QStringLiteral("https://shop.test/checkout");
        // Runs before applyStep() because the first row edits m_step, and a later edit would not
        // reach the block.
        row.set();
        applyStep();
        purchase->textLinkToPhone();
        EXPECT_EQ(purchase->phoneMessage(), std::nullopt);
        EXPECT_TRUE(net->calls("POST", stepPath("r1")).isEmpty());
    }
}

} // namespace
} // namespace orvane
