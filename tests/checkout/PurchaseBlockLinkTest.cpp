// The Link approval of a purchase: the press, the confirmation, the spend request's pages and its end.

#include "PurchaseBlockFixture.h"

#include "CapturingLog.h"

#include "checkout/ExecutorOrderWatcher.h"
#include "checkout/LinkWalletDevice.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "purchases/PurchaseReasonCopy.h"

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

using RunError = LinkSpendRequestRunner::RunError;

// Both paths are tied to r1, the run that linkReady sets by hand; a request for any other run is
// not counted by confirms().
const QString kConfirmPath = kRunsPath + QStringLiteral("/r1/confirm");
const QString kStatusPath = kRunsPath + QStringLiteral("/r1/diagnostics");
const QString kPlacingOrder = QStringLiteral("Placing order…");
// Shown while the run's status is polled, where kPlacingOrder stands while a confirmation is out;
// the tests tell the two phases apart by these sentences.
const QString kCheckingOrder = QStringLiteral("Checking whether the order went through…");
const QString kApprove = QStringLiteral(
    "Approve this purchase in Link. To cancel it, decline it there; unanswered, it lapses and nothing is ordered. Keep Nembry open.");
// Two different pages, so a test can tell which of the two handlers last set a link.
const QUrl kPage(QStringLiteral("https://app.link.com/spend/r1"));
const QUrl kActionPage(QStringLiteral("https://app.link.com/action/r1"));

// The list of codes is sent even when empty, and the safety status then decides: a waiting status
// with executor_login and no codes yields executor_login.
QJsonObject statusJSON(const QString& state, const QString& safety, const QStringList& codes = {})
{
    return {{"state", state},
            {"safety_status", safety},
            {"diagnostics", QJsonObject{{"blocker_codes", QJsonArray::fromStringList(codes)}}},
            {"progress_steps", QJsonArray()}};
}

// Begins where the purchase can already be pressed: the run, its step and the prepared reply are
// set on the model directly, with no start or step request on the network.
class PurchaseBlockLinkTest : public PurchaseBlockFixture {
protected:
    void SetUp() override
    {
        PurchaseBlockFixture::SetUp();
        // The device is stored under a key that ends in the user id. It is read after the model
        // has been made, so a test can still remove it before the press.
        home.defaults()->setString(QLatin1String(kLinkWalletDeviceIDPrefix) + kUser, kLinkDevice);
        linkReady();
    }

    // A run paid through Link: its step waits for the user on a rail that may be confirmed here.
    void linkReady()
    {
        CommercePrepareResponse prepared = preparedReply();
        CommercePaymentRailSummary rail;
        rail.provider = QStringLiteral("ucp_checkout");
        rail.currency = QStringLiteral("USD");
        // Together with the rail's provider and the step's mechanism below, this makes the run one
        // that the press may confirm.
        rail.safeForConfirm = true;
        prepared.paymentRailSummary = rail;
        model->setPrepared(prepared);
        CommerceRunStepResponse step = runStep(QStringLiteral("r1"), QStringLiteral("waiting_for_user"),
                                               QStringLiteral("confirm_total"));
        // A store's own checkout, unlike executorReadyStep, whose local_executor mechanism marks a
        // run of the agent.
        step.mechanism = QStringLiteral("protocol_checkout");
        model->setLastRunStep(step);
        // Must equal the run id in the step above; the tests switch it to r2 to make the model's
        // pending work stale.
        model->setCurrentRunID(QStringLiteral("r1"));
    }

    // These return the fakes' own lists by reference, so clearing or taking from them changes what
    // the fakes have recorded.
    QList<FakePurchaseSetup::Check>& checks() { return setupSeam.state->checks; }
    QList<FakeExecutorSigning::Status>& statuses() { return signing.state->statuses; }
    QList<FakeLinkSpend::Call>& spends() { return *linkSpend.calls; }
    qsizetype confirms() const { return net->calls("POST", kConfirmPath).size(); }

    // Pressed, the set-up found complete, and the confirmation out.
    void pressed()
    {
        // Confirmations add up over the whole test, across models too, so the new one is counted
        // from here and not from zero.
        const qsizetype before = confirms();
        model->buyWithLink();
        // Exactly one, so a test that presses on a second model must clear the earlier check
        // first.
        ASSERT_EQ(checks().size(), 1);
        setupSeam.answerCheck(QList<PurchaseSetupStep>{});
        ASSERT_EQ(confirms(), before + 1);
    }

    void answerConfirm(const CommerceRunConfirmResponse& reply)
    {
        // The newest, because a test may have sent several confirmations to this same path.
        ASSERT_TRUE(net->answerNewest("POST", kConfirmPath, 200, reply.encode()));
        FakePipeline::settle();
    }

    // A confirmation that waits for Link, answered; the spend request is out.
    void awaitingLink()
    {
        // Three stages in a fixed order: the set-up check, the confirmation, then the reply whose
        // pending code hands over to Link. The list of spend requests must be empty beforehand,
        // since exactly one is expected after it.
        pressed();
        answerConfirm(
            confirmReply("waiting_for_user", "payment_approval_pending", false, {"payment_approval_pending"}));
        ASSERT_EQ(spends().size(), 1);
    }

    // The same on a new model, with the fakes' records cleared.
    void freshAwaitingLink()
    {
        // The old model is replaced before the lists are cleared, so none of its stored callbacks
        // is left for the next case to pick up. The network's calls are not cleared; pressed()
        // allows for that.
        model = makeModel();
        linkReady();
        spends().clear();
        checks().clear();
        statuses().clear();
        awaitingLink();
    }

    // Ends the newest spend request, so one must be out already.
    void finish(const LinkSpendRequestRunner::Outcome& outcome) { spends().last().completion(outcome); }

    // Answers every status request of a poll chain with none until it gives up; returns how many there were.
    int exhaustPoll()
    {
        int asked = 0;
        while (!statuses().isEmpty()) {
            // Taken off the list before it is answered, so a request made in response is seen as a
            // new one by the loop.
            auto status = statuses().takeFirst();
            ++asked;
            status.completion(std::nullopt);
            // Moves time on far enough for the next attempt to be sent. In a chain of three, the
            // third advance brings no new request, the list stays empty and 3 is returned.
            scheduler->advance(2s);
        }
        return asked;
    }
};

// Holds the order of the press: nothing may be confirmed until the set-up check has come back with
// no steps left to do.
TEST_F(PurchaseBlockLinkTest, ThePressRunsTheSetUpCheckThenConfirmsWithTheDevice)
{
    model->buyWithLink();
    EXPECT_TRUE(model->tookAction());
    ASSERT_EQ(checks().size(), 1);
    EXPECT_FALSE(checks().first().chromeCheckout);
    // The check is still unanswered, so a confirmation at this point would have skipped it.
    EXPECT_EQ(confirms(), 0);
    setupSeam.answerCheck(QList<PurchaseSetupStep>{});
    ASSERT_EQ(confirms(), 1);
    const QJsonObject body = lastBody(kConfirmPath);
    EXPECT_EQ(body.value("run_id").toString(), QStringLiteral("r1"));
    EXPECT_EQ(body.value("link_device_id").toString(), kLinkDevice);
    // A payment through Link sends the device id and no signed payload.
    EXPECT_FALSE(body.contains("signed_payload"));
    EXPECT_TRUE(model->isConfirmingOrder());
    EXPECT_EQ(model->runMessage(), kPlacingOrder);

    // A second press while the confirmation is out does nothing.
    model->buyWithLink();
    EXPECT_EQ(checks().size(), 1);
}

TEST_F(PurchaseBlockLinkTest, AChangedRunStopsThePressAndItsContinuation)
{
    model->buyWithLink();
    // The run changes between the check and its answer. The continuation compares runs again, so
    // not one request goes out.
    model->setCurrentRunID(QStringLiteral("r2"));
    setupSeam.answerCheck(QList<PurchaseSetupStep>{});
    EXPECT_EQ(net->calls().size(), 0);

    model = makeModel();
    linkReady();
    model->setCurrentRunID(std::nullopt);
    // Without a run the press still counts as an action but asks for no check; the one check in
    // the list is left from the first half.
    model->buyWithLink();
    EXPECT_TRUE(model->tookAction());
    EXPECT_TRUE(checks().size() == 1) << "no check for a press without a run";
}

TEST_F(PurchaseBlockLinkTest, AFailedConfirmationChecksTheRunThreeTimes)
{
    pressed();
    // Set up before the failing answer, so that the line logged while it is handled is caught.
    CapturingLog log{QStringList{QStringLiteral("com.orvane.API")}};
    ASSERT_TRUE(net->answer("POST", kConfirmPath, 404, QJsonObject{{"detail", "gone"}}));
    FakePipeline::settle();
    EXPECT_TRUE(log.contains(QStringLiteral("Commerce confirm error: "))) << log.messages().join('\n').toStdString();
    // A failed request does not prove that no order was placed, so the model asks for the run's
    // status and does not report a failure yet.
    EXPECT_EQ(model->runMessage(), kCheckingOrder);
    ASSERT_EQ(statuses().size(), 1);
    EXPECT_EQ(statuses().first().runID, QStringLiteral("r1"));
    EXPECT_EQ(exhaustPoll(), 3);
    // Three answers without a status leave the result open, and the reply made up at the end says
    // so with this code.
    EXPECT_EQ(model->lastConfirmResponse()->blockers, QStringList{"settlement_unconfirmed"});
    EXPECT_FALSE(model->isConfirmingOrder());
}

TEST_F(PurchaseBlockLinkTest, AReplyWaitingForLinkStartsTheSpendRequestOnlyWithADevice)
{
    // A page left from an earlier set-up; the checks below show that starting a spend request
    // clears it.
    model->setLinkSetupURL(kActionPage);
    awaitingLink();
    EXPECT_EQ(spends().first().runID, QStringLiteral("r1"));
    EXPECT_EQ(spends().first().userID, kUser);
    EXPECT_TRUE(model->isConfirmingOrder());
    EXPECT_TRUE(model->isAwaitingLinkApproval());
    EXPECT_FALSE(model->linkApprovalURL());
    EXPECT_FALSE(model->linkSetupURL());
    // The reply's own message was the success sentence; while Link is awaited the model shows the
    // approval text in its place.
    EXPECT_EQ(model->runMessage(), kApprove);
    EXPECT_EQ(model->lastConfirmResponse()->blockers, QStringList{"payment_approval_pending"});

    // Without a stored device the same reply is applied as it stands.
    model = makeModel();
    linkReady();
    // Removed after the model was made and before the press, which is early enough for the
    // confirmation to go out without a device.
    home.defaults()->remove(QLatin1String(kLinkWalletDeviceIDPrefix) + kUser);
    spends().clear();
    checks().clear();
    model->buyWithLink();
    setupSeam.answerCheck(QList<PurchaseSetupStep>{});
    EXPECT_FALSE(lastBody(kConfirmPath).contains("link_device_id"));
    answerConfirm(confirmReply("waiting_for_user", "payment_approval_pending", false, {"payment_approval_pending"}));
    EXPECT_TRUE(spends().isEmpty());
    EXPECT_FALSE(model->isConfirmingOrder());
    EXPECT_FALSE(model->isAwaitingLinkApproval());
    // With no spend request to wait for, the text comes from the blocker code, and again not from
    // the reply's message.
    EXPECT_EQ(model->runMessage(), PurchaseReasonCopy::copy(QStringList{"payment_approval_pending"}));
}

TEST_F(PurchaseBlockLinkTest, PagesReachTheModelOnlyForItsRunAndUser)
{
    awaitingLink();
    spends().first().onApproval(kPage);
    EXPECT_EQ(model->linkApprovalURL(), kPage);
    EXPECT_FALSE(model->linkSetupURL());
    // An action page replaces the approval link and also becomes the set-up link, whereas an
    // approval page sets the approval link alone.
    spends().first().onAction(kActionPage);
    EXPECT_EQ(model->linkApprovalURL(), kActionPage);
    EXPECT_EQ(model->linkSetupURL(), kActionPage);

    const QUrl late(QStringLiteral("https://app.link.com/late"));
    // First only the run differs, and both handlers must be ignored.
    model->setCurrentRunID(QStringLiteral("r2"));
    spends().first().onApproval(late);
    spends().first().onAction(late);
    // The run is put back so that the user is now the only difference; otherwise the run check
    // alone could explain the result.
    model->setCurrentRunID(QStringLiteral("r1"));
    signInAs(kOtherUser);
    spends().first().onApproval(late);
    spends().first().onAction(late);
    spends().first().completion(LinkSpendResult{QStringLiteral("order_placed"), true, {}});
    EXPECT_EQ(model->linkApprovalURL(), kActionPage);
    EXPECT_EQ(model->linkSetupURL(), kActionPage);
    // The late completion was dropped as well: the model still waits, and the settled order led to
    // no second confirmation.
    EXPECT_TRUE(model->isAwaitingLinkApproval());
    EXPECT_EQ(confirms(), 1);
}

TEST_F(PurchaseBlockLinkTest, TheApprovalPageOpensOnlyWhileAwaited)
{
    // Pressed at each stage in turn: before the wait, during it without a page, with a page, and
    // after it. Only the third opens something.
    model->openLinkApproval();
    awaitingLink();
    model->openLinkApproval();
    EXPECT_TRUE(workspace.fake->opened().isEmpty()) << "no page yet";
    spends().first().onApproval(kPage);
    model->openLinkApproval();
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{kPage});
    // The page is still known here, so it is the flag alone that keeps it from opening again.
    model->setIsAwaitingLinkApproval(false);
    model->openLinkApproval();
    EXPECT_EQ(workspace.fake->opened().size(), 1);
}

TEST_F(PurchaseBlockLinkTest, ASettledOrderIsConfirmedAgain)
{
    awaitingLink();
    spends().first().onApproval(kPage);
    // Placed and settled is the one end that is not taken at its word: the model confirms once
    // more with the same device and stays busy until that reply arrives.
    finish(LinkSpendResult{QStringLiteral("order_placed"), true, {}});
    EXPECT_FALSE(model->isAwaitingLinkApproval());
    EXPECT_FALSE(model->linkApprovalURL());
    EXPECT_TRUE(model->isConfirmingOrder());
    // One from the press and one from the settled end.
    ASSERT_EQ(confirms(), 2);
    EXPECT_EQ(lastBody(kConfirmPath).value("link_device_id").toString(), kLinkDevice);
    answerConfirm(confirmReply("order_placed", "order_placed", true));
    EXPECT_FALSE(model->isConfirmingOrder());
    EXPECT_EQ(model->runMessage(), QStringLiteral("Ordered from Shop."));

    // A second confirmation that fails is followed by the three-attempt check.
    model = makeModel();
    linkReady();
    spends().clear();
    checks().clear();
    // Two confirmations are already recorded from the first model, so this press makes the third
    // and the settled end the fourth.
    awaitingLink();
    finish(LinkSpendResult{QStringLiteral("order_placed"), true, {}});
    CapturingLog log{QStringList{QStringLiteral("com.orvane.API")}};
    ASSERT_TRUE(net->answerNewest("POST", kConfirmPath, 404, QJsonObject{{"detail", "gone"}}));
    FakePipeline::settle();
    EXPECT_TRUE(log.contains(QStringLiteral("Commerce confirm error: ")));
    EXPECT_EQ(exhaustPoll(), 3);
    EXPECT_FALSE(model->isConfirmingOrder());
}

// An order placed through the store's own checkout is told as the agent's orders are, with what the reply says it
// cost; a reply that names no amount, and a run of the agent, tell nothing here.
TEST_F(PurchaseBlockLinkTest, AStoreCheckoutOrderIsToldWithItsTotal)
{
    struct Told {
        QString runID;
        PurchaseTerms terms;
        CommerceRunStatusResponse::ExecutorOrder order;
    };
    QList<Told> told;
    // Set before makeModel runs in the loop, because a model copies this function when it is made.
    tellStoreOrder = [&](const QString& runID, const PurchaseTerms& terms,
                         const CommerceRunStatusResponse::ExecutorOrder& order) {
        told.append({runID, terms, order});
    };
    CommerceOrderConfirmation placed;
    placed.orderId = QStringLiteral("order-1a2b");
    placed.total = 19.44;
    placed.currency = QStringLiteral("USD");
    // Differs from the shop.test of the prepared purchase, so the title below shows that the
    // store's name is taken from the confirmation.
    placed.merchantDomain = QStringLiteral("sunhaven.example");
    const struct {
        const char* name;
        std::optional<CommerceOrderConfirmation> order;
        bool agentRun;
        bool tells;
    } rows[] = {
        {"the store's order", placed, false, true},
        {"no amount named", std::nullopt, false, false},
        {"the agent's run", placed, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        told.clear();
        // A new model for each row, so nothing told or applied for one row affects the next.
        model = makeModel();
        linkReady();
        if (row.agentRun)
            model->setLastRunStep(executorReadyStep(QStringLiteral("r1")));
        CommerceRunConfirmResponse reply = confirmReply("order_placed", "order_placed", true);
        reply.order = row.order;
        // Applied directly, without a press or a request, since only the handling of the reply is
        // under test.
        model->applyConfirmResponse(reply);
        ASSERT_EQ(told.size(), row.tells ? 1 : 0);
        if (!row.tells)
            continue;
        EXPECT_EQ(told.first().runID, QStringLiteral("r1"));
        EXPECT_EQ(told.first().terms.title, QStringLiteral("Mug"));
        // Total and currency may be absent, but the rows that get this far name both: 19.44 in USD
        // becomes $19.44.
        EXPECT_EQ(ExecutorOrderWatcher::orderNotificationTitle(told.first().terms, *told.first().order.total,
                                                               *told.first().order.currency),
                  QStringLiteral("Ordered Mug from sunhaven.example: $19.44."));
        EXPECT_EQ(told.first().order.orderId, QStringLiteral("order-1a2b"));
    }
}

TEST_F(PurchaseBlockLinkTest, OtherResultsArePolledOrMadeIntoAReply)
{
    // The sentence for no codes at all, expected where the spend request ended without blockers.
    const QString generic = PurchaseReasonCopy::copy(QStringList{});
    const struct {
        const char* name;
        LinkSpendResult result;
        std::optional<QString> message; // polled results: the sentence while polling
        // Ten for a run that is still going, against the three that follow a failed confirmation.
        int attempts;                   // polled results: status requests in the chain
        QString stepKey;                // made-up replies
        QString copy;
    } cases[] = {
        {"running", {"running", false, {}}, "Handing the checkout to the shopping agent…", 10, {}, {}},
        {"settling", {"settling", true, {"x"}}, kCheckingOrder, 10, {}, {}},
        {"not settled but placed", {"order_placed", false, {}}, std::nullopt, 0, "settlement_unconfirmed", generic},
        {"declined",
         {"failed", false, {"spend_request_denied", "x"}},
         std::nullopt,
         0,
         "spend_request_denied",
         PurchaseReasonCopy::copy(QStringList{"spend_request_denied", "x"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshAwaitingLink();
        // An unsettled order_placed is not confirmed again. It becomes a reply coded
        // settlement_unconfirmed, as the third row shows.
        finish(c.result);
        if (c.message) {
            EXPECT_EQ(model->runMessage(), *c.message);
            EXPECT_TRUE(model->isConfirmingOrder());
            EXPECT_EQ(exhaustPoll(), c.attempts);
            EXPECT_FALSE(model->isConfirmingOrder());
            continue;
        }
        EXPECT_TRUE(statuses().isEmpty());
        EXPECT_FALSE(model->isConfirmingOrder());
        // In the declined case the first blocker, spend_request_denied, becomes step key and
        // safety status, while both blockers are kept and the sentence is chosen from both.
        const CommerceRunConfirmResponse& reply = *model->lastConfirmResponse();
        EXPECT_EQ(reply.runId, QStringLiteral("r1"));
        EXPECT_EQ(reply.state, c.result.state);
        EXPECT_EQ(reply.stepKey, c.stepKey);
        EXPECT_EQ(reply.safetyStatus, c.stepKey);
        EXPECT_EQ(reply.blockers, c.result.blockers);
        EXPECT_EQ(reply.message, c.copy);
        // Made-up replies hand the purchase back to the user and never claim that it settled.
        EXPECT_TRUE(reply.requiresUser);
        EXPECT_FALSE(reply.settled);
    }
}

// An error, or a result with an empty state, does not say what became of the order. The model then
// asks for the run's status once and either shows a waiting reply or starts polling.
TEST_F(PurchaseBlockLinkTest, AnUnclearEndIsReconciledWithTheRunsStatus)
{
    const QString stillWaiting = QStringLiteral("waiting_for_user");
    const struct {
        const char* name;
        LinkSpendRequestRunner::Outcome outcome;
        QJsonObject status;
        QStringList blockers; // of the applied reply; empty: polled
        QString message;
    } cases[] = {
        {"an empty state names its first blocker",
         LinkSpendResult{QString(), false, {"payment_action_required", "y"}},
         statusJSON(stillWaiting, "payment_approval_pending"),
         {"payment_action_required"},
         PurchaseReasonCopy::copy(QStringList{"payment_action_required"})},
        {"an empty state without blockers takes the status's code",
         LinkSpendResult{QString(), false, {}},
         statusJSON(stillWaiting, "executor_login", {"captcha"}),
         {"captcha"},
         PurchaseReasonCopy::copy(QStringList{"captcha"})},
        {"an error still waiting for Link shows the error",
         std::unexpected(RunError::agentMissing()),
         statusJSON(stillWaiting, "payment_approval_pending"),
         {"payment_approval_pending"},
         QStringLiteral("Update Nembry to finish this Link purchase.")},
        {"an agent failure still waiting for Link",
         std::unexpected(RunError::agentFailed(QStringLiteral("unknown_code"))),
         statusJSON(stillWaiting, "payment_approval_pending"),
         {"payment_approval_pending"},
         QStringLiteral("Couldn't confirm the Link purchase. Check Link before trying again.")},
        {"an error no longer waiting for Link keeps the copy",
         std::unexpected(RunError::launchFailed()),
         statusJSON(stillWaiting, "executor_login"),
         {"executor_login"},
         PurchaseReasonCopy::copy(QStringList{"executor_login"})},
        {"a status that no longer waits is polled",
         std::unexpected(RunError::alreadyRunning()),
         statusJSON("running", "ok"),
         {},
         QStringLiteral("Checking whether the Link purchase went through…")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshAwaitingLink();
        finish(c.outcome);
        // The wait for Link ends with the outcome itself, before the status has been answered.
        EXPECT_FALSE(model->isAwaitingLinkApproval());
        ASSERT_TRUE(net->answerNewest("GET", kStatusPath, 200, c.status));
        FakePipeline::settle();
        // Whether the error's own sentence appears depends on the status. After agentMissing with
        // payment_approval_pending the update text is shown; after launchFailed with
        // executor_login the sentence for that code is shown, because the run no longer waits for
        // Link.
        EXPECT_EQ(model->runMessage(), c.message);
        if (c.blockers.isEmpty()) {
            EXPECT_TRUE(model->isConfirmingOrder());
            // The short chain, as after a failed confirmation.
            EXPECT_EQ(exhaustPoll(), 3);
            continue;
        }
        EXPECT_FALSE(model->isConfirmingOrder());
        EXPECT_EQ(model->lastConfirmResponse()->blockers, c.blockers);
        EXPECT_TRUE(statuses().isEmpty());
    }
}

TEST_F(PurchaseBlockLinkTest, AReconciliationForAnotherRunOrUserIsDropped)
{
    awaitingLink();
    finish(std::unexpected(RunError::agentMissing()));
    // The status request is out for r1 when the run changes, so its answer belongs to a run the
    // model has left. Message and busy state stay as they were.
    model->setCurrentRunID(QStringLiteral("r2"));
    ASSERT_TRUE(net->answer("GET", kStatusPath, 200, statusJSON("waiting_for_user", "payment_approval_pending")));
    FakePipeline::settle();
    EXPECT_EQ(model->runMessage(), kApprove);
    EXPECT_TRUE(model->isConfirmingOrder());
}

// The rules behind the table: without a status that waits for the user there is no reply. A
// pending safety status, or else a Link code first in the list, lets the given code win. Any other
// first code is used as it is, and with no codes the safety status is.
TEST(PendingApprovalResponse, TheCodeIsChosenAsTheTableSays)
{
    // Codes of nullopt leave the diagnostics out altogether, while an empty list gives diagnostics
    // without codes; the table has a row for each.
    const auto withStatus = [](const QString& state, const QString& safety, std::optional<QStringList> codes) {
        CommerceRunStatusResponse s;
        s.state = state;
        s.safetyStatus = safety;
        if (codes) {
            CommerceRunStatusResponse::Diagnostics d;
            d.blockerCodes = codes;
            s.diagnostics = d;
        }
        return std::optional(s);
    };
    const QString waiting = QStringLiteral("waiting_for_user");
    const QString pending = QStringLiteral("payment_approval_pending");
    const struct {
        const char* name;
        std::optional<CommerceRunStatusResponse> status;
        // The code the caller brings from the spend request, if it has one.
        std::optional<QString> code;
        // The code expected in the reply; nullopt means that no reply is made.
        std::optional<QString> used;
    } cases[] = {
        {"no status", std::nullopt, "x", std::nullopt},
        {"not waiting", withStatus("running", pending, QStringList{pending}), "x", std::nullopt},
        {"Link waiting, no code", withStatus(waiting, pending, QStringList{"a"}), std::nullopt, pending},
        {"Link waiting, a code", withStatus(waiting, pending, QStringList{"a"}), "x", "x"},
        {"a Link code first, a code given", withStatus(waiting, "other", QStringList{"payment_action_required"}), "x",
         "x"},
        {"a Link code first, none given", withStatus(waiting, "other", QStringList{"payment_action_required"}),
         std::nullopt, "payment_action_required"},
        {"another code first", withStatus(waiting, "other", QStringList{"captcha", pending}), "x", "captcha"},
        {"an empty list uses the safety status", withStatus(waiting, "other", QStringList{}), "x", "other"},
        {"no diagnostics uses the safety status", withStatus(waiting, "other", std::nullopt), std::nullopt, "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = PurchaseBlockModel::pendingApprovalResponse(c.status, QStringLiteral("r1"), c.code);
        // Presence is compared first, so past the next check both values are there to dereference.
        ASSERT_EQ(reply.has_value(), c.used.has_value());
        if (!reply)
            continue;
        EXPECT_EQ(reply->runId, QStringLiteral("r1"));
        EXPECT_EQ(reply->state, waiting);
        // One code fills all three fields: with captcha first and x given, step key, safety status
        // and the single blocker are all captcha.
        EXPECT_EQ(reply->stepKey, *c.used);
        EXPECT_EQ(reply->safetyStatus, *c.used);
        EXPECT_EQ(reply->blockers, QStringList{*c.used});
        // Left empty here, so the sentence the user sees has to be chosen afterwards, from the
        // code or from the error.
        EXPECT_TRUE(reply->message.isEmpty());
        EXPECT_TRUE(reply->requiresUser);
        EXPECT_FALSE(reply->settled);
        EXPECT_FALSE(reply->idempotent || reply->order || reply->paymentRailSummary);
    }
}

} // namespace
