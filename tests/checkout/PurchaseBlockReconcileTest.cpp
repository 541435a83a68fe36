// The run-status poll and its reconciliation, the reasons that hold the in-app checkout, the store page and the
// merchant search.

#include "PurchaseBlockFixture.h"

#include "checkout/ExecutorOrderLedger.h"
#include "checkout/LinkWalletDevice.h"
#include "config/Analytics.h"
#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"
#include "purchases/PurchaseReasonCopy.h"

#include "FakeAnalyticsClient.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"

#include <QProcessEnvironment>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

using Reconciliation = PurchaseBlockModel::RunReconciliation;

// The codes argument has three meanings. Leaving it out gives a status with no diagnostics at all,
// an empty list gives diagnostics with an empty blockerCodes, and a filled list gives those codes.
// The reconciliation table has a row for each, and the first two must end in the same reply.
CommerceRunStatusResponse status(const QString& state, const QString& safety = QStringLiteral("ok"),
                                 std::optional<QStringList> codes = std::nullopt)
{
    CommerceRunStatusResponse s;
    s.state = state;
    s.safetyStatus = safety;
    if (codes) {
        CommerceRunStatusResponse::Diagnostics diagnostics;
        diagnostics.blockerCodes = codes;
        s.diagnostics = diagnostics;
    }
    return s;
}

// Only the fields that the rail rules turn on are parameters: who the provider is, whether the
// rail may be confirmed, and the blockers to report when it may not.
CommercePaymentRailSummary rail(const QString& provider, bool safe, const QStringList& blockers = {})
{
    CommercePaymentRailSummary summary;
    summary.provider = provider;
    summary.currency = QStringLiteral("USD");
    summary.safeForConfirm = safe;
    summary.blockers = blockers;
    return summary;
}

// Shared ground for the poll tests. A test puts the model into a confirmation, starts a poll with
// checkRunStatus, completes the recorded status request by hand and reads the reply the model
// applied. Time passes only when the test advances the scheduler, so retries can be checked to the
// millisecond.
class PurchaseBlockReconcileTest : public PurchaseBlockFixture {
protected:
    // This is a reference to the fake's own list. Its size is the number of polls asked so far,
    // answered ones included, and clearing it restarts that count.
    QList<FakeExecutorSigning::Status>& statuses() { return signing.state->statuses; }

    // A run the model is confirming.
    void confirming(const QString& runID = QStringLiteral("r1"))
    {
        // The run ID has to match the one passed to checkRunStatus, because an answer for any
        // other run is dropped. The two flags are raised so that a test can see whether an answer
        // lowers them.
        model->setCurrentRunID(runID);
        model->setIsConfirmingOrder(true);
        model->setIsAwaitingLinkApproval(true);
    }

    void answerStatus(std::optional<CommerceRunStatusResponse> s)
    {
        // An ASSERT in a void helper leaves only the helper, not the test that called it. It is
        // here so that last() is not called on an empty list.
        ASSERT_FALSE(statuses().isEmpty());
        // The newest poll is the one answered. Callers check the model on their next line, so they
        // rely on the model handling the answer inside this call.
        statuses().last().completion(std::move(s));
    }

    QStringList appliedBlockers() const
    {
        // The dash means that no reply was applied. An empty list would look the same as a reply
        // without blockers, and a comparison could then pass for the wrong reason.
        return model->lastConfirmResponse() ? model->lastConfirmResponse()->blockers : QStringList{QStringLiteral("-")};
    }
};

// Each row goes through two steps: a status becomes an outcome, and the outcome becomes the reply
// shown to the user. Only order_placed settles the run. A blocked status is final only if neither
// its safety status nor its codes leave the order open; whatever is not final becomes pending.
TEST(RunReconciliation, StatusesBecomeTheReplyOfTheTable)
{
    const QString blocked = QStringLiteral("blocked");
    const QString unreconciled = QStringLiteral("confirm_unreconciled");
    // In a blocked reply the first code doubles as the safety status: out_of_stock and
    // total_changed give out_of_stock, and the status's own merchant_refused is not carried over.
    // Without codes, run_state_not_confirmable fills both places. One open code outweighs the
    // rest: x with reconciliation_required gives settlement_unconfirmed alone, and x is dropped.
    const struct {
        const char* name;
        std::optional<CommerceRunStatusResponse> status;
        Reconciliation outcome;
        QString state, stepKey, message, safety;
        QStringList blockers;
    } cases[] = {
        {"no status",
         std::nullopt,
         Reconciliation::pending(),
         blocked,
         unreconciled,
         {},
         "settlement_unconfirmed",
         {"settlement_unconfirmed"}},
        {"placed",
         status("order_placed"),
         Reconciliation::placed(),
         "order_placed",
         "order_placed",
         "Order placed.",
         "order_placed",
         {}},
        {"blocked with codes",
         status("blocked", "merchant_refused", QStringList{"out_of_stock", "total_changed"}),
         Reconciliation::blocked({"out_of_stock", "total_changed"}),
         blocked,
         unreconciled,
         {},
         "out_of_stock",
         {"out_of_stock", "total_changed"}},
        {"blocked without diagnostics",
         status("blocked"),
         Reconciliation::blocked({}),
         blocked,
         unreconciled,
         {},
         "run_state_not_confirmable",
         {"run_state_not_confirmable"}},
        {"blocked with an empty list",
         status("blocked", "ok", QStringList{}),
         Reconciliation::blocked({}),
         blocked,
         unreconciled,
         {},
         "run_state_not_confirmable",
         {"run_state_not_confirmable"}},
        {"blocked, safety status leaves the order open",
         status("blocked", "settlement_in_progress", QStringList{"x"}),
         Reconciliation::pending(),
         blocked,
         unreconciled,
         {},
         "settlement_unconfirmed",
         {"settlement_unconfirmed"}},
        {"blocked, a code leaves the order open",
         status("blocked", "ok", QStringList{"x", "reconciliation_required"}),
         Reconciliation::pending(),
         blocked,
         unreconciled,
         {},
         "settlement_unconfirmed",
         {"settlement_unconfirmed"}},
        {"running",
         status("running"),
         Reconciliation::pending(),
         blocked,
         unreconciled,
         {},
         "settlement_unconfirmed",
         {"settlement_unconfirmed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reconciliation outcome = PurchaseBlockModel::reconcileRunStatus(c.status);
        EXPECT_EQ(outcome, c.outcome);
        // The statuses carry no run ID from the helper, so r9 in the reply can only have come from
        // this argument.
        const CommerceRunConfirmResponse reply = PurchaseBlockModel::reconciledConfirmResponse(outcome, "r9");
        EXPECT_EQ(reply.runId, QStringLiteral("r9"));
        EXPECT_EQ(reply.state, c.state);
        EXPECT_EQ(reply.stepKey, c.stepKey);
        EXPECT_EQ(reply.message, c.message);
        EXPECT_EQ(reply.safetyStatus, c.safety);
        EXPECT_EQ(reply.blockers, c.blockers);
        // Settled and requiresUser are opposites for every outcome here. A pending run therefore
        // asks for the user too, just as a blocked one does.
        const bool placed = outcome.kind == Reconciliation::Kind::placed;
        EXPECT_EQ(reply.settled, placed);
        EXPECT_EQ(reply.requiresUser, !placed);
        // The reply is built from the outcome and the run ID alone, so these fields must stay
        // unset or false, even for a placed order. Code that reads the order from such a reply has
        // to check for it first.
        EXPECT_FALSE(reply.idempotent || reply.safetyChecks || reply.order || reply.orderConfirmation
                     || reply.paymentRailSummary);
    }
}

// The queued reply is the one unsettled answer here that asks nothing of the user: requiresUser is
// false and there are no blockers.
TEST(RunReconciliation, OnlyARunningQueuedStatusGivesTheQueuedReply)
{
    const auto queued = PurchaseBlockModel::executorQueuedConfirmResponse(status("running", "executor_queued"), "r1");
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->state, QStringLiteral("running"));
    EXPECT_EQ(queued->stepKey, QStringLiteral("executor_queued"));
    EXPECT_EQ(queued->safetyStatus, QStringLiteral("executor_queued"));
    EXPECT_FALSE(queued->settled);
    EXPECT_FALSE(queued->requiresUser);
    EXPECT_TRUE(queued->blockers.isEmpty());
    EXPECT_EQ(queued->message, QStringLiteral("The shopping agent is checking out in Chrome; it places the order "
                                              "only at a total within your limit."));
    // The three near misses are no status, the right safety status with the wrong state, and the
    // right state with the wrong safety status. Both fields must match before a reply is given.
    for (const auto& other :
         {std::optional<CommerceRunStatusResponse>(), std::optional(status("waiting_for_user", "executor_queued")),
          std::optional(status("running", "executor_running"))})
        EXPECT_FALSE(PurchaseBlockModel::executorQueuedConfirmResponse(other, "r1"));
}

TEST_F(PurchaseBlockReconcileTest, ALastAttemptAnswersAtOnceAndEarlierOnesRetryTwoSecondsApart)
{
    confirming();
    // The second argument is the number of attempts. With one, the first answer is also the last,
    // so even a missing status has to be turned into a reply at once.
    model->checkRunStatus(QStringLiteral("r1"), 1);
    ASSERT_EQ(statuses().size(), 1);
    answerStatus(std::nullopt);
    EXPECT_EQ(appliedBlockers(), QStringList{"settlement_unconfirmed"});
    EXPECT_EQ(model->lastConfirmResponse()->stepKey, QStringLiteral("confirm_unreconciled"));
    EXPECT_FALSE(model->isConfirmingOrder());
    EXPECT_FALSE(model->isAwaitingLinkApproval());
    // The text shown comes from the blocker codes through PurchaseReasonCopy. The reply's own
    // message is empty for a pending outcome, so it could not supply the words.
    EXPECT_EQ(model->runMessage(), PurchaseReasonCopy::copy(QStringList{"settlement_unconfirmed"}));
    EXPECT_EQ(scheduler->pendingCount(), 0);

    // The count and the last reply are both reset. Otherwise the reply from the first half would
    // still be there, and the check that nothing is answered while attempts remain would fail.
    statuses().clear();
    model->setLastConfirmResponse(std::nullopt);
    confirming();
    model->checkRunStatus(QStringLiteral("r1"), 3);
    // Attempts one and two are answered with running, and each puts off the next poll by 2000 ms:
    // nothing is asked at 1999 ms, and one more millisecond brings the poll. The third answer has
    // no attempt after it, so it is applied without waiting.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_EQ(statuses().size(), attempt);
        EXPECT_EQ(statuses().last().runID, QStringLiteral("r1"));
        answerStatus(status("running"));
        if (attempt < 3) {
            EXPECT_FALSE(model->lastConfirmResponse()) << "no answer while attempts remain";
            scheduler->advance(1999ms);
            EXPECT_EQ(statuses().size(), attempt);
            scheduler->advance(1ms);
        }
    }
    EXPECT_EQ(statuses().size(), 3);
    // The third running status gives the same reply as no status did in the first half: once the
    // attempts are used up, both count as unconfirmed.
    EXPECT_EQ(appliedBlockers(), QStringList{"settlement_unconfirmed"});
    EXPECT_FALSE(model->isConfirmingOrder());
}

TEST_F(PurchaseBlockReconcileTest, QueuedAndAgentWaitingStatusesAnswerAtOnce)
{
    confirming();
    // Three attempts are allowed, but a status that already says who acts next ends the poll on
    // the first answer. The empty scheduler below shows that no retry was left behind.
    model->checkRunStatus(QStringLiteral("r1"), 3);
    answerStatus(status("running", "executor_queued"));
    ASSERT_TRUE(model->lastConfirmResponse());
    EXPECT_EQ(model->lastConfirmResponse()->safetyStatus, QStringLiteral("executor_queued"));
    EXPECT_FALSE(model->isConfirmingOrder());
    EXPECT_FALSE(model->isAwaitingLinkApproval());
    EXPECT_EQ(scheduler->pendingCount(), 0);

    // The first answer lowered both flags, so the confirmation is set up again. The queued reply
    // is left in place on purpose of the check: its blockers are empty, so the login code can only
    // appear if the new answer replaces it.
    confirming();
    model->checkRunStatus(QStringLiteral("r1"), 3);
    // The diagnostics hold an empty list here, so the blocker in the reply has to be taken from
    // the safety status.
    answerStatus(status("waiting_for_user", "executor_login_required", QStringList{}));
    EXPECT_EQ(appliedBlockers(), QStringList{"executor_login_required"});
    EXPECT_EQ(model->lastConfirmResponse()->state, QStringLiteral("waiting_for_user"));
    EXPECT_FALSE(model->isConfirmingOrder());
    EXPECT_FALSE(model->isAwaitingLinkApproval());
    EXPECT_EQ(statuses().size(), 2);
}

TEST_F(PurchaseBlockReconcileTest, AStatusWaitingForLinkStartsTheSpendOnlyWithAUserAndADevice)
{
    // The same code stands in the safety status and in the diagnostics, and the state waits for
    // the user. Whether this leads to a spend then depends only on the user and the device, which
    // the rows vary.
    const auto waitingForLink = status("waiting_for_user", "payment_approval_pending",
                                       QStringList{"payment_approval_pending"});
    const struct {
        const char* name;
        bool device;
        bool signedIn;
        bool starts;
    } cases[] = {
        {"user and device", true, true, true},
        {"no device", false, true, false},
        {"nobody signed in", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The calls, the polls, the reply and the stored device all outlive a row, so each is
        // reset here. Signing in again matters as well, since a row may have cleared the session.
        linkSpend.calls->clear();
        statuses().clear();
        model->setLastConfirmResponse(std::nullopt);
        signInAs(kUser);
        // The device ID is stored under a key that ends in the user's ID, so a device belongs to
        // one user. It is removed first because an earlier row may have written it.
        home.defaults()->remove(QLatin1String(kLinkWalletDeviceIDPrefix) + kUser);
        if (c.device)
            home.defaults()->setString(QLatin1String(kLinkWalletDeviceIDPrefix) + kUser, kLinkDevice);
        if (!c.signedIn) {
            // The session is cleared after the device has been stored. In this row a device is
            // therefore present, and only the missing user can explain why no spend starts.
            ASSERT_TRUE(store().clear(loadSessionSnapshot()));
        }
        confirming();
        // With a single attempt, a spend that cannot start shows up at once as
        // settlement_unconfirmed rather than as a scheduled retry.
        model->checkRunStatus(QStringLiteral("r1"), 1);
        answerStatus(waitingForLink);
        // This is an ASSERT because the next lines read the first call, which must exist.
        ASSERT_EQ(linkSpend.calls->size(), c.starts ? 1 : 0);
        if (c.starts) {
            EXPECT_EQ(linkSpend.calls->first().runID, QStringLiteral("r1"));
            EXPECT_EQ(linkSpend.calls->first().userID, kUser);
            EXPECT_EQ(appliedBlockers(), QStringList{"payment_approval_pending"});
            // Both flags stay up because the purchase is still going on: the poll has ended, but
            // the approval in Link is now awaited.
            EXPECT_TRUE(model->isAwaitingLinkApproval());
            EXPECT_TRUE(model->isConfirmingOrder());
        } else {
            // Without a user or a device the status counts as merely pending. As no attempt is
            // left, the confirmation ends with the unconfirmed reply and its flag comes down.
            EXPECT_EQ(appliedBlockers(), QStringList{"settlement_unconfirmed"});
            EXPECT_FALSE(model->isConfirmingOrder());
        }
    }
}

TEST_F(PurchaseBlockReconcileTest, AStaleOrOrphanedPollChangesNothing)
{
    confirming();
    model->checkRunStatus(QStringLiteral("r1"), 3);
    // The run changes while the poll for r1 is still unanswered. Even order_placed must then be
    // ignored, or r2 would be shown as bought on the strength of another run's order.
    model->setCurrentRunID(QStringLiteral("r2"));
    answerStatus(status("order_placed"));
    EXPECT_FALSE(model->lastConfirmResponse());
    EXPECT_TRUE(model->isConfirmingOrder());
    EXPECT_TRUE(model->isAwaitingLinkApproval());
    EXPECT_FALSE(model->runMessage());

    // A pending answer schedules the next attempt; the model going ends the chain.
    model->setCurrentRunID(QStringLiteral("r1"));
    model->checkRunStatus(QStringLiteral("r1"), 3);
    answerStatus(std::nullopt);
    ASSERT_EQ(statuses().size(), 2);
    // The retry is already scheduled when the model is destroyed, and the scheduler lives on. The
    // callback has to notice that its model is gone. Ten seconds is well past the two-second
    // delay, so a surviving chain would show as a third poll.
    model.reset();
    scheduler->advance(10s);
    EXPECT_EQ(statuses().size(), 2);
}

// A run the servers say they don't hold, as the block alone meets it. Without a record here (a Link checkout confirmed
// without terms, an approval whose record is gone) nothing waits on it: it ends at once and may be bought again. With
// one it waits with one follower however many ways lead in: handed to the order watcher, which asks in its place; the
// block asks on its own, in one chain, only while the watcher does not. It shows the end the ledger keeps, and the
// order the ledger keeps later.
TEST_F(PurchaseBlockReconcileTest, UnseenRunWithoutARecordEndsAtOnceAndOneWithARecordHasOneFollower)
{
    // The ledger gets a function that hands out the store, and the shared pointer captured in it
    // keeps the store alive as long as the ledger needs it.
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    // The ledger is set before the model is made, so that the new model is built with it.
    orders = &ledger;
    model = makeModel();
    // An unknown reply is not the same as no status. No status is retried while attempts remain;
    // unknown is a definite answer, and without a record it ends the run on the first of three
    // attempts.
    const auto unknown = [&] { statuses().last().completion(CommerceRunStatusReply::unknown()); };

    confirming();
    model->checkRunStatus(QStringLiteral("r1"), 3);
    unknown();
    EXPECT_EQ(appliedBlockers(), QStringList{QStringLiteral("run_unknown")});
    EXPECT_FALSE(model->confirmLeftOrderUnknown()) << "may be bought again";
    EXPECT_FALSE(model->isConfirmingOrder());
    scheduler->advance(10min);
    EXPECT_EQ(statuses().size(), 1) << "nothing more is asked";
    EXPECT_TRUE(signing.state->watched.isEmpty());

    // The approval writes the record for r2. That record is what separates this half from the one
    // above, where r1 had the same poll and the same answer but ended at once.
    ASSERT_TRUE(ledger.approved(kUser, QStringLiteral("r2"), QStringLiteral("s1"), PurchaseTerms(), 10));
    confirming(QStringLiteral("r2"));
    model->checkRunStatus(QStringLiteral("r2"), 3);
    unknown();
    // Two more ways of following the same run are tried on top of the poll, followed by another
    // unknown answer. However many of them ask, the watcher must be handed the run only once.
    model->followUnseenRun(QStringLiteral("r2"));
    model->followResumedRun(QStringLiteral("r2"));
    unknown();
    EXPECT_EQ(appliedBlockers(), QStringList{QStringLiteral("run_not_seen")});
    EXPECT_TRUE(model->confirmLeftOrderUnknown());
    EXPECT_EQ(signing.state->watched.size(), 1) << "handed to the order watcher once";
    // The count is taken as it stands, because how many polls the different ways in have asked
    // does not matter here. What matters is that half an hour adds none.
    const qsizetype asked = statuses().size();
    scheduler->advance(30min);
    EXPECT_EQ(statuses().size(), asked) << "the watcher asks; the block asks nothing of its own";

    // Without the watcher asking, the block does: one chain, less and less often.
    signing.state->watched.clear();
    scheduler->advance(2min);
    const qsizetype before = statuses().size();
    EXPECT_EQ(before, asked + 1);
    unknown();
    model->followUnseenRun(QStringLiteral("r2"));
    scheduler->advance(4min);
    // This is an upper bound, not an exact count, because the chain's delays grow. A second chain
    // beside the first would ask more often than the bound allows.
    EXPECT_LE(statuses().size(), before + 2) << "a second way in starts no second chain";

    // The end is written straight into the ledger and no poll is answered. The block can only have
    // learned of it from the ledger, and it marks the record seen because it has now shown it.
    ledger.notPlaced(kUser, QStringLiteral("r2"), {QStringLiteral("run_unknown")}, 20);
    EXPECT_EQ(appliedBlockers(), QStringList{QStringLiteral("run_unknown")});
    ASSERT_TRUE(ledger.record(kUser, QStringLiteral("r2"))) << "kept: an order may still show for it";
    EXPECT_TRUE(ledger.record(kUser, QStringLiteral("r2"))->seen) << "shown, so told";

    // Its order shows after all: the block moves to it.
    ledger.placed(kUser, QStringLiteral("r2"), {QStringLiteral("A1"), std::nullopt, std::nullopt}, 30);
    ASSERT_TRUE(model->lastConfirmResponse());
    EXPECT_TRUE(model->lastConfirmResponse()->settled);
    EXPECT_EQ(model->lastConfirmResponse()->order->orderId, QStringLiteral("A1"));
    EXPECT_FALSE(model->lastConfirmResponse()->order->total) << "no amount that didn't read";
    EXPECT_TRUE(ledger.record(kUser, QStringLiteral("r2"))->seen);
    // The ledger is a local of this test, so the fixture's pointer to it is cleared before it goes
    // out of scope.
    orders = nullptr;
}

// The result has three forms. No value means that nothing holds the checkout, an empty list means
// that it is held without a stated reason, and a filled list gives the reasons. A caller must not
// treat the first two alike.
TEST_F(PurchaseBlockReconcileTest, CheckoutUnavailableCodesFollowTheirRulesInOrder)
{
    // A prepared reply on which no rule about the sheet or the rail finds fault. Rows that need a
    // fault copy it and change that part.
    const auto ready = [] {
        CommercePrepareResponse reply = preparedReply();
        reply.paymentRailSummary = rail(QStringLiteral("ucp_checkout"), true);
        return reply;
    };
    // The rail is looked at only once the step waits for the user. With a step in another state
    // the answer comes from the step's blockers, even when the rail is fine.
    const auto waitingStep = [] {
        return runStep(QStringLiteral("r1"), QStringLiteral("waiting_for_user"), QStringLiteral("confirm_total"));
    };
    using Setup = std::function<void(PurchaseBlockModel&)>;
    // The reply is captured by value because the setup runs later, in the loop, long after the
    // argument is gone.
    const auto withConfirm = [](CommerceRunConfirmResponse reply) {
        return [reply](PurchaseBlockModel& m) { m.setLastConfirmResponse(reply); };
    };
    const std::optional<QStringList> none;
    const struct {
        const char* name;
        Setup setup;
        std::optional<QStringList> codes;
    } cases[] = {
        {"settled confirmation", withConfirm(confirmReply("order_placed", "order_placed", true, {"x"})), none},
        {"confirming", [](PurchaseBlockModel& m) { m.setIsConfirmingOrder(true); }, none},
        {"preparing", [](PurchaseBlockModel& m) { m.setIsPreparingCheckout(true); }, none},
        {"nothing prepared", [](PurchaseBlockModel& m) { m.setPrepared(std::nullopt); }, none},
        {"needs confirmation",
         [&](PurchaseBlockModel& m) {
             auto p = ready();
             p.purchaseSheet.needsConfirmation = true;
             m.setPrepared(p);
         },
         none},
        {"fallback search",
         [&](PurchaseBlockModel& m) {
             // The status is not ready either, so two rules apply to this sheet. The expected
             // fallback_search_only shows that the search rule is asked first.
             auto p = ready();
             p.purchaseSheet.mode = QStringLiteral("fallback_search");
             p.status = QStringLiteral("needs_review");
             m.setPrepared(p);
         },
         QStringList{"fallback_search_only"}},
        {"not ready",
         [&](PurchaseBlockModel& m) {
             auto p = ready();
             p.status = QStringLiteral("needs_review");
             p.warnings = {"price_unknown"};
             m.setPrepared(p);
         },
         QStringList{"price_unknown"}},
        {"no step, no message", [](PurchaseBlockModel&) {}, none},
        {"no step, a message",
         [](PurchaseBlockModel& m) { m.setRunMessage(QStringLiteral("Couldn't start checkout.")); }, QStringList{}},
        {"step not waiting, with blockers",
         [](PurchaseBlockModel& m) {
             auto step = runStep(QStringLiteral("r1"));
             step.blockers = QStringList{"merchant_offline"};
             m.setLastRunStep(step);
         },
         QStringList{"merchant_offline"}},
        {"step not waiting, no blockers",
         [](PurchaseBlockModel& m) { m.setLastRunStep(runStep(QStringLiteral("r1"))); }, QStringList{}},
        {"signing terms", [](PurchaseBlockModel& m) { m.setLastRunStep(executorReadyStep(QStringLiteral("r1"))); },
         none},
        {"no rail",
         [&](PurchaseBlockModel& m) {
             // A missing rail holds the checkout without a reason, so the list is empty. The next
             // row has a rail that is not safe, and there the rail's own blockers are the reasons.
             auto p = ready();
             p.paymentRailSummary.reset();
             m.setPrepared(p);
             m.setLastRunStep(waitingStep());
         },
         QStringList{}},
        {"unsafe rail",
         [&](PurchaseBlockModel& m) {
             auto p = ready();
             p.paymentRailSummary = rail(QStringLiteral("ucp_checkout"), false, {"rail_unverified"});
             m.setPrepared(p);
             m.setLastRunStep(waitingStep());
         },
         QStringList{"rail_unverified"}},
        {"Link spend provider", [&](PurchaseBlockModel& m) { m.setLastRunStep(waitingStep()); }, none},
        {"other provider",
         [&](PurchaseBlockModel& m) {
             // This rail is safe to confirm, yet its provider is not the one that Link spends
             // through. Safety alone is not enough, and the code names the provider as the reason.
             auto p = ready();
             p.paymentRailSummary = rail(QStringLiteral("stripe_checkout"), true);
             m.setPrepared(p);
             m.setLastRunStep(waitingStep());
         },
         QStringList{"checkout_provider_unsupported"}},
        {"queued confirmation", withConfirm(confirmReply("running", "executor_queued", false, {"x"})), none},
        {"confirmation needing the agent",
         withConfirm(confirmReply("waiting_for_user", "x", false, {"a", "on_device_card_requires_executor"})),
         QStringList{"a", "on_device_card_requires_executor"}},
        {"confirmation waiting", withConfirm(confirmReply("waiting_for_user", "x", false, {"a"})), none},
        {"blocked confirmation", withConfirm(confirmReply("blocked", "a", false, {"a"})), QStringList{"a"}},
        {"blocked confirmation without codes", withConfirm(confirmReply("blocked", "a", false, {})), QStringList{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets a new model, so no setter of an earlier row carries over. The ready reply
        // goes in before the setup, which lets a row replace it or take it away.
        model = makeModel();
        model->setPrepared(ready());
        c.setup(*model);
        // The confirmation rows also depend on what is in the list. A waiting confirmation with
        // only a holds nothing, but adding on_device_card_requires_executor returns the whole
        // list, a included. Settled and queued ones return nothing although they carry x.
        EXPECT_EQ(model->checkoutUnavailableCodes(), c.codes);
    }
}

TEST_F(PurchaseBlockReconcileTest, TheStoreIsOfferedWhenTheCheckoutIsHeldAndAPageIsKnown)
{
    // Builds a purchase whose step reports merchant_offline, which is enough to hold the checkout.
    // The cases then differ only in the domain and the sheet's mode.
    const auto held = [this](const QString& domain, const std::optional<QString>& mode) {
        model = makeModel();
        CommercePrepareResponse p = preparedReply(kShopify, domain);
        p.purchaseSheet.mode = mode;
        model->setPrepared(p);
        auto step = runStep(QStringLiteral("r1"));
        step.blockers = QStringList{"merchant_offline"};
        model->setLastRunStep(step);
        model->setCurrentRunID(QStringLiteral("r1"));
    };
    held(QStringLiteral("shop.test"), std::nullopt);
    EXPECT_TRUE(model->canOpenStoreInstead());
    held(QString(), std::nullopt);
    EXPECT_FALSE(model->canOpenStoreInstead()) << "no page to open";
    // The checkout is held and the domain gives a page, but a sheet that is only a search does not
    // offer the store.
    held(QStringLiteral("shop.test"), QStringLiteral("fallback_search"));
    EXPECT_FALSE(model->canOpenStoreInstead());
    held(QStringLiteral("shop.test"), std::nullopt);
    // While confirming, checkoutUnavailableCodes gives no value, so the checkout no longer counts
    // as held, whatever the step's blockers say.
    model->setIsConfirmingOrder(true);
    EXPECT_FALSE(model->canOpenStoreInstead()) << "nothing holds a step in flight";
}

TEST(StorePage, TheFirstSafeLinkOnTheMerchantsDomainWins)
{
    const QString step = QStringLiteral("https://shop.test/cart/1");
    const QString search = QStringLiteral("https://shop.test/search?q=mug");
    const struct {
        const char* name;
        std::optional<QString> step, search;
        QString domain;
        std::optional<QString> url;
    } cases[] = {
        {"the step link first", step, search, "shop.test", step},
        {"then the search page", std::nullopt, search, "shop.test", search},
        {"then the home page", std::nullopt, std::nullopt, " Shop.Test\n", "https://shop.test"},
        {"an empty link counts as none", QString(), search, "shop.test", search},
        {"another domain is skipped", "https://elsewhere.test/cart", search, "shop.test", search},
        {"any domain without a merchant domain", "https://elsewhere.test/cart", search, "",
         "https://elsewhere.test/cart"},
        {"nothing without a domain or links", std::nullopt, std::nullopt, "", std::nullopt},
        {"www. accepts the bare domain", "https://shop.test/a", search, "www.shop.test", "https://shop.test/a"},
        {"www. accepts subdomains", "https://eu.shop.test/a", search, "www.shop.test", "https://eu.shop.test/a"},
        {"www. home page is the bare domain", std::nullopt, std::nullopt, "WWW.shop.test", "https://shop.test"},
        {"a look-alike host is not a subdomain", "https://evilshop.test/a", std::nullopt, "shop.test",
         "https://shop.test"},
        {"http is never accepted", "http://shop.test/cart", "http://shop.test/s", "shop.test", "https://shop.test"},
        {"http not even without a domain", "http://shop.test/cart", std::nullopt, "", std::nullopt},
        {"mailto has no host", "mailto:orders@shop.test", std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The middle candidate is absent in every row, so each row also shows that a gap in the
        // list is passed over.
        const std::optional<QUrl> url = PurchaseBlockModel::storeURL({c.step, std::nullopt, c.search}, c.domain);
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, c.url);
    }
}

TEST_F(PurchaseBlockReconcileTest, TheStorePageAndNameComeFromTheStepAndSheet)
{
    // With nothing prepared there is still a name to put into a sentence, but no page. Callers
    // have to expect a missing URL.
    EXPECT_EQ(model->merchantName(), QStringLiteral("the store"));
    EXPECT_FALSE(model->storePageURL());
    CommercePrepareResponse p = preparedReply();
    p.purchaseSheet.openSearchUrl = QStringLiteral("https://shop.test/search?q=mug");
    model->setPrepared(p);
    EXPECT_EQ(model->merchantName(), QStringLiteral("Shop"));
    EXPECT_EQ(model->storePageURL(), QUrl(QStringLiteral("https://shop.test/search?q=mug")));
    auto step = runStep(QStringLiteral("r1"));
    // The search link is still set on the sheet, so this shows the step's link taking precedence
    // over it.
    step.openUrl = QStringLiteral("https://www.shop.test/cart/1");
    model->setLastRunStep(step);
    EXPECT_EQ(model->storePageURL(), QUrl(QStringLiteral("https://www.shop.test/cart/1")));
    // An emptied name is treated like a missing one. The sheet is a copy held by the test, so it
    // has to be set on the model again before the change counts.
    p.purchaseSheet.merchantName.clear();
    model->setPrepared(p);
    EXPECT_EQ(model->merchantName(), QStringLiteral("the store"));
}

class MerchantSearchTest : public PurchaseBlockReconcileTest {
protected:
    FakeAnalyticsClient::Installed analytics;

    void SetUp() override
    {
        PurchaseBlockReconcileTest::SetUp();
        // The shared set-up stays configured for the rest of the process; it sends to whichever client is shared.
        AnalyticsSetup::shared().configure(
            AppConfiguration({{QString::fromLatin1(kAnalyticsKeyInfoKey), QStringLiteral("phc_test")}},
                             QProcessEnvironment(), home.path()));
        // The events are cleared last, so that whatever the set-up itself recorded is not counted
        // in a test.
        analytics.fake->setConfigured(true);
        analytics.fake->clear();
    }

    // Fills in every piece of run state that a successful search has to clear. Were they left
    // empty, the checks that they are gone would pass without proving anything.
    void searching(const std::optional<QString>& url)
    {
        CommercePrepareResponse p = preparedReply();
        p.purchaseSheet.openSearchUrl = url;
        model->setPrepared(p);
        model->setLastRunStep(runStep(QStringLiteral("r1")));
        model->setExecutorCapOverride(QStringLiteral("120.00"));
        model->setLastConfirmResponse(confirmReply("blocked", "a", false, {"a"}));
        model->setCurrentRunID(QStringLiteral("r1"));
        model->setIsConfirmingOrder(true);
    }
};

TEST_F(MerchantSearchTest, AnOpenedSearchEndsTheRunAndIsRecorded)
{
    searching(QStringLiteral("https://shop.test/search?q=mug"));
    model->openMerchantSearch();
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{QUrl(QStringLiteral("https://shop.test/search?q=mug"))});
    EXPECT_EQ(model->runMessage(), QStringLiteral("Opened merchant search."));
    // Leaving for the merchant's own search gives up the run as a whole: the step, the reply, the
    // limit override and the confirming flag go with its ID, so nothing of it can be taken up
    // again.
    EXPECT_FALSE(model->currentRunID());
    EXPECT_FALSE(model->lastRunStep());
    EXPECT_FALSE(model->lastConfirmResponse());
    EXPECT_FALSE(model->executorCapOverride());
    EXPECT_FALSE(model->isConfirmingOrder());
    EXPECT_TRUE(model->tookAction());
    const auto events = analytics.fake->events(QStringLiteral("commerce_merchant_opened"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().properties.value(QStringLiteral("card_id")).toString(), QStringLiteral("s1"));
    EXPECT_EQ(events.first().properties.value(QStringLiteral("kind")).toString(), QStringLiteral("search"));
}

TEST_F(MerchantSearchTest, ASearchPageThatCannotOpenKeepsTheRun)
{
    // A plain http page, no page and a text that is no web address all fail alike. Nothing may be
    // cleared before the page is known to be usable, or the user would lose the run and get no
    // search for it.
    for (const std::optional<QString>& url : {std::optional<QString>(QStringLiteral("http://shop.test/search")),
                                              std::optional<QString>(), std::optional<QString>(QStringLiteral("::"))}) {
        SCOPED_TRACE(url.value_or(QStringLiteral("absent")).toStdString());
        searching(url);
        model->openMerchantSearch();
        EXPECT_EQ(model->runMessage(), QStringLiteral("Choose a merchant to search."));
        EXPECT_EQ(model->currentRunID(), QStringLiteral("r1"));
        EXPECT_TRUE(model->lastRunStep());
        EXPECT_TRUE(model->lastConfirmResponse());
        EXPECT_TRUE(model->isConfirmingOrder());
        EXPECT_FALSE(model->tookAction());
    }
    // Checked after all three rows, so none of them may have opened a page or recorded an event.
    EXPECT_TRUE(workspace.fake->opened().isEmpty());
    EXPECT_TRUE(analytics.fake->events().isEmpty());
}

} // namespace
