/*
 * Checks that a purchase in progress does not carry over when the signed-in account changes, the
 * session ends or another run becomes current. Tests start an operation on the model, change the
 * session or the run while its request is out, and then let the fake network or status reader
 * answer. They look at the wait flags, the current run, the message shown and whether further
 * requests were made. The order of start, change and answer is what matters, since a change made
 * before the start would test something else.
 */
#include "PurchaseBlockFixture.h"

#include "checkout/LinkWalletDevice.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"

namespace orvane {
namespace {

using namespace orvane::testing;

class PurchaseBlockAccountChangeTest : public PurchaseBlockFixture {
protected:
    // Common end state after an account change: no wait flag is left on, which would keep the
    // block busy, and no message is shown. The label names the row in a failure.
    void expectIdle(const char* after)
    {
        SCOPED_TRACE(after);
        EXPECT_FALSE(model->isPreparingCheckout());
        EXPECT_FALSE(model->isRefreshingSelection());
        EXPECT_FALSE(model->isSendingToPhone());
        EXPECT_FALSE(model->isConfirmingOrder());
        EXPECT_FALSE(model->isAwaitingLinkApproval());
        EXPECT_EQ(model->runMessage(), std::nullopt) << "nothing failed: the user changed account";
    }
};

TEST_F(PurchaseBlockAccountChangeTest, AReplyThatArrivesAfterAnAccountChangeEndsEveryWaitWithoutAMessage)
{
    // Start and answer are functions because they must act on the model made for their own row,
    // not on the one that exists when the table is built.
    struct Row {
        const char* name;
        std::function<void()> start;
        std::function<void()> answer;
        std::optional<QString> runAfter; // the run it had before stays; none becomes current
    };
    const Row rows[] = {
        {"intent", [&] { model->loadIntent(); },
         [&] {
             net->answer("POST", kIntentPath, 200, QJsonObject{{"intent", intentRecord().encode()}});
         },
         std::nullopt},
        {"prepare",
         [&] {
             ready();
             model->setSelectedProductCandidateID("c1");
             model->prepare();
         },
         [&] { net->answer("POST", kPreparePath, 200, preparedReply().encode()); }, std::nullopt},
        {"run start",
         [&] {
             ready();
             startLinkCheckout();
         },
         [&] {
             // The reply is a valid one naming r7, and the row expects no current run, so
             // accepting it after the change would be noticed.
             net->answer(
                 "POST", kRunsPath, 200,
                 QJsonObject{
                     {"run",
                      QJsonObject{{"id", "r7"}, {"intent_id", "i1"}, {"state", "running"}, {"safety_status", "ok"}}}});
         },
         std::nullopt},
        {"first step",
         [&] {
             ready();
             startLinkCheckout();
             // The run's own reply is taken before the account changes, so r1 is already current
             // and stays; it is the step request after it that fails late.
             answerRun();
         },
         [&] { net->fail("POST", stepPath(QStringLiteral("r%1").arg(runCount))); }, QStringLiteral("r1")},
        {"executor start",
         [&] {
             model->setLastRunStep(runStep("r9", "waiting_for_user", "cart_start"));
             model->setCurrentRunID(QStringLiteral("r9"));
             model->startExecutor();
         },
         [&] { net->fail("POST", stepPath("r9")); }, QStringLiteral("r9")},
        {"confirm",
         [&] {
             // The device ID is stored under the user's own key before confirming. The assertion
             // in this row makes sure that the confirm request really is out, as otherwise the
             // idle checks would pass for nothing.
             home.defaults()->setString(QLatin1String(kLinkWalletDeviceIDPrefix) + kUser, kLinkDevice);
             model->setPrepared(preparedReply());
             model->setCurrentRunID(QStringLiteral("r1"));
             model->confirmWithLink(QStringLiteral("r1"));
             ASSERT_TRUE(model->isConfirmingOrder());
         },
         [&] {
             net->answer("POST", kRunsPath + QStringLiteral("/r1/confirm"), 200,
                         confirmReply("running", "executor_queued", false).encode());
         },
         QStringLiteral("r1")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        row.start();
        // Counted once the operation has sent its requests, so any increase after the reply is a
        // follow-up request.
        const qsizetype calls = net->calls().size();
        // Set after the start, so the account changes around the reply and not before the request.
        afterNextRead = [this] { switchSession(); };
        row.answer();
        FakePipeline::settle();
        // Cleared so that the switch cannot happen again while the next row starts.
        afterNextRead = {};
        expectIdle(row.name);
        EXPECT_EQ(model->currentRunID(), row.runAfter) << "no run of the other account becomes current";
        EXPECT_NE(model->state(), PurchaseBlockModel::LoadState::loading());
        EXPECT_EQ(net->calls().size(), calls) << "nothing more is asked for the account that left";
    }
}

// The session ends (the servers refused it, or the user signed out elsewhere) while an approved purchase waits for
// Link: the block neither guesses an outcome nor offers to buy again, it asks for the sign-in. The same account back
// sees the run as its status stands; another account's sign-in ends the purchase here.
TEST_F(PurchaseBlockAccountChangeTest, AnApprovedPurchaseWaitsForTheSignInAndThenShowsWhereItStands)
{
    // The second row has no status or message because it leaves the loop body early, before either
    // would be used.
    const struct {
        const char* name;
        QString back; // who signs in again
        std::optional<CommerceRunStatusResponse> status;
        std::optional<QString> message;
    } rows[] = {
        {"placed meanwhile", kUser,
         [] {
             CommerceRunStatusResponse s;
             s.state = QStringLiteral("order_placed");
             s.safetyStatus = QStringLiteral("order_placed");
             return std::optional(s);
         }(),
         QStringLiteral("Order placed.")},
        {"another account", kOtherUser, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts again from the first account whatever the row before left signed in. Here and
        // below, a session change is followed by loadAuthState(), after which the model is
        // expected to have reacted.
        signInAs(kUser);
        client->loadAuthState();
        model = makeModel();
        model->setPrepared(preparedReply());
        // The state of an approved purchase is set directly rather than reached through a
        // checkout.
        model->setCurrentRunID(QStringLiteral("r1"));
        model->setIsConfirmingOrder(true);
        model->setIsAwaitingLinkApproval(true);
        // A status read of the session that is about to end.
        model->checkRunStatus(QStringLiteral("r1"), 2);
        ASSERT_EQ(signing.state->statuses.size(), 1);

        signOut();
        client->loadAuthState();
        // The model remembers whose purchase it holds, which lets it tell the same user's return
        // from another account's sign-in. The run is kept, while both wait flags go down.
        ASSERT_EQ(model->heldForSignIn(), kUser);
        EXPECT_EQ(model->runMessage(), QString::fromUtf8(PurchaseBlockModel::kSignInToSeePurchase));
        EXPECT_FALSE(model->isConfirmingOrder());
        EXPECT_FALSE(model->isAwaitingLinkApproval());
        EXPECT_EQ(model->currentRunID(), QStringLiteral("r1"));

        // Its late reply (no status: the session is gone) keeps the block waiting for the sign-in, with its
        // sentence; nothing is asked while nobody is signed in.
        signing.state->statuses.takeFirst().completion(std::nullopt);
        // Moves the fake clock on, so that a retry planned after the empty reply would run now and
        // show up as a request.
        scheduler->advance(std::chrono::seconds(10));
        EXPECT_EQ(model->runMessage(), QString::fromUtf8(PurchaseBlockModel::kSignInToSeePurchase));
        EXPECT_FALSE(model->lastConfirmResponse().has_value()) << "no outcome is guessed";
        // Even a direct call adds no request while the session is gone.
        model->checkRunStatus(QStringLiteral("r1"), 1);
        EXPECT_TRUE(signing.state->statuses.isEmpty());

        signInAs(row.back);
        client->loadAuthState();
        EXPECT_FALSE(model->heldForSignIn().has_value());
        if (row.back != kUser) {
            // For another account the held run and its message are both dropped, so nothing of the
            // first user's purchase stays on view.
            EXPECT_FALSE(model->currentRunID().has_value());
            EXPECT_FALSE(model->runMessage().has_value());
            EXPECT_TRUE(signing.state->statuses.isEmpty()) << "nothing is asked for the other account";
            continue;
        }
        // The test does not ask for this: the return of the same account makes the model send
        // exactly one status request, for the held run.
        ASSERT_EQ(signing.state->statuses.size(), 1);
        EXPECT_EQ(signing.state->statuses.first().runID, QStringLiteral("r1"));
        signing.state->statuses.takeFirst().completion(row.status);
        ASSERT_TRUE(model->lastConfirmResponse());
        // The order_placed status counts as settled and produces the final message.
        EXPECT_TRUE(model->lastConfirmResponse()->settled);
        EXPECT_EQ(model->runMessage(), row.message);
    }
}

// Covers both ways a step request is sent: for a run set by hand (r9) and for one created by a
// checkout, whose ID answerRun() returns.
TEST_F(PurchaseBlockAccountChangeTest, AStepReplyForAnOlderRunChangesNothingOfTheCurrentOne)
{
    for (const char* which : {"executor start", "first step"}) {
        SCOPED_TRACE(which);
        model = makeModel();
        QString older;
        // Compared through std::string because == on two char pointers would compare addresses.
        if (which == std::string("executor start")) {
            older = QStringLiteral("r9");
            model->setLastRunStep(runStep(older, "waiting_for_user", "cloud_start"));
            model->setCurrentRunID(older);
            model->startExecutor();
        } else {
            ready();
            startLinkCheckout();
            older = answerRun();
        }
        ASSERT_TRUE(model->isPreparingCheckout());

        // Another run became current while the step was out.
        const CommerceRunStepResponse current = runStep("r-new", "waiting_for_user", "cart_start");
        model->setCurrentRunID(QStringLiteral("r-new"));
        model->setLastRunStep(current);
        model->setRunMessage(QStringLiteral("Checkout is ready."));
        // Emptied so that the count at the end of the row covers this reply alone.
        log.clear();
        // The late step differs in state, step key, message and link, so taking over any of them
        // would show in the checks below.
        CommerceRunStepResponse late = runStep(older, "blocked", "cloud_preparing");
        late.message = QStringLiteral("The store is closed.");
        late.openUrl = QStringLiteral("https://shop.test/late");
        answerStep(older, late);

        EXPECT_EQ(model->currentRunID(), QStringLiteral("r-new"));
        ASSERT_TRUE(model->lastRunStep());
        EXPECT_EQ(model->lastRunStep()->runId, current.runId);
        EXPECT_EQ(model->lastRunStep()->stepKey, current.stepKey);
        EXPECT_EQ(model->runMessage(), QStringLiteral("Checkout is ready."));
        EXPECT_FALSE(model->isPreparingCheckout()) << "its wait ends: no other call took it over";
        // The late reply is dropped with one log line, not silently and not twice.
        EXPECT_EQ(log.messages().filter(QStringLiteral("Dropped the ")).size(), 1);
    }
    // Checked after both rows: the late reply's link was not opened in either.
    EXPECT_TRUE(workspace.fake->opened().isEmpty());
}

} // namespace
} // namespace orvane
