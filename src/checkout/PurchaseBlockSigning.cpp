// The approval of a purchase the shopping agent checks out in the user's Chrome: this Mac's purchase key is enrolled
// when needed, signs the terms within the user's cap, and the run is confirmed with the signed mandate. Key checks
// and signing run on the thread pool; every return to the GUI thread re-checks the run and the signed-in user.

#include "checkout/ExecutorOrderLedger.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "commerce/ReadablePrice.h"
#include "engine/AccountGuard.h"
#include "foundation/strict/Strict.h"
#include "foundation/time/Scheduler.h"
#include "mandate/PurchaseMandate.h"
#include "platform/LinuxWording.h"
#include "platform/core/KeychainQueue.h"
#include "platform/core/KeychainStatus.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <chrono>

namespace orvane {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kRunCheckInterval = 2000ms;
constexpr int kRunCheckAttempts = 3;

const QString kBuyPurpose = QString::fromLatin1(KeychainPurpose::buy);
const QString kNothingSent = QStringLiteral(" Nothing was sent.");
const QString kSettingUp = QStringLiteral("Setting up buying on this computer…");
const QString kSigningSetUpFailed = QStringLiteral(
    "Couldn't set up buying on this computer. Try again. Nothing was sent.");
const QString kSetUpAgain = QStringLiteral(
    "Nembry needs to set up buying on this computer again. Press Buy with Link. Nothing was sent.");
const QString kKeyBroken = QStringLiteral(
    "This computer's purchase key no longer works. Press Buy with Link to set it up again. Nothing was sent.");
const QString kCouldNotSign = QStringLiteral("This computer couldn't sign this purchase. Nothing was sent.");
// The purchase key lives in the keyring: a locked one (its unlock prompt cancelled) is the user's to open.
const QString kKeyringLocked = QString::fromLatin1(LinuxWording::kUnlockKeyring)
                               + QStringLiteral(" to buy on this computer, then press Buy with Link again. Nothing "
                                                "was sent.");
const QString kKeyRejected = QStringLiteral("Nembry didn't accept this computer's purchase key, so nothing was queued. "
                                            "Press Buy with Link to set it up again.");
// The server no longer takes this computer's key (another computer's set-up, a sign-out, or its records started over):
// said while a new key is registered in its place.
const QString kRenewingKey = QStringLiteral(
    "Nembry no longer had this computer's purchase key, so it's setting buying up on this computer again…");
const QString kCannotKeep = QStringLiteral("This purchase can't be kept on this computer: ");
const QString kCheckingAgent = QStringLiteral("Checking whether the shopping agent got the order…");
const QString kNoAnswer = QStringLiteral(
    "Nembry didn't answer, and no order is pending. Tap again if the shopping agent doesn't start in Chrome.");

const QString kDeviceSignatureRequired = QStringLiteral("device signature required");
const QString kInvalidDeviceSignature = QStringLiteral("invalid device signature");
const QString kPurchaseInProgress = QStringLiteral("this run's purchase is already in progress");
const QString kExecutorUnavailable = QStringLiteral("executor_unavailable");
const QString kExecutorQueueUnknown = QStringLiteral("executor_queue_unknown");

// A server reason code: 1 to 64 lower-case ASCII letters and underscores, nothing else.
bool isReasonCode(const QString& message)
{
    return !message.isEmpty() && message.size() <= 64
           && std::ranges::all_of(message, [](QChar c) { return (c >= u'a' && c <= u'z') || c == u'_'; });
}

// The keyring answered that it is locked, or that the user turned its unlock prompt away.
bool keyringLocked(std::optional<std::int32_t> status)
{
    return status
           && (*status == statusCode(KeychainStatus::userCanceled) || *status == statusCode(KeychainStatus::authFailed)
               || *status == statusCode(KeychainStatus::interactionNotAllowed));
}

QString enrollFailureMessage(const ExecutorSigning::EnrollResult& result)
{
    if (!result) {
        if (const auto* setup = std::get_if<ShoppingAgentSetup::SetupError>(&result.error()))
            return ShoppingAgentSetup::description(*setup) + kNothingSent;
        if (const auto* other = std::get_if<ExecutorSigning::OtherError>(&result.error());
            other && keyringLocked(other->keychainStatus))
            return kKeyringLocked;
    }
    return kSigningSetUpFailed;
}

} // namespace

// One approval from the press to the confirmation: the seam it uses throughout and what the guard compares.
struct PurchaseBlockModel::ExecutorApproval {
    QPointer<PurchaseBlockModel> model;
    ExecutorSigning signing;
    QString runID;
    PurchaseTerms terms;
    std::optional<QString> userID;
    // The key was replaced once for this press: a second refusal is the user's to see.
    bool keyRenewed = false;

    // The model, while it still has this run and the same user (or still nobody) is signed in.
    PurchaseBlockModel* current() const
    {
        if (!model || !model->isCurrentRun(runID) || model->m_dependencies.signedInUserID() != userID)
            return nullptr;
        return model.data();
    }
};

void PurchaseBlockModel::approveExecutorPurchase(const QString& runID, const PurchaseTerms& terms)
{
    auto flow = std::make_shared<ExecutorApproval>(
        ExecutorApproval{this, executorSigning(), runID, terms, m_dependencies.signedInUserID()});
    setIsConfirmingOrder(true);
    if (m_purchaseSigningEnrolled == true) {
        signForApproval(flow);
        return;
    }
    if (m_purchaseSigningEnrolled == false) {
        enrollForApproval(flow);
        return;
    }
    // The key lives in the keyring: asked on its thread. The user pressed for this, so a declined prompt may come back.
    KeychainQueue::shared().call<bool>(
        this, kBuyPurpose, flow->signing.enrolled,
        [flow](bool enrolled) {
            PurchaseBlockModel* model = flow->current();
            if (!model)
                return;
            if (!enrolled) {
                model->enrollForApproval(flow);
                return;
            }
            model->setPurchaseSigningEnrolled(true);
            model->signForApproval(flow);
        },
        KeychainQueue::Ask::again);
}

void PurchaseBlockModel::enrollForApproval(const std::shared_ptr<ExecutorApproval>& flow)
{
    setRunMessage(flow->keyRenewed ? kRenewingKey : kSettingUp);
    auto answered = std::make_shared<bool>(false);
    flow->signing.enroll([flow, answered](ExecutorSigning::EnrollResult result) {
        // The set-up completes once; a second answer is a fault of the set-up and ignored.
        if (std::exchange(*answered, true))
            return;
        PurchaseBlockModel* model = flow->current();
        if (!model)
            return;
        KeychainQueue::shared().call<bool>(model, kBuyPurpose, flow->signing.enrolled, [flow, result](bool enrolled) {
            PurchaseBlockModel* model = flow->current();
            if (!model)
                return;
            if (!result || !enrolled) {
                model->setIsConfirmingOrder(false);
                model->setPurchaseSigningEnrolled(false);
                model->setRunMessage(enrollFailureMessage(result));
                return;
            }
            model->setPurchaseSigningEnrolled(true);
            model->signForApproval(flow);
        });
    });
}

void PurchaseBlockModel::signForApproval(const std::shared_ptr<ExecutorApproval>& flow)
{
    // The last look before a mandate is made, whatever led here (the sheet, the card, buy again, a resumed run): the
    // store's terms read, the limit the user sees covers their total, and what is signed asks no more than that limit.
    if (!mayMakeMandate(flow->terms)) {
        setIsConfirmingOrder(false);
        // A stop the card and the sheet already say is not said twice.
        if (!signingStop())
            setRunMessage(kCouldNotSign);
        return;
    }
    std::function<ExecutorSigning::SignResult()> work = [sign = flow->signing.sign, terms = flow->terms] {
        return sign(terms);
    };
    KeychainQueue::shared().call<ExecutorSigning::SignResult>(
        this, kBuyPurpose, std::move(work), [flow](ExecutorSigning::SignResult signedMandate) {
            PurchaseBlockModel* model = flow->current();
            if (!model)
                return;
            if (!signedMandate) {
                model->setIsConfirmingOrder(false);
                const auto* mandate = std::get_if<MandateError>(&signedMandate.error());
                if (mandate && mandate->kind == MandateError::Kind::notEnrolled) {
                    model->setPurchaseSigningEnrolled(false);
                    model->setRunMessage(kSetUpAgain);
                } else if (mandate && mandate->kind == MandateError::Kind::keychain && keyringLocked(mandate->status)) {
                    model->setRunMessage(kKeyringLocked);
                } else if (!mandate || mandate->kind == MandateError::Kind::invalidSignature) {
                    model->setPurchaseSigningEnrolled(false);
                    model->setRunMessage(kKeyBroken);
                } else {
                    model->setRunMessage(kCouldNotSign);
                }
                return;
            }
            // Kept on disk before it goes out, or it does not go out: a process that dies before the answer must still
            // know to ask after this run.
            if (const auto kept = model->keepApproval(flow->runID, flow->terms); !kept) {
                model->setIsConfirmingOrder(false);
                model->setRunMessage(kCannotKeep + kept.error().reason + kNothingSent);
                return;
            }
            model->setRunMessage(QStringLiteral("Asking Link to approve up to ") + flow->terms.currency + u' '
                                 + flow->terms.confirmedGrandTotal + QStringLiteral("…"));
            const std::optional<QString> deviceID = flow->signing.linkDeviceID();
            // Followed from here, whatever becomes of this window.
            flow->signing.watchOrder(flow->runID, flow->terms);
            QPointer<PurchaseBlockModel> self(model);
            const AccountGuard guard;
            flow->signing.confirm(
                flow->runID, *signedMandate, deviceID,
                [self, guard, flow, deviceID](RequestOutcome<CommerceRunConfirmResponse> outcome) {
                    if (!self || self->endedByAccountChange(guard))
                        return;
                    if (!outcome && !flow->keyRenewed && flow->signing.retireKey && self->isCurrentRun(flow->runID)
                        && classifyConfirmFailure(outcome.error()).kind == ConfirmFailure::Kind::deviceKeyRejected) {
                        self->renewKeyForApproval(flow);
                        return;
                    }
                    self->handleSignedConfirm(outcome, flow->runID, flow->userID, deviceID);
                });
        });
}

// The server turned the mandate away because this computer's key is no longer registered: the key is set aside, a
// new one registered in its place and the same purchase signed again, once for the press.
void PurchaseBlockModel::renewKeyForApproval(const std::shared_ptr<ExecutorApproval>& flow)
{
    flow->keyRenewed = true;
    withdrawApproval(flow->runID);
    setPurchaseSigningEnrolled(false);
    setRunMessage(kRenewingKey);
    KeychainQueue::shared().call<bool>(this, kBuyPurpose, flow->signing.retireKey, [flow](bool retired) {
        PurchaseBlockModel* model = flow->current();
        if (!model)
            return;
        if (!retired) {
            model->setIsConfirmingOrder(false);
            model->setRunMessage(kKeyRejected);
            return;
        }
        model->enrollForApproval(flow);
    });
}

void PurchaseBlockModel::handleSignedConfirm(const RequestOutcome<CommerceRunConfirmResponse>& outcome,
                                             const QString& runID, const std::optional<QString>& userID,
                                             const std::optional<QString>& linkDeviceID)
{
    if (!isCurrentRun(runID))
        return;
    if (!outcome) {
        handleConfirmFailure(runID, classifyConfirmFailure(outcome.error()));
        return;
    }
    const CommerceRunConfirmResponse& reply = *outcome;
    if (reply.state == CommerceRunState::kWaitingForUser && waitsForLinkApproval(reply.blockers) && userID
        && linkDeviceID) {
        startLinkSpendRequest(runID, *userID, *linkDeviceID, reply);
        return;
    }
    setIsConfirmingOrder(false);
    applyConfirmResponse(reply);
}

PurchaseBlockModel::ConfirmFailure PurchaseBlockModel::classifyConfirmFailure(const RequestError& error)
{
    const auto* api = std::get_if<EngineAPIError>(&error);
    if (!api)
        return ConfirmFailure::unknown();
    if (api->kind == EngineAPIError::Kind::notFound)
        return ConfirmFailure::blocker(QString(CommerceRunCode::kRunStateNotConfirmable));
    if (api->kind != EngineAPIError::Kind::validationError)
        return ConfirmFailure::unknown();
    if (api->message == kDeviceSignatureRequired || api->message == kInvalidDeviceSignature)
        return ConfirmFailure::deviceKeyRejected();
    if (api->message == kPurchaseInProgress)
        return ConfirmFailure::purchaseInProgress();
    return ConfirmFailure::blocker(isReasonCode(api->message) ? api->message : kExecutorUnavailable);
}

void PurchaseBlockModel::handleConfirmFailure(const QString& runID, const ConfirmFailure& failure)
{
    switch (failure.kind) {
    case ConfirmFailure::Kind::deviceKeyRejected:
        withdrawApproval(runID);
        setIsConfirmingOrder(false);
        setPurchaseSigningEnrolled(false);
        setRunMessage(kKeyRejected);
        return;
    case ConfirmFailure::Kind::purchaseInProgress:
        setIsConfirmingOrder(false);
        applyConfirmResponse(reconciledConfirmResponse(RunReconciliation::pending(), runID));
        return;
    case ConfirmFailure::Kind::blocker:
        setIsConfirmingOrder(false);
        applyConfirmResponse(reconciledConfirmResponse(RunReconciliation::blocked({failure.code}), runID));
        return;
    case ConfirmFailure::Kind::unknown:
        break;
    }
    setRunMessage(kCheckingAgent);
    checkRunAfterConfirm(runID, kRunCheckAttempts);
}

void PurchaseBlockModel::checkRunAfterConfirm(const QString& runID, int attemptsLeft)
{
    QPointer<PurchaseBlockModel> self(this);
    const AccountGuard guard;
    executorSigning().status(runID,
                             [self, guard, runID, attemptsLeft](std::optional<CommerceRunStatusResponse> status) {
                                 if (self && !self->endedByAccountChange(guard) && self->isCurrentRun(runID))
                                     self->handleRunCheck(status, runID, attemptsLeft);
                             });
}

void PurchaseBlockModel::handleRunCheck(const std::optional<CommerceRunStatusResponse>& status, const QString& runID,
                                        int attemptsLeft)
{
    if (status && status->state == CommerceRunState::kWaitingForUser
        && LinkSpendRequestRunner::pendingApprovalCodes.contains(status->safetyStatus)) {
        if (const auto reply = pendingApprovalResponse(status, runID, std::nullopt)) {
            const std::optional<QString> userID = m_dependencies.signedInUserID();
            const std::optional<QString> deviceID = userID ? executorSigning().linkDeviceID() : std::nullopt;
            if (userID && deviceID) {
                startLinkSpendRequest(runID, *userID, *deviceID, *reply);
                return;
            }
        }
    }
    const RunCheckOutcome outcome = classifyRunCheck(status);
    if (outcome == RunCheckOutcome::executorQueued) {
        setIsConfirmingOrder(false);
        applyConfirmResponse(*executorQueuedConfirmResponse(status, runID));
        return;
    }
    if (attemptsLeft >= 2) {
        QPointer<PurchaseBlockModel> self(this);
        m_dependencies.scheduler
            ->after(kRunCheckInterval, this,
                    [self, runID, attemptsLeft] {
                        if (self)
                            self->checkRunAfterConfirm(runID, attemptsLeft - 1);
                    })
            .detach();
        return;
    }
    setIsConfirmingOrder(false);
    if (outcome == RunCheckOutcome::waitingForUser) {
        setRunMessage(kNoAnswer);
        return;
    }
    RunReconciliation reconciled = reconcileRunStatus(status);
    if (reconciled.kind == RunReconciliation::Kind::pending)
        reconciled = RunReconciliation::blocked({kExecutorQueueUnknown});
    applyConfirmResponse(reconciledConfirmResponse(reconciled, runID));
}

PurchaseBlockModel::RunCheckOutcome PurchaseBlockModel::classifyRunCheck(
    const std::optional<CommerceRunStatusResponse>& status)
{
    if (!status)
        return RunCheckOutcome::other;
    if (status->state == CommerceRunState::kWaitingForUser)
        return RunCheckOutcome::waitingForUser;
    if (status->state == CommerceRunState::kRunning && status->safetyStatus == CommerceRunStep::kExecutorQueued)
        return RunCheckOutcome::executorQueued;
    return RunCheckOutcome::other;
}

void PurchaseBlockModel::refreshSigningEnrollment()
{
    if (!pendingSigningTerms())
        return;
    QPointer<PurchaseBlockModel> self(this);
    KeychainQueue::shared().call<bool>(this, kBuyPurpose, executorSigning().enrolled, [self](bool enrolled) {
        if (self)
            self->setPurchaseSigningEnrolled(enrolled);
    });
}

// --- The spending cap ---

std::optional<PurchaseTerms> PurchaseBlockModel::cappedSigningTerms() const
{
    const std::optional<PurchaseTerms> pending = pendingSigningTerms();
    if (!pending || !m_executorCapOverride)
        return pending;
    return replacingGrandTotal(*pending, *m_executorCapOverride);
}

std::optional<QString> PurchaseBlockModel::linkApprovalText() const
{
    const std::optional<PurchaseTerms> terms = cappedSigningTerms();
    if (!terms)
        return std::nullopt;
    // The host as the app shows hosts: a look-alike in another script is named in ACE form, never decoded.
    return QStringLiteral("Link asks you to approve up to ") + terms->currency + u' ' + terms->confirmedGrandTotal
           + QStringLiteral(" including shipping and tax, for ") + itemPhrase(*terms) + QStringLiteral(" at ")
           + shownOriginHost(terms->merchantOrigin)
           + QStringLiteral(". Nembry places the order once you approve in Link.");
}

std::optional<ExecutorCapRange> PurchaseBlockModel::linkCapRange() const
{
    // Terms that can't be signed have no limit to choose: one put on them would be a limit the user never set, or
    // theirs written in another currency. Terms that stop only on the store's price keep theirs: a surface that draws
    // that price may buy at it, within the limit.
    const std::optional<PurchaseTerms> pending = pendingSigningTerms();
    const std::optional<ShownPurchase> pressed = shownPurchase();
    if (!pending || (termsStop() && !(pressed && priceAboveShown(*pressed, *pending))))
        return std::nullopt;
    return executorCapRange(pending->confirmedTotal, pending->confirmedGrandTotal);
}

void PurchaseBlockModel::stepCapPreset(qint64 by, double price)
{
    const std::optional<ExecutorCapRange> range = executorCapRange(price);
    const std::optional<qint64> current = m_executorCapPreset ? m_executorCapPreset : defaultExecutorCap(price);
    qint64 stepped = 0;
    if (!range || !current || __builtin_add_overflow(range->clamp(*current), by, &stepped))
        return;
    setExecutorCapPreset(range->clamp(stepped));
}

void PurchaseBlockModel::stepLinkCap(qint64 by)
{
    if (capLocked())
        return;
    const std::optional<ExecutorCapRange> range = linkCapRange();
    const std::optional<PurchaseTerms> capped = cappedSigningTerms();
    if (!range || !capped)
        return;
    const std::optional<double> amount = strict::parseDouble(capped->confirmedGrandTotal);
    const std::optional<qint64> whole = amount ? wholeUnitsDown(*amount) : std::nullopt;
    qint64 stepped = 0;
    if (!whole || __builtin_add_overflow(*whole, by, &stepped))
        return;
    const qint64 cap = range->clamp(stepped);
    // A limit kept below the range moves only the way it is pressed.
    if ((by < 0 && cap > *whole) || (by > 0 && cap < *whole))
        return;
    const QString text = executorCapText(cap);
    setExecutorCapOverride(text == pendingSigningTerms()->confirmedGrandTotal ? std::nullopt
                                                                              : std::optional<QString>(text));
    setExecutorCapPreset(cap);
}

void PurchaseBlockModel::applyCapPreset()
{
    const std::optional<ExecutorCapRange> range = linkCapRange();
    if (!m_executorCapPreset || !range)
        return;
    // Lowered into the range, never raised: a limit below the store's total stays the one the user saw.
    const QString text = executorCapText(std::clamp(*m_executorCapPreset, qint64(1), range->upper));
    setExecutorCapOverride(text == pendingSigningTerms()->confirmedGrandTotal ? std::nullopt
                                                                              : std::optional<QString>(text));
}

bool PurchaseBlockModel::capLocked() const
{
    if (m_isConfirmingOrder || m_isAwaitingLinkApproval)
        return true;
    if (!m_currentRunID || !m_dependencies.orders || !m_dependencies.signedInUserID)
        return false;
    const std::optional<QString> user = m_dependencies.signedInUserID();
    const auto kept = user ? m_dependencies.orders->record(*user, *m_currentRunID) : std::nullopt;
    return kept && kept->state == ExecutorOrderRecord::State::running;
}

std::optional<QString> PurchaseBlockModel::termsStopAgainst(const std::optional<ShownPurchase>& shown) const
{
    const std::optional<PurchaseTerms> pending = pendingSigningTerms();
    if (!pending)
        return std::nullopt;
    if (!signingTermsReadable(*pending))
        return kTotalUnreadable;
    if (!PurchaseMandate::purchaseFieldsValid(*pending))
        return kTermsUnreadable;
    if (!shown)
        return kNothingShown;
    return shownPurchaseDifference(*shown, *pending);
}

std::optional<QString> PurchaseBlockModel::signingStopAgainst(const std::optional<ShownPurchase>& shown) const
{
    if (std::optional<QString> stop = termsStopAgainst(shown))
        return stop;
    const std::optional<PurchaseTerms> pending = pendingSigningTerms();
    if (!pending)
        return std::nullopt;
    // The most the store has said it charges: the terms' grand total, or the step's checkout total when higher.
    std::optional<double> total = strict::parseDouble(pending->confirmedGrandTotal);
    if (m_lastRunStep && m_lastRunStep->checkoutTotal) {
        const std::optional<double> named = strict::parseDouble(*m_lastRunStep->checkoutTotal);
        if (!named || !isPayableAmount(*named))
            return kTotalUnreadable;
        total = std::max(*total, *named);
    }
    return capBelowTotalSentence(strict::parseDouble(cappedSigningTerms()->confirmedGrandTotal), total,
                                 pending->currency);
}

std::optional<QString> PurchaseBlockModel::termsStop() const
{
    return termsStopAgainst(shownPurchase());
}

std::optional<QString> PurchaseBlockModel::signingStop() const
{
    return signingStopAgainst(shownPurchase());
}

std::optional<ShownPurchase> PurchaseBlockModel::shownPurchase() const
{
    // A press kept with another run than the current one holds nothing against it.
    if (m_shownPurchaseRun && m_shownPurchaseRun != m_currentRunID)
        return std::nullopt;
    return m_shownPurchase;
}

void PurchaseBlockModel::setShownPurchase(const std::optional<ShownPurchase>& value)
{
    m_shownPurchaseRun.reset();
    if (m_shownPurchase == value)
        return;
    m_shownPurchase = value;
    emit changed();
}

void PurchaseBlockModel::pressShown(const ShownPurchase& drawn)
{
    setShownPurchase(drawn);
    // A run that waits for the user takes the press at once; otherwise the run the press starts keeps it.
    if (m_currentRunID && !m_isPreparingCheckout)
        m_shownPurchaseRun = m_currentRunID;
}

bool PurchaseBlockModel::pressKeptWith(const QString& runID) const
{
    return m_shownPurchase && m_shownPurchaseRun == runID;
}

void PurchaseBlockModel::keepPressWith(const QString& runID)
{
    if (m_shownPurchase && !m_shownPurchaseRun)
        m_shownPurchaseRun = runID;
}

bool PurchaseBlockModel::mayMakeMandate(const PurchaseTerms& terms) const
{
    // What is signed is held against the press itself, not only the pending terms it came from.
    const std::optional<ShownPurchase> shown = shownPurchase();
    const std::optional<PurchaseTerms> capped = cappedSigningTerms();
    if (!shown || !capped || signingStop() || !signingTermsReadable(terms)
        || !PurchaseMandate::purchaseFieldsValid(terms) || shownPurchaseDifference(*shown, terms))
        return false;
    const std::optional<double> limit = strict::parseDouble(capped->confirmedGrandTotal);
    const std::optional<double> asked = strict::parseDouble(terms.confirmedGrandTotal);
    return limit && asked && *asked <= *limit;
}

} // namespace orvane
