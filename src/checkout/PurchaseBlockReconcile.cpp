// The run-status poll and the reconciliation of unclear outcomes, and what the purchase offers when the in-app
// checkout cannot go on: its reasons, the store page and the merchant search.

#include "agent/SafeURLOpener.h"
#include "checkout/PurchaseBlockModel.h"

#include "checkout/ExecutorOrderLedger.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommercePurchaseSheet.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "foundation/strict/Strict.h"
#include "foundation/time/Backoff.h"
#include "foundation/time/Scheduler.h"
#include "purchases/PurchaseReasonCopy.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace orvane {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kPollInterval = 2000ms;
// Where a resumed run stands is asked again after silence: from 5 seconds, doubling up to 2 minutes.
constexpr std::chrono::milliseconds kFirstResumeRetry = 5000ms;
constexpr std::chrono::milliseconds kLongestResumeRetry = 120000ms;
// After signing in again, or once a run the servers didn't show is there again: as long as after a confirmation whose
// reply was lost.
constexpr int kStatusChecksAfterSignIn = 10;

const QString kOrderPlaced = QStringLiteral("Order placed.");
const QString kOpenedSearch = QStringLiteral("Opened merchant search.");
const QString kChooseMerchant = QStringLiteral("Choose a merchant to search.");
const QString kFallbackSearchOnly = QStringLiteral("fallback_search_only");
const QString kProviderUnsupported = QStringLiteral("checkout_provider_unsupported");
const QString kLinkSpendProvider = QStringLiteral("ucp_checkout");

bool isPendingApprovalCode(const QString& code)
{
    return LinkSpendRequestRunner::pendingApprovalCodes.contains(code);
}

bool isFallbackSearch(const std::optional<CommercePrepareResponse>& prepared)
{
    return prepared && prepared->purchaseSheet.mode == CommercePurchaseSheet::kModeFallbackSearch;
}

} // namespace

// --- Reconciliation ---

CommerceRunConfirmResponse PurchaseBlockModel::madeConfirmResponse(const QString& runID, const QString& state,
                                                                   const QString& stepKey, const QStringList& blockers,
                                                                   const QString& safetyStatus)
{
    CommerceRunConfirmResponse reply;
    reply.runId = runID;
    reply.state = state;
    reply.stepKey = stepKey;
    reply.requiresUser = true;
    reply.settled = false;
    reply.blockers = blockers;
    reply.safetyStatus = safetyStatus;
    return reply;
}

PurchaseBlockModel::RunReconciliation PurchaseBlockModel::reconcileRunStatus(
    const std::optional<CommerceRunStatusResponse>& status)
{
    if (!status)
        return RunReconciliation::pending();
    if (status->state == CommerceRunState::kOrderPlaced)
        return RunReconciliation::placed();
    if (status->state != CommerceRunState::kBlocked)
        return RunReconciliation::pending();
    const QStringList codes = status->diagnostics && status->diagnostics->blockerCodes
                                  ? *status->diagnostics->blockerCodes
                                  : QStringList();
    // A block that may hide a placed order is not an answer yet: read as the order watcher reads it, by its codes and
    // its safety status, so the window never ends a run the watcher would keep following.
    if (!PurchaseReasonCopy::blockedWithoutOrder(codes, status->safetyStatus))
        return RunReconciliation::pending();
    return RunReconciliation::blocked(codes);
}

CommerceRunConfirmResponse PurchaseBlockModel::reconciledConfirmResponse(const RunReconciliation& outcome,
                                                                         const QString& runID)
{
    if (outcome.kind == RunReconciliation::Kind::placed) {
        CommerceRunConfirmResponse placed = madeConfirmResponse(
            runID, CommerceRunState::kOrderPlaced, CommerceRunStep::kOrderPlaced, {}, CommerceRunState::kOrderPlaced);
        placed.message = kOrderPlaced;
        placed.requiresUser = false;
        placed.settled = true;
        return placed;
    }
    QStringList blockers;
    if (outcome.kind == RunReconciliation::Kind::pending)
        blockers = {CommerceRunCode::kSettlementUnconfirmed};
    else if (outcome.codes.isEmpty())
        blockers = {CommerceRunCode::kRunStateNotConfirmable};
    else
        blockers = outcome.codes;
    return madeConfirmResponse(runID, CommerceRunState::kBlocked, CommerceRunStep::kConfirmUnreconciled, blockers,
                               blockers.first());
}

std::optional<CommerceRunConfirmResponse> PurchaseBlockModel::pendingApprovalResponse(
    const std::optional<CommerceRunStatusResponse>& status, const QString& runID, const std::optional<QString>& code)
{
    if (!status || status->state != CommerceRunState::kWaitingForUser)
        return std::nullopt;
    const std::optional<QStringList> codes = status->diagnostics ? status->diagnostics->blockerCodes : std::nullopt;
    const QString candidate = codes && !codes->isEmpty() ? codes->first() : status->safetyStatus;
    QString used = candidate;
    if (isPendingApprovalCode(status->safetyStatus))
        used = code.value_or(status->safetyStatus);
    else if (isPendingApprovalCode(candidate) && code)
        used = *code;
    return madeConfirmResponse(runID, CommerceRunState::kWaitingForUser, used, {used}, used);
}

// --- The poll ---

void PurchaseBlockModel::checkRunStatus(const QString& runID, int attemptsLeft)
{
    // Signed out, no status can be read: the purchase waits for the sign-in instead of running out of attempts.
    if (m_heldForSignIn)
        return;
    QPointer<PurchaseBlockModel> self(this);
    const AccountGuard guard;
    executorSigning().status(runID, [self, guard, runID, attemptsLeft](const CommerceRunStatusReply& answer) {
        if (!self || self->endedByAccountChange(guard) || !self->isCurrentRun(runID))
            return;
        if (answer.unknownRun) {
            self->followUnseenRun(runID);
            return;
        }
        const std::optional<CommerceRunStatusResponse>& status = answer.status;
        const bool waiting = status && status->state == CommerceRunState::kWaitingForUser;

        if (waiting && isPendingApprovalCode(status->safetyStatus)) {
            if (const auto reply = pendingApprovalResponse(status, runID, std::nullopt)) {
                const std::optional<QString> userID = self->m_dependencies.signedInUserID();
                const std::optional<QString> deviceID = self->linkWalletDeviceID();
                if (userID && deviceID) {
                    self->startLinkSpendRequest(runID, *userID, *deviceID, *reply);
                    return;
                }
            }
        }
        if (const auto queued = executorQueuedConfirmResponse(status, runID)) {
            self->applyPollAnswer(*queued);
            return;
        }
        if (waiting && status->safetyStatus.startsWith(CommerceRunCode::kExecutorPrefix)) {
            if (const auto reply = pendingApprovalResponse(status, runID, std::nullopt)) {
                self->applyPollAnswer(*reply);
                return;
            }
        }
        const RunReconciliation outcome = reconcileRunStatus(status);
        if (outcome.kind == RunReconciliation::Kind::pending && attemptsLeft > 1) {
            self->m_dependencies.scheduler
                ->after(kPollInterval, self,
                        [self, runID, attemptsLeft] {
                            if (self)
                                self->checkRunStatus(runID, attemptsLeft - 1);
                        })
                .detach();
            return;
        }
        self->applyPollAnswer(reconciledConfirmResponse(outcome, runID));
    });
}

bool PurchaseBlockModel::confirmLeftOrderUnknown() const
{
    if (!m_lastConfirmResponse || m_lastConfirmResponse->settled)
        return false;
    return std::ranges::any_of(m_lastConfirmResponse->blockers, [](const QString& code) {
        const PurchaseReasonCopy::Reason reason = PurchaseReasonCopy::reason(code);
        return reason == PurchaseReasonCopy::Reason::orderUnconfirmed
               || reason == PurchaseReasonCopy::Reason::executorQueueUnknown
               || reason == PurchaseReasonCopy::Reason::runNotSeen;
    });
}

void PurchaseBlockModel::followResumedRun(const QString& runID, int unanswered)
{
    if (m_heldForSignIn)
        return;
    QPointer<PurchaseBlockModel> self(this);
    const AccountGuard guard;
    executorSigning().status(runID, [self, guard, runID, unanswered](const CommerceRunStatusReply& answer) {
        if (!self || self->endedByAccountChange(guard) || !self->isCurrentRun(runID))
            return;
        if (answer.unknownRun) {
            self->followUnseenRun(runID);
            return;
        }
        const std::optional<CommerceRunStatusResponse>& status = answer.status;
        if (!status) {
            // No answer says nothing of the run: it stays as the user last saw it and is asked about again.
            const std::chrono::milliseconds wait = doublingDelay(kFirstResumeRetry, unanswered + 1,
                                                                 kLongestResumeRetry);
            self->m_dependencies.scheduler
                ->after(wait, self,
                        [self, runID, unanswered] {
                            if (self && self->isCurrentRun(runID))
                                self->followResumedRun(runID, unanswered + 1);
                        })
                .detach();
            return;
        }
        if (status->state == CommerceRunState::kBlocked) {
            self->applyPollAnswer(reconciledConfirmResponse(reconcileRunStatus(status), runID));
            return;
        }
        // Still waiting for this computer's approval: the one kept before the application stopped never arrived.
        if (status->state == CommerceRunState::kWaitingForUser
            && status->safetyStatus == CommerceRunStep::kExecutorReady) {
            if (const std::optional<PurchaseTerms> terms = self->pendingSigningTerms())
                self->showUnsentApproval(runID, *terms);
            return;
        }
        if (status->state != CommerceRunState::kWaitingForUser || !isPendingApprovalCode(status->safetyStatus)) {
            // Not waiting for Link (any more): the agent's run is followed as any other.
            if (status->state == CommerceRunState::kRunning)
                self->markAwaitingLink(runID, false);
            const std::optional<PurchaseTerms> terms = self->pendingSigningTerms();
            if (terms && self->isConfirmingOrder())
                self->showQueuedRun(runID, *terms);
            return;
        }
        const std::optional<CommerceRunConfirmResponse> reply = pendingApprovalResponse(status, runID, std::nullopt);
        const std::optional<QString> userID = self->m_dependencies.signedInUserID();
        const std::optional<QString> deviceID = self->linkWalletDeviceID();
        if (!reply)
            return;
        if (!userID || !deviceID) {
            self->applyPollAnswer(*reply);
            return;
        }
        self->setIsConfirmingOrder(true);
        self->startLinkSpendRequest(runID, *userID, *deviceID, *reply);
    });
}

void PurchaseBlockModel::applyPollAnswer(const CommerceRunConfirmResponse& reply)
{
    setIsConfirmingOrder(false);
    setIsAwaitingLinkApproval(false);
    applyConfirmResponse(reply);
}

// --- A session that ends mid-purchase ---

void PurchaseBlockModel::signInChanged()
{
    const EngineClient* client = m_dependencies.client;
    const std::optional<QString> now = client->isAuthenticated() ? client->lastAuthUserID() : std::nullopt;
    if (now == m_signedInAs)
        return;
    const std::optional<QString> before = std::exchange(m_signedInAs, now);
    // What the user pressed on was theirs: another account, or nobody, signs nothing against it.
    setShownPurchase(std::nullopt);
    emit accountChanged();
    if (!now) {
        // The purchase went past the user's approval: its order may exist or come, so it waits for the sign-in
        // rather than offering to buy again or guessing an outcome from calls the ended session can't make.
        const bool approved = m_currentRunID
                              && (m_isConfirmingOrder || m_isAwaitingLinkApproval
                                  || (m_lastConfirmResponse && !m_lastConfirmResponse->settled)
                                  || (before && m_dependencies.orders
                                      && m_dependencies.orders->record(*before, *m_currentRunID)));
        if (approved && before)
            holdForSignIn(*before);
        return;
    }
    if (!m_heldForSignIn)
        return;
    const QString held = *std::exchange(m_heldForSignIn, std::nullopt);
    setRunMessage(std::nullopt);
    if (held != *now || !m_currentRunID) {
        // Another account: this purchase is not theirs to follow.
        dropCurrentRun();
        setLastRunStep(std::nullopt);
        setLastConfirmResponse(std::nullopt);
        emit changed();
        return;
    }
    // The same account again: the purchase as the ledger kept it, or as the run's status now says (placed, waiting
    // for Link, or ended without an order).
    const QString runID = *m_currentRunID;
    if (const auto record = m_dependencies.orders ? m_dependencies.orders->record(held, runID) : std::nullopt) {
        resumeApprovedRun(*record);
    } else {
        setIsConfirmingOrder(true);
        checkRunStatus(runID, kStatusChecksAfterSignIn);
    }
    emit changed();
}

void PurchaseBlockModel::holdForSignIn(const QString& account)
{
    m_heldForSignIn = account;
    setIsConfirmingOrder(false);
    setIsAwaitingLinkApproval(false);
    setLinkApprovalURL(std::nullopt);
    setRunMessage(QString::fromUtf8(kSignInToSeePurchase));
    emit changed();
}

void PurchaseBlockModel::signInAgain()
{
    if (m_dependencies.showSignIn)
        m_dependencies.showSignIn();
}

// --- When the checkout cannot go on here ---

QString PurchaseBlockModel::merchantName() const
{
    if (m_prepared && !m_prepared->purchaseSheet.merchantName.isEmpty())
        return m_prepared->purchaseSheet.merchantName;
    return QStringLiteral("the store");
}

std::optional<QStringList> PurchaseBlockModel::checkoutUnavailableCodes() const
{
    if (m_lastConfirmResponse && m_lastConfirmResponse->settled)
        return std::nullopt;
    if (m_isConfirmingOrder || m_isPreparingCheckout)
        return std::nullopt;
    if (!m_prepared || m_prepared->purchaseSheet.needsConfirmation == true)
        return std::nullopt;

    if (!m_lastConfirmResponse) {
        if (isFallbackSearch(m_prepared))
            return QStringList{kFallbackSearchOnly};
        if (m_prepared->status != CommercePrepareResponse::kStatusReady)
            return m_prepared->warnings;
        if (!m_lastRunStep)
            return m_runMessage ? std::optional<QStringList>(QStringList()) : std::nullopt;
        if (m_lastRunStep->state != CommerceRunState::kWaitingForUser)
            return m_lastRunStep->blockers.value_or(QStringList());
        if (pendingSigningTerms())
            return std::nullopt;
        const std::optional<CommercePaymentRailSummary>& rail = m_prepared->paymentRailSummary;
        if (!rail)
            return QStringList();
        if (!rail->safeForConfirm)
            return rail->blockers;
        if (rail->provider == kLinkSpendProvider)
            return std::nullopt;
        return QStringList{kProviderUnsupported};
    }

    const CommerceRunConfirmResponse& reply = *m_lastConfirmResponse;
    if (reply.state == CommerceRunState::kRunning && reply.safetyStatus == CommerceRunStep::kExecutorQueued)
        return std::nullopt;
    if (reply.blockers.contains(CommerceRunCode::kOnDeviceCardRequiresExecutor))
        return reply.blockers;
    if (reply.state == CommerceRunState::kWaitingForUser)
        return std::nullopt;
    return reply.blockers;
}

bool PurchaseBlockModel::canOpenStoreInstead() const
{
    return !canRequestLinkSpend() && !isFallbackSearch(m_prepared) && checkoutUnavailableCodes().has_value()
           && storePageURL().has_value();
}

void PurchaseBlockModel::openMerchantSearch()
{
    const std::optional<QString> search = m_prepared ? m_prepared->purchaseSheet.openSearchUrl : std::nullopt;
    const QUrl url = search ? QUrl(*search, QUrl::StrictMode) : QUrl();
    // Only a page that opened ends the run: a refused one would lose it with nothing to show for it.
    if (!search || !url.isValid() || url.isEmpty() || !SafeURLOpener::open(*search)) {
        setRunMessage(kChooseMerchant);
        return;
    }
    setLastRunStep(std::nullopt);
    setExecutorCapOverride(std::nullopt);
    setLastConfirmResponse(std::nullopt);
    dropCurrentRun();
    setRunMessage(kOpenedSearch);
    logMerchantOpened(QStringLiteral("search"));
}

} // namespace orvane
