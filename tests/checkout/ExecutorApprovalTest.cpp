// The approval of a purchase the shopping agent checks out: enrolment, signing, the confirmation with the mandate,
// its failures and the status check after an unclear reply, over a fake signing seam.

#include "DrainKeychainQueue.h"
#include "PurchaseBlockFixture.h"

#include "authorization/PurchaseSigningKey.h"
#include "foundation/defaults/Defaults.h"
#include "mandate/PurchaseMandate.h"
#include "purchases/PurchaseReasonCopy.h"

#include "InMemoryLoginKeychain.h"
#include "WaitUntil.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include <QThreadPool>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

using SetupError = ShoppingAgentSetup::SetupError;
using Outcome = RequestOutcome<CommerceRunConfirmResponse>;

const QString kRun = QStringLiteral("r1");
const QString kStepMessage = QStringLiteral("Approve the purchase in Link.");
const QString kAsking = QStringLiteral("Asking Link to approve up to USD 131.75…");
const QString kCheckingAgent = QStringLiteral("Checking whether the shopping agent got the order…");
const QString kKeyRejected = QStringLiteral(
    "Nembry didn't accept this computer's purchase key, so nothing was queued. Press Buy with Link to set it up again.");
const QString kNoAnswer = QStringLiteral(
    "Nembry didn't answer, and no order is pending. Tap again if the shopping agent doesn't start in Chrome.");
const QString kQueuedText = QStringLiteral(
    "The shopping agent is checking out in Chrome; it places the order only at a total within your limit.");
const SignedPurchaseMandate kMandate{QStringLiteral("{\"run_id\":\"r1\"}"), QStringLiteral("c2lnbmVk")};

CommerceRunStatusResponse status(const QString& state, const QString& safety, const QStringList& codes = {})
{
    CommerceRunStatusResponse s;
    s.state = state;
    s.safetyStatus = safety;
    CommerceRunStatusResponse::Diagnostics diagnostics;
    diagnostics.blockerCodes = codes;
    s.diagnostics = diagnostics;
    return s;
}

class ExecutorApprovalTest : public PurchaseBlockFixture {
protected:
    void SetUp() override
    {
        PurchaseBlockFixture::SetUp();
        signing.state->linkDeviceID = kLinkDevice;
        signing.state->signAnswer = kMandate;
        pending();
    }

    // A run waiting at executor_ready with the fixture's terms (118.40 / 131.75 USD), after a press on their mug.
    void pending(const QString& runID = kRun)
    {
        pressedBuyOnMug();
        model->setLastRunStep(executorReadyStep(runID));
        model->setCurrentRunID(runID);
        model->setRunMessage(kStepMessage);
    }

    FakeExecutorSigning::State& fake() { return *signing.state; }
    int enrolledCalls() const
    {
        std::lock_guard lock(signing.state->mutex);
        return signing.state->enrolledCalls;
    }

    // Lets the keychain thread's work finish and its answers reach the GUI thread.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            drainKeychainQueue();
            QCoreApplication::sendPostedEvents();
        }
    }

    void approve(std::optional<bool> enrolled)
    {
        model->setPurchaseSigningEnrolled(enrolled);
        model->approveExecutorPurchase(kRun, signingTerms(kRun));
    }

    // Approved with the key known to be enrolled: the mandate is signed and the confirmation is out.
    void confirming()
    {
        approve(true);
        settle();
        ASSERT_EQ(fake().confirms.size(), 1);
    }

    void answerConfirm(const Outcome& outcome) { fake().confirms.last().completion(outcome); }

    void answerStatus(const std::optional<CommerceRunStatusResponse>& s)
    {
        ASSERT_FALSE(fake().statuses.isEmpty());
        fake().statuses.takeFirst().completion(s);
    }
};

TEST_F(ExecutorApprovalTest, ConfirmingWithLinkApprovesTheCappedTerms)
{
    model->setExecutorCapOverride(QStringLiteral("150.00"));
    model->setPurchaseSigningEnrolled(true);
    model->confirmWithLink(kRun);
    EXPECT_TRUE(model->isConfirmingOrder());
    settle();
    ASSERT_EQ(fake().signedTerms.size(), 1);
    EXPECT_EQ(fake().signedTerms.first(), replacingGrandTotal(signingTerms(kRun), QStringLiteral("150.00")));
}

// A limit below the store's total (the terms' $131.75) is said before Link is asked, and nothing is signed or sent;
// one that covers it goes out.
TEST_F(ExecutorApprovalTest, ALimitBelowTheStoresTotalIsSaidAndNotSent)
{
    const QString below = QStringLiteral("Your spending limit of $121 is below the store's total of $131.75 with tax "
                                         "and shipping, so no order could be placed. Raise it to at least $132 before "
                                         "asking Link.");
    ready();
    pending();
    ASSERT_TRUE(model->canRequestLinkSpend());
    model->setPurchaseSigningEnrolled(true);
    model->setExecutorCapOverride(QStringLiteral("121.00"));
    EXPECT_EQ(model->signingStop(), below);
    for (const auto& ask : {std::function<void()>([&] { model->buyWithLink(); }),
                            std::function<void()>([&] { model->confirmWithLink(kRun); })}) {
        model->setRunMessage(std::nullopt);
        ask();
        settle();
        EXPECT_FALSE(model->isConfirmingOrder());
        // Said by the card from the limit as it stands, not kept as a run message a raised limit would leave behind.
        EXPECT_EQ(model->runMessage(), std::nullopt);
        EXPECT_EQ(model->signingStop(), below);
        EXPECT_TRUE(fake().signedTerms.isEmpty());
        EXPECT_TRUE(fake().confirms.isEmpty());
    }
    // The step's own checkout total counts when it is higher than the terms'.
    CommerceRunStepResponse step = executorReadyStep(kRun);
    step.checkoutTotal = QStringLiteral("140.10");
    model->setLastRunStep(step);
    model->setExecutorCapOverride(QStringLiteral("132.00"));
    EXPECT_TRUE(model->signingStop().has_value());
    model->setLastRunStep(executorReadyStep(kRun));
    model->setExecutorCapOverride(QStringLiteral("132.00"));
    EXPECT_EQ(model->signingStop(), std::nullopt);

    model->confirmWithLink(kRun);
    settle();
    ASSERT_EQ(fake().signedTerms.size(), 1);
    EXPECT_EQ(fake().signedTerms.first().confirmedGrandTotal, QStringLiteral("132.00"));
}

// Once the approval went out, the limit Link has is the limit: the stepper does nothing, while the approval is on its
// way and, after it, as long as the run is kept as approved (after a restart too).
TEST_F(ExecutorApprovalTest, TheLimitNoLongerMovesOnceTheApprovalWentOut)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    orders = &ledger;
    model = makeModel();
    pending();
    EXPECT_FALSE(model->capLocked());
    model->stepLinkCap(10);
    EXPECT_EQ(model->executorCapOverride(), QStringLiteral("141.00"));
    confirming();
    EXPECT_TRUE(model->capLocked());
    model->stepLinkCap(10);
    EXPECT_EQ(model->executorCapOverride(), QStringLiteral("141.00"));

    model = makeModel();
    pending();
    EXPECT_TRUE(model->capLocked()) << "the run is kept as approved";
    model->stepLinkCap(-10);
    EXPECT_EQ(model->executorCapOverride(), std::nullopt);
    ledger.notPlaced(kUser, kRun, {QStringLiteral("spend_request_denied")}, 20);
    EXPECT_FALSE(model->capLocked());
}

TEST_F(ExecutorApprovalTest, TheKnownEnrolmentDecidesWhetherToAskEnrolOrSign)
{
    // Known not enrolled: straight to the set-up, nothing asked.
    approve(false);
    settle();
    EXPECT_EQ(enrolledCalls(), 0);
    ASSERT_EQ(fake().enrolls.size(), 1);
    EXPECT_EQ(model->runMessage(), QStringLiteral("Setting up buying on this computer…"));
    EXPECT_TRUE(model->isConfirmingOrder());

    // Unknown: asked first; enrolled, it signs without a set-up.
    model = makeModel();
    pending();
    fake().enrolls.clear();
    fake().enrolled = true;
    approve(std::nullopt);
    settle();
    EXPECT_EQ(enrolledCalls(), 1);
    EXPECT_TRUE(fake().enrolls.isEmpty());
    EXPECT_EQ(model->purchaseSigningEnrolled(), true);
    EXPECT_EQ(fake().signedTerms.size(), 1);

    // Known enrolled: signed at once.
    model = makeModel();
    pending();
    approve(true);
    settle();
    EXPECT_EQ(enrolledCalls(), 1);
    EXPECT_EQ(fake().signedTerms.size(), 2);
}

TEST_F(ExecutorApprovalTest, AFailedSetUpEndsWithItsSentenceAndNothingSent)
{
    const struct {
        const char* name;
        ExecutorSigning::EnrollResult result;
        bool enrolledAfter;
        QString message;
    } rows[] = {
        {"signed out", std::unexpected(SetupError::signedOut), false, "Sign in to Nembry first. Nothing was sent."},
        {"no helper", std::unexpected(SetupError::hostMissing), false,
         "This copy of Nembry has no Chrome helper. Update Nembry and try again. Nothing was sent."},
        {"install failed", std::unexpected(SetupError::installFailed), true,
         "Couldn't set up the Chrome helper on this computer. Try again. Nothing was sent."},
        {"registration failed", std::unexpected(ExecutorSigning::OtherError{"offline"}), false,
         "Couldn't set up buying on this computer. Try again. Nothing was sent."},
        {"the keyring's unlock prompt cancelled", std::unexpected(ExecutorSigning::OtherError{"keychain(-128)", -128}),
         false, "Unlock your keyring to buy on this computer, then press Buy with Link again. Nothing was sent."},
        {"the keyring locked, no prompt allowed",
         std::unexpected(ExecutorSigning::OtherError{"keychain(-25308)", -25308}), false,
         "Unlock your keyring to buy on this computer, then press Buy with Link again. Nothing was sent."},
        {"another keyring failure", std::unexpected(ExecutorSigning::OtherError{"keychain(-25300)", -25300}), false,
         "Couldn't set up buying on this computer. Try again. Nothing was sent."},
        {"set up, still not enrolled",
         {},
         false,
         "Couldn't set up buying on this computer. Try again. Nothing was sent."},
    };
    for (const auto& row : rows) {
        model = makeModel();
        pending();
        fake().enrolls.clear();
        fake().enrolled = false;
        approve(false);
        ASSERT_EQ(fake().enrolls.size(), 1) << row.name;
        fake().enrolled = row.enrolledAfter;
        fake().enrolls.first()(row.result);
        fake().enrolls.first()({}); // a second answer is ignored
        settle();
        EXPECT_EQ(model->runMessage(), row.message) << row.name;
        EXPECT_EQ(model->purchaseSigningEnrolled(), false) << row.name;
        EXPECT_FALSE(model->isConfirmingOrder()) << row.name;
        EXPECT_TRUE(fake().signedTerms.isEmpty()) << row.name;
    }

    // A set-up that worked signs next.
    model = makeModel();
    pending();
    fake().enrolls.clear();
    approve(false);
    fake().enrolled = true;
    fake().enrolls.first()({});
    settle();
    EXPECT_EQ(model->purchaseSigningEnrolled(), true);
    EXPECT_EQ(fake().signedTerms.size(), 1);
}

TEST_F(ExecutorApprovalTest, ASigningFailureShowsItsSentenceAndMayForgetTheEnrolment)
{
    const QString again =
        "Nembry needs to set up buying on this computer again. Press Buy with Link. Nothing was sent.";
    const QString broken =
        "This computer's purchase key no longer works. Press Buy with Link to set it up again. Nothing was sent.";
    const QString unsigned_ = "This computer couldn't sign this purchase. Nothing was sent.";
    const struct {
        const char* name;
        ExecutorSigning::SignError error;
        QString message;
        std::optional<bool> enrolled;
    } rows[] = {
        {"not enrolled", MandateError::notEnrolled(), again, false},
        {"invalid signature", MandateError::invalidSignature(), broken, false},
        {"below the key library", ExecutorSigning::OtherError{"enclave"}, broken, false},
        {"keychain", MandateError::keychain(-25300), unsigned_, true},
        {"the keyring locked", MandateError::keychain(-25293),
         "Unlock your keyring to buy on this computer, then press Buy with Link again. Nothing was sent.", true},
        {"invalid payload", MandateError::invalidPayload(), unsigned_, true},
        {"purchase mismatch", MandateError::purchaseMismatch(), unsigned_, true},
        {"expired", MandateError::expired(), unsigned_, true},
        {"replayed", MandateError::replayed(), unsigned_, true},
        {"unavailable", MandateError::unavailable(), unsigned_, true},
    };
    for (const auto& row : rows) {
        model = makeModel();
        pending();
        fake().signAnswer = std::unexpected(row.error);
        approve(true);
        settle();
        EXPECT_EQ(model->runMessage(), row.message) << row.name;
        EXPECT_EQ(model->purchaseSigningEnrolled(), row.enrolled) << row.name;
        EXPECT_FALSE(model->isConfirmingOrder()) << row.name;
        EXPECT_TRUE(fake().confirms.isEmpty()) << row.name;
    }
}

TEST_F(ExecutorApprovalTest, ASignedMandateIsConfirmedWithTheLinkDevice)
{
    confirming();
    EXPECT_EQ(model->runMessage(), kAsking);
    EXPECT_TRUE(model->isConfirmingOrder());
    const FakeExecutorSigning::Confirm& confirm = fake().confirms.first();
    EXPECT_EQ(confirm.runID, kRun);
    EXPECT_EQ(confirm.mandate.signedPayload, kMandate.signedPayload);
    EXPECT_EQ(confirm.mandate.signature, kMandate.signature);
    EXPECT_EQ(confirm.linkDeviceID, kLinkDevice);
}

TEST_F(ExecutorApprovalTest, AChangedRunOrUserWhileWaitingStopsTheFlowSilently)
{
    enum class Wait { enrolled, enroll, sign };
    enum class Change { run, user };
    for (const Wait wait : {Wait::enrolled, Wait::enroll, Wait::sign}) {
        for (const Change change : {Change::run, Change::user}) {
            const std::string name = std::to_string(int(wait)) + "/" + std::to_string(int(change));
            signInAs(kUser);
            model = makeModel();
            pending();
            fake().enrolls.clear();
            fake().confirms.clear();
            fake().enrolled = true;
            approve(wait == Wait::enrolled ? std::nullopt : std::optional<bool>(wait == Wait::sign));
            const std::optional<QString> message = model->runMessage();
            const std::optional<bool> enrolled = model->purchaseSigningEnrolled();
            if (change == Change::run)
                model->setCurrentRunID(QStringLiteral("r2"));
            else
                signInAs(kOtherUser);
            if (wait == Wait::enroll) {
                ASSERT_EQ(fake().enrolls.size(), 1) << name;
                fake().enrolls.first()({});
            }
            settle();
            EXPECT_EQ(model->runMessage(), message) << name;
            EXPECT_EQ(model->purchaseSigningEnrolled(), enrolled) << name;
            EXPECT_TRUE(model->isConfirmingOrder()) << name;
            EXPECT_TRUE(fake().confirms.isEmpty()) << name;
        }
    }
}

TEST_F(ExecutorApprovalTest, SignedOutThroughoutGoesOnAndAGoneModelChangesNothing)
{
    signOut();
    fake().enrolled = true;
    approve(std::nullopt);
    settle();
    ASSERT_EQ(fake().confirms.size(), 1);

    fake().confirms.clear();
    approve(true);
    model.reset();
    settle();
    EXPECT_TRUE(fake().confirms.isEmpty());
}

// The approval goes out only once its record is on disk, and the order watcher follows the run from then on; a record
// that could not be written sends nothing and says why.
TEST_F(ExecutorApprovalTest, AnApprovalGoesOutOnlyKeptOnDiskAndFollowedFromThen)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    orders = &ledger;
    model = makeModel();
    pending();
    confirming();
    EXPECT_TRUE(ledger.record(kUser, kRun));
    ASSERT_EQ(fake().watched.size(), 1);
    EXPECT_EQ(fake().watched.first().runID, kRun);
    EXPECT_EQ(model->runMessage(), kAsking);

    const QString second = QStringLiteral("r2");
    model = makeModel();
    pending(second);
    fake().watched.clear();
    disk->setSynchronizeFails(true);
    model->setPurchaseSigningEnrolled(true);
    model->approveExecutorPurchase(second, signingTerms(second));
    settle();
    EXPECT_EQ(fake().confirms.size(), 1) << "nothing more went out";
    EXPECT_TRUE(fake().watched.isEmpty());
    EXPECT_FALSE(model->isConfirmingOrder());
    EXPECT_EQ(model->runMessage(), QStringLiteral("This purchase can't be kept on this computer: Nembry couldn't write "
                                                  "its settings. Nothing was sent."));
    EXPECT_FALSE(ledger.record(kUser, second));
    EXPECT_TRUE(linkSpend.calls->isEmpty());
}

TEST_F(ExecutorApprovalTest, ConfirmFailuresAreClassified)
{
    const auto validation = [](const char* message) -> RequestError {
        return EngineAPIError::validationError(QString::fromUtf8(message), std::nullopt);
    };
    using F = PurchaseBlockModel::ConfirmFailure;
    const QString code64(64, u'a');
    const QString code65(65, u'a');
    const struct {
        const char* name;
        RequestError error;
        F failure;
    } rows[] = {
        {"signature required", validation("device signature required"), F::deviceKeyRejected()},
        {"invalid signature", validation("invalid device signature"), F::deviceKeyRejected()},
        {"other case", validation("Invalid device signature"), F::blocker("executor_unavailable")},
        {"in progress", validation("this run's purchase is already in progress"), F::purchaseInProgress()},
        {"a code", validation("merchant_out_of_stock"), F::blocker("merchant_out_of_stock")},
        {"64 letters", EngineAPIError::validationError(code64, std::nullopt), F::blocker(code64)},
        {"65 letters", EngineAPIError::validationError(code65, std::nullopt), F::blocker("executor_unavailable")},
        {"a digit", validation("code_2"), F::blocker("executor_unavailable")},
        {"a sentence", validation("The run can't be confirmed."), F::blocker("executor_unavailable")},
        {"empty", validation(""), F::blocker("executor_unavailable")},
        {"not found", EngineAPIError::notFound("gone", std::nullopt), F::blocker("run_state_not_confirmable")},
        {"timeout", EngineAPIError::timeout(), F::unknown()},
        {"server error", EngineAPIError::serverError(500, "boom", std::nullopt), F::unknown()},
        {"session", AuthSessionError::changed, F::unknown()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PurchaseBlockModel::classifyConfirmFailure(row.error), row.failure) << row.name;
}

TEST_F(ExecutorApprovalTest, AConfirmFailureEndsAsTheTableSays)
{
    const struct {
        const char* name;
        RequestError error;
        QStringList blockers; // of the applied reply; empty: none applied
        std::optional<QString> message;
        std::optional<bool> enrolled;
    } rows[] = {
        {"in progress",
         EngineAPIError::validationError("this run's purchase is already in progress", std::nullopt),
         {"settlement_unconfirmed"},
         std::nullopt,
         true},
        {"a code",
         EngineAPIError::validationError("merchant_out_of_stock", std::nullopt),
         {"merchant_out_of_stock"},
         std::nullopt,
         true},
        {"a sentence",
         EngineAPIError::validationError("Nope.", std::nullopt),
         {"executor_unavailable"},
         std::nullopt,
         true},
        {"not found",
         EngineAPIError::notFound("gone", std::nullopt),
         {"run_state_not_confirmable"},
         std::nullopt,
         true},
    };
    for (const auto& row : rows) {
        model = makeModel();
        pending();
        fake().confirms.clear();
        confirming();
        answerConfirm(std::unexpected(row.error));
        EXPECT_FALSE(model->isConfirmingOrder()) << row.name;
        EXPECT_EQ(model->purchaseSigningEnrolled(), row.enrolled) << row.name;
        if (row.blockers.isEmpty()) {
            EXPECT_FALSE(model->lastConfirmResponse()) << row.name;
            EXPECT_EQ(model->runMessage(), row.message) << row.name;
            continue;
        }
        ASSERT_TRUE(model->lastConfirmResponse()) << row.name;
        EXPECT_EQ(model->lastConfirmResponse()->state, QStringLiteral("blocked")) << row.name;
        EXPECT_EQ(model->lastConfirmResponse()->blockers, row.blockers) << row.name;
        EXPECT_EQ(model->runMessage(), PurchaseReasonCopy::copy(row.blockers)) << row.name;
    }

    // A lost reply checks the run instead.
    model = makeModel();
    pending();
    fake().confirms.clear();
    confirming();
    answerConfirm(std::unexpected(EngineAPIError::timeout()));
    EXPECT_EQ(model->runMessage(), kCheckingAgent);
    EXPECT_TRUE(model->isConfirmingOrder());
    ASSERT_EQ(fake().statuses.size(), 1);
    EXPECT_EQ(fake().statuses.first().runID, kRun);
}

// The server no longer takes this computer's key (another computer's set-up, a sign-out or records started over): the
// key is set aside and a new one registered once, saying so, and the same purchase is signed and confirmed again. A
// second refusal for the same press, or a key store that won't set the key aside, is said and ends there.
TEST_F(ExecutorApprovalTest, AKeyTheServerNoLongerTakesIsReplacedOnceAndTheSamePurchaseSignedAgain)
{
    const QString renewing = QStringLiteral(
        "Nembry no longer had this computer's purchase key, so it's setting buying up on this computer again…");
    const struct {
        const char* refusal;
        bool refusedAgain;
    } rows[] = {{"invalid device signature", false}, {"device signature required", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.refusal);
        const Outcome refused = std::unexpected(EngineAPIError::validationError(row.refusal, std::nullopt));
        model = makeModel();
        pending();
        fake().confirms.clear();
        fake().enrolls.clear();
        fake().signedTerms.clear();
        fake().retired = 0;
        fake().enrolled = false;
        confirming();
        answerConfirm(refused);
        settle();
        EXPECT_EQ(fake().retired, 1);
        EXPECT_EQ(model->runMessage(), renewing);
        EXPECT_TRUE(model->isConfirmingOrder());
        EXPECT_EQ(model->purchaseSigningEnrolled(), false);
        ASSERT_EQ(fake().enrolls.size(), 1);

        fake().enrolled = true;
        fake().enrolls.first()({});
        settle();
        ASSERT_EQ(fake().confirms.size(), 2);
        ASSERT_EQ(fake().signedTerms.size(), 2);
        EXPECT_EQ(fake().signedTerms.last(), fake().signedTerms.first());
        EXPECT_EQ(fake().confirms.last().runID, kRun);

        answerConfirm(row.refusedAgain ? refused : Outcome(confirmReply("running", "executor_queued", false)));
        settle();
        EXPECT_FALSE(model->isConfirmingOrder());
        EXPECT_EQ(fake().retired, 1);
        EXPECT_EQ(fake().enrolls.size(), 1);
        if (row.refusedAgain) {
            EXPECT_EQ(model->runMessage(), kKeyRejected);
            EXPECT_FALSE(model->lastConfirmResponse());
        } else {
            ASSERT_TRUE(model->lastConfirmResponse());
            EXPECT_EQ(model->lastConfirmResponse()->safetyStatus, QStringLiteral("executor_queued"));
        }
    }

    model = makeModel();
    pending();
    fake().confirms.clear();
    fake().enrolls.clear();
    fake().retireAnswer = false;
    confirming();
    answerConfirm(std::unexpected(EngineAPIError::validationError("invalid device signature", std::nullopt)));
    settle();
    EXPECT_TRUE(fake().enrolls.isEmpty());
    EXPECT_FALSE(model->isConfirmingOrder());
    EXPECT_EQ(model->purchaseSigningEnrolled(), false);
    EXPECT_EQ(model->runMessage(), kKeyRejected);
}

TEST_F(ExecutorApprovalTest, AReplyWaitingForLinkStartsTheSpendOnlyWithADevice)
{
    const CommerceRunConfirmResponse waiting = confirmReply("waiting_for_user", "payment_approval_pending", false,
                                                            {"payment_approval_pending"});
    confirming();
    answerConfirm(waiting);
    ASSERT_EQ(linkSpend.calls->size(), 1);
    EXPECT_EQ(linkSpend.calls->first().userID, kUser);
    EXPECT_TRUE(model->isAwaitingLinkApproval());

    // Without a Link device the reply is applied as it is.
    model = makeModel();
    pending();
    fake().confirms.clear();
    fake().linkDeviceID.reset();
    confirming();
    answerConfirm(waiting);
    EXPECT_EQ(linkSpend.calls->size(), 1);
    EXPECT_FALSE(model->isConfirmingOrder());
    ASSERT_TRUE(model->lastConfirmResponse());
    EXPECT_EQ(model->lastConfirmResponse()->encode(), waiting.encode());

    // A reply for a run no longer current is dropped.
    model = makeModel();
    pending();
    fake().confirms.clear();
    confirming();
    model->setCurrentRunID(QStringLiteral("r2"));
    answerConfirm(confirmReply("running", "executor_queued", false));
    EXPECT_FALSE(model->lastConfirmResponse());
}

TEST_F(ExecutorApprovalTest, TheRunCheckAsksUpToThreeTimesTwoSecondsApart)
{
    const auto unclear = [this] {
        model = makeModel();
        pending();
        fake().statuses.clear();
        model->setIsConfirmingOrder(true);
        model->handleConfirmFailure(kRun, PurchaseBlockModel::ConfirmFailure::unknown());
    };

    // Queued at the second read: the wait ends with the queued reply.
    unclear();
    answerStatus(status("running", "executor_running"));
    EXPECT_TRUE(fake().statuses.isEmpty());
    scheduler->advance(1999ms);
    EXPECT_TRUE(fake().statuses.isEmpty());
    scheduler->advance(1ms);
    answerStatus(status("running", "executor_queued"));
    EXPECT_FALSE(model->isConfirmingOrder());
    ASSERT_TRUE(model->lastConfirmResponse());
    EXPECT_EQ(model->lastConfirmResponse()->stepKey, QStringLiteral("executor_queued"));
    EXPECT_EQ(model->runMessage(), kQueuedText);
    scheduler->advance(10s);
    EXPECT_TRUE(fake().statuses.isEmpty());

    const struct {
        const char* name;
        std::optional<CommerceRunStatusResponse> last;
        QStringList blockers; // empty: the run-check sentence
    } rows[] = {
        {"still waiting", status("waiting_for_user", "executor_ready"), {}},
        {"missing", std::nullopt, {"executor_queue_unknown"}},
        {"still running", status("running", "executor_running"), {"executor_queue_unknown"}},
        {"blocked", status("blocked", "blocked", {"merchant_out_of_stock"}), {"merchant_out_of_stock"}},
    };
    for (const auto& row : rows) {
        unclear();
        for (int read = 0; read < 2; ++read) {
            answerStatus(row.last);
            EXPECT_TRUE(model->isConfirmingOrder()) << row.name;
            scheduler->advance(2s);
        }
        answerStatus(row.last);
        EXPECT_FALSE(model->isConfirmingOrder()) << row.name;
        scheduler->advance(10s);
        EXPECT_TRUE(fake().statuses.isEmpty()) << row.name;
        if (row.blockers.isEmpty()) {
            EXPECT_EQ(model->runMessage(), kNoAnswer) << row.name;
            continue;
        }
        ASSERT_TRUE(model->lastConfirmResponse()) << row.name;
        EXPECT_EQ(model->lastConfirmResponse()->blockers, row.blockers) << row.name;
    }

    // An order placed meanwhile is reconciled as placed.
    unclear();
    fake().statuses.clear();
    model->handleRunCheck(status("order_placed", "order_placed"), kRun, 1);
    ASSERT_TRUE(model->lastConfirmResponse());
    EXPECT_TRUE(model->lastConfirmResponse()->settled);
}

TEST_F(ExecutorApprovalTest, TheRunCheckHandsALinkApprovalToTheSpendRequest)
{
    model->setIsConfirmingOrder(true);
    model->handleRunCheck(status("waiting_for_user", "payment_approval_pending", {"payment_approval_pending"}), kRun,
                          3);
    ASSERT_EQ(linkSpend.calls->size(), 1);
    EXPECT_EQ(linkSpend.calls->first().runID, kRun);
    ASSERT_TRUE(model->lastConfirmResponse());
    EXPECT_EQ(model->lastConfirmResponse()->blockers, QStringList{"payment_approval_pending"});
    EXPECT_TRUE(fake().statuses.isEmpty());

    // Another run's answer is dropped.
    model->checkRunAfterConfirm(QStringLiteral("r9"), 3);
    answerStatus(status("running", "executor_queued"));
    EXPECT_EQ(model->lastConfirmResponse()->blockers, QStringList{"payment_approval_pending"});
}

// A block without a seam of its own reaches the application's client and this machine's key in the login keychain.
// A mandate names an https origin, so the shared client talks to one (through a fake pipeline).
TEST_F(ExecutorApprovalTest, WithoutASeamTheLiveKeyIsCheckedAndSigns)
{
    InMemoryLoginKeychain login(home.path());
    EngineClient& shared = EngineClient::shared();
    FakePipeline sharedNet(shared);
    shared.setBaseURL(QStringLiteral("https://api.nembry.test"));
    const PurchaseSigningKey key(QUuid::fromString(kUser), QStringLiteral("https://api.nembry.test"));
    const auto made = key.enroll();
    ASSERT_TRUE(made.has_value());
    ASSERT_TRUE(key.confirmRegistered(made->enrollment).has_value());
    const QString runID = QStringLiteral("5b0d7f3c-1f6e-4c7e-9a9e-2c1d3b4a5f60");
    model->setExecutorSigningSeam(std::nullopt);
    pending(runID);
    const QString agentSwitch = QStringLiteral("shoppingAgentEnabled:") + kUser.toLower();

    // Registered, but the agent is off for the account: not enrolled.
    model->refreshSigningEnrollment();
    settle();
    EXPECT_EQ(model->purchaseSigningEnrolled(), false);
    home.defaults()->setBool(agentSwitch, true);
    model->refreshSigningEnrollment();
    settle();
    EXPECT_EQ(model->purchaseSigningEnrolled(), true);

    // Signed with the real key and sent with the confirmation.
    PurchaseTerms terms = signingTerms(runID);
    terms.unitPrice = QStringLiteral("118.40");
    model->approveExecutorPurchase(runID, terms);
    settle();
    EXPECT_EQ(model->runMessage(), kAsking);
    const QString confirmPath = kRunsPath + u'/' + runID + QStringLiteral("/confirm");
    ASSERT_TRUE(waitUntil([&] { return !sharedNet.calls("POST", confirmPath).isEmpty(); }, 10s));
    const QList<FakePipeline::Call> confirms = sharedNet.calls("POST", confirmPath);
    ASSERT_EQ(confirms.size(), 1);
    const QJsonObject body = confirms.first().body.value_or(QJsonObject());
    const SignedPurchaseMandate sent{body.value("signed_payload").toString(), body.value("signature").toString()};
    const auto opened = PurchaseMandate::open(sent, made->enrollment.publicKey, QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->runID, runID);
    EXPECT_EQ(opened->confirmedGrandTotal, QStringLiteral("131.75"));
}

TEST(RunCheckOutcomeTest, StatusesAreClassified)
{
    using O = PurchaseBlockModel::RunCheckOutcome;
    EXPECT_EQ(PurchaseBlockModel::classifyRunCheck(std::nullopt), O::other);
    EXPECT_EQ(PurchaseBlockModel::classifyRunCheck(status("waiting_for_user", "executor_queued")), O::waitingForUser);
    EXPECT_EQ(PurchaseBlockModel::classifyRunCheck(status("running", "executor_queued")), O::executorQueued);
    EXPECT_EQ(PurchaseBlockModel::classifyRunCheck(status("running", "executor_running")), O::other);
    EXPECT_EQ(PurchaseBlockModel::classifyRunCheck(status("order_placed", "executor_queued")), O::other);
}

TEST_F(ExecutorApprovalTest, TheEnrolmentIsReReadOnlyWhileTermsArePending)
{
    fake().enrolled = true;
    model->refreshSigningEnrollment();
    settle();
    EXPECT_EQ(model->purchaseSigningEnrolled(), true);

    model->setLastRunStep(runStep(kRun));
    fake().enrolled = false;
    model->refreshSigningEnrollment();
    settle();
    EXPECT_EQ(enrolledCalls(), 1);
    EXPECT_EQ(model->purchaseSigningEnrolled(), true);
}

} // namespace
