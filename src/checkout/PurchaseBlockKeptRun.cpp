// The approved run as the ledger keeps it. The replies that end a run are shown here and handed to the order watcher,
// which alone keeps ends in the ledger; the block then shows what the ledger keeps of its run (its order, its end
// without one, that the servers don't show it right now) and never ends or drops a record itself. A run approved
// earlier is taken up again where the ledger left it.

#include "checkout/ExecutorOrderWatcher.h"
#include "checkout/PurchaseBlockModel.h"

#include "buyer/ExecutorQueued.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "engine/AccountGuard.h"
#include "foundation/strict/Strict.h"
#include "foundation/time/Backoff.h"
#include "foundation/time/Scheduler.h"
#include "purchases/PurchaseReasonCopy.h"

#include <QDateTime>
#include <QPointer>

#include <chrono>
#include <utility>

namespace orvane {

namespace {

using namespace std::chrono_literals;

// Where a run the servers don't show stands is asked again: from 5 seconds, doubling up to 2 minutes.
constexpr std::chrono::milliseconds kFirstUnseenAsk = 5000ms;
constexpr std::chrono::milliseconds kLongestUnseenAsk = 120000ms;
// Once a run the servers didn't show is there again: as long as after a confirmation whose reply was lost.
constexpr int kStatusChecksWhenSeenAgain = 10;

const QString kExecutorQueued = QStringLiteral(
    "The shopping agent is checking out in Chrome; it places the order only at a total within your limit.");

// A step of a run the shopping agent checks out, as the block shows it after a restart.
CommerceRunStepResponse agentRunStep(const QString& runID, const PurchaseTerms& terms, QLatin1StringView state,
                                     QLatin1StringView stepKey, bool requiresUser)
{
    CommerceRunStepResponse step;
    step.runId = runID;
    step.state = state;
    step.stepKey = stepKey;
    step.requiresUser = requiresUser;
    step.mechanism = QString(CommerceRunMechanism::kLocalExecutor);
    step.signingTerms = terms;
    return step;
}

// The order a settled reply confirms, as a status reports it: its amount only when the reply names one.
CommerceRunStatusResponse::ExecutorOrder orderOf(const CommerceRunConfirmResponse& reply)
{
    CommerceRunStatusResponse::ExecutorOrder order;
    const std::optional<CommerceOrderConfirmation>& confirmation = reply.order ? reply.order : reply.orderConfirmation;
    if (!confirmation)
        return order;
    order.orderId = confirmation->orderId;
    if (confirmation->total && confirmation->currency && !confirmation->currency->isEmpty()) {
        order.total = QString::number(*confirmation->total, 'f', 2);
        order.currency = confirmation->currency;
    }
    return order;
}

} // namespace

// --- Confirmation replies ---

void PurchaseBlockModel::applyConfirmResponse(const CommerceRunConfirmResponse& answer)
{
    // A block whose codes say nothing of an order but whose safety status says one may exist (the order button was
    // pressed, the agent's queue or the payment is unconfirmed) is no end: read as a status saying so is.
    const bool mayHideOrder = answer.state == CommerceRunState::kBlocked
                              && PurchaseReasonCopy::orderSurelyNotPlaced(answer.blockers)
                              && !PurchaseReasonCopy::blockedWithoutOrder(answer.blockers, answer.safetyStatus);
    const CommerceRunConfirmResponse reply = mayHideOrder
                                                 ? reconciledConfirmResponse(RunReconciliation::pending(), answer.runId)
                                                 : answer;
    setLastConfirmResponse(reply);
    const bool queued = executorQueued(reply).value_or(false);
    if (queued) {
        // Link approved the spend: the agent has it.
        markAwaitingLink(reply.runId, false);
        if (const std::optional<PurchaseTerms> watched = cappedSigningTerms()) {
            keepApproval(reply.runId, *watched);
            executorSigning().watchOrder(reply.runId, *watched);
        }
    } else if (reply.state == CommerceRunState::kBlocked
               && PurchaseReasonCopy::blockedWithoutOrder(reply.blockers, reply.safetyStatus)) {
        // Refused for good: the order watcher keeps the end, which this window shows and so tells.
        handOverEnd(reply.runId, ShownRunEnd::stopped(reply.blockers, reply.safetyStatus));
    } else if (reply.settled && reply.state == CommerceRunState::kOrderPlaced) {
        handOverEnd(reply.runId, ShownRunEnd::placed(orderOf(reply)));
        tellStoreOrder(reply);
    }
    if (reply.settled)
        setRunMessage(reply.message);
    else if (queued)
        setRunMessage(kExecutorQueued);
    else
        setRunMessage(PurchaseReasonCopy::copy(reply.blockers));
}

void PurchaseBlockModel::orderRead(const QString& runID, const CommerceRunStatusResponse::ExecutorOrder& order)
{
    if (isCurrentRun(runID))
        handOverEnd(runID, ShownRunEnd::placed(order));
}

void PurchaseBlockModel::handOverEnd(const QString& runID, const ShownRunEnd& end)
{
    if (!keptRun(runID))
        return;
    ShownRunEnd handed = end;
    handed.onScreen = onScreen();
    if (const ExecutorSigning signing = executorSigning(); signing.endShown)
        signing.endShown(runID, handed);
}

void PurchaseBlockModel::resumeApprovedRun(const ExecutorOrderRecord& record)
{
    setCurrentRunID(record.runID);
    // Its terms were held against the press that approved them: a second approval holds them again.
    if (!pressKeptWith(record.runID))
        setShownPurchase(ShownPurchase::approved(record.terms));
    keepPressWith(record.runID);
    // Placed or ended while no window showed it: shown here in its own words, which tells it. A run that ended
    // without an order offers its spending limit again; one placed shows the agent's order.
    if (record.state == ExecutorOrderRecord::State::placed) {
        setLastRunStep(agentRunStep(record.runID, record.terms, CommerceRunState::kRunning,
                                    CommerceRunStep::kExecutorQueued, false));
        showKeptEnd(record);
        return;
    }
    if (record.state == ExecutorOrderRecord::State::ended) {
        setLastRunStep(agentRunStep(record.runID, record.terms, CommerceRunState::kWaitingForUser,
                                    CommerceRunStep::kExecutorReady, true));
        showKeptEnd(record);
        return;
    }
    // Shown as it stood when the application stopped: the spending limit waiting for Link, or the agent's order.
    if (record.awaitingLink)
        showAwaitingLinkRun(record.runID, record.terms);
    else
        showQueuedRun(record.runID, record.terms);
    // The servers weren't showing it when last asked (Link may have let go of it since): shown so until they do, never
    // as the agent's run.
    if (record.unknownSinceMs)
        followUnseenRun(record.runID);
    else
        followResumedRun(record.runID);
}

void PurchaseBlockModel::showUnsentApproval(const QString& runID, const PurchaseTerms& terms)
{
    // The run still waits for this computer's approval: the spending limit is offered again.
    setLastRunStep(
        agentRunStep(runID, terms, CommerceRunState::kWaitingForUser, CommerceRunStep::kExecutorReady, true));
    setLastConfirmResponse(std::nullopt);
    setIsConfirmingOrder(false);
    setIsAwaitingLinkApproval(false);
    setRunMessage(ExecutorOrderWatcher::notPlacedSentence({QString(CommerceRunCode::kApprovalNotSent)}));
    m_unsentShown = runID;
    handOverEnd(runID, ShownRunEnd::stopped({QString(CommerceRunCode::kApprovalNotSent)}));
}

void PurchaseBlockModel::tellStoreOrder(const CommerceRunConfirmResponse& reply)
{
    // The agent's orders are the order watcher's to tell.
    const QString mechanism = m_lastRunStep ? m_lastRunStep->mechanism.value_or(QString()) : QString();
    if (mechanism == CommerceRunMechanism::kLocalExecutor || mechanism == CommerceRunMechanism::kCloudExecutor)
        return;
    const std::optional<CommerceOrderConfirmation>& order = reply.order ? reply.order : reply.orderConfirmation;
    if (!m_dependencies.tellStoreOrder || !order || !order->total || !order->currency || order->currency->isEmpty()
        || !m_prepared)
        return;
    const CommercePurchaseSheet& sheet = m_prepared->purchaseSheet;
    PurchaseTerms terms;
    terms.title = sheet.productName;
    terms.merchantOrigin = order->merchantDomain.value_or(sheet.merchantDomain);
    terms.currency = *order->currency;
    m_dependencies.tellStoreOrder(reply.runId, terms,
                                  {order->orderId, QString::number(*order->total, 'f', 2), *order->currency});
}

void PurchaseBlockModel::showQueuedRun(const QString& runID, const PurchaseTerms& terms)
{
    setIsConfirmingOrder(false);
    setLastRunStep(agentRunStep(runID, terms, CommerceRunState::kRunning, CommerceRunStep::kExecutorQueued, false));
    setLastConfirmResponse(executorQueuedResponse(runID));
    setRunMessage(kExecutorQueued);
}

void PurchaseBlockModel::showAwaitingLinkRun(const QString& runID, const PurchaseTerms& terms)
{
    setLastRunStep(
        agentRunStep(runID, terms, CommerceRunState::kWaitingForUser, CommerceRunStep::kExecutorReady, true));
    setIsConfirmingOrder(true);
    setRunMessage(QStringLiteral("Checking with Link…"));
}

std::expected<void, ExecutorOrderLedger::NotKept> PurchaseBlockModel::keepApproval(const QString& runID,
                                                                                   const PurchaseTerms& terms)
{
    if (!m_dependencies.orders || !m_dependencies.signedInUserID)
        return {};
    if (m_unsentShown == runID)
        m_unsentShown.reset();
    if (const std::optional<QString> user = m_dependencies.signedInUserID())
        return m_dependencies.orders->approved(*user, runID, m_suggestion.id, terms,
                                               QDateTime::currentMSecsSinceEpoch());
    return {};
}

void PurchaseBlockModel::withdrawApproval(const QString& runID)
{
    if (!m_dependencies.orders || !m_dependencies.signedInUserID)
        return;
    if (const std::optional<QString> user = m_dependencies.signedInUserID())
        m_dependencies.orders->withdrawn(*user, runID);
}

void PurchaseBlockModel::markAwaitingLink(const QString& runID, bool awaiting)
{
    if (!m_dependencies.orders || !m_dependencies.signedInUserID)
        return;
    if (const std::optional<QString> user = m_dependencies.signedInUserID())
        m_dependencies.orders->setAwaitingLink(*user, runID, awaiting);
}

std::optional<CommerceRunConfirmResponse> PurchaseBlockModel::executorQueuedConfirmResponse(
    const std::optional<CommerceRunStatusResponse>& status, const QString& runID)
{
    if (!status || status->state != CommerceRunState::kRunning
        || status->safetyStatus != CommerceRunStep::kExecutorQueued)
        return std::nullopt;
    return executorQueuedResponse(runID);
}

CommerceRunConfirmResponse PurchaseBlockModel::executorQueuedResponse(const QString& runID)
{
    CommerceRunConfirmResponse queued = madeConfirmResponse(
        runID, CommerceRunState::kRunning, CommerceRunStep::kExecutorQueued, {}, CommerceRunStep::kExecutorQueued);
    queued.message = kExecutorQueued;
    queued.requiresUser = false;
    return queued;
}

// --- What the ledger keeps of the run ---

std::optional<ExecutorOrderRecord::State> PurchaseBlockModel::shownEnd(const QString& runID) const
{
    if (m_unsentShown == runID && !m_lastConfirmResponse)
        return ExecutorOrderRecord::State::ended;
    if (!m_lastConfirmResponse || m_lastConfirmResponse->runId != runID)
        return std::nullopt;
    const CommerceRunConfirmResponse& reply = *m_lastConfirmResponse;
    if (reply.settled && reply.state == CommerceRunState::kOrderPlaced)
        return ExecutorOrderRecord::State::placed;
    // What the servers' silence ended, or a stop that proves no order: an end without one.
    if (reply.state == CommerceRunState::kBlocked
        && PurchaseReasonCopy::blockedWithoutOrder(reply.blockers, reply.safetyStatus))
        return ExecutorOrderRecord::State::ended;
    return std::nullopt;
}

void PurchaseBlockModel::keptRunChanged()
{
    if (!m_currentRunID || m_heldForSignIn)
        return;
    const std::optional<ExecutorOrderRecord> kept = keptRun(*m_currentRunID);
    if (!kept || kept->state == ExecutorOrderRecord::State::running)
        return;
    // Another end than the one shown (an order found for a run shown as ended, say): the window moves to it.
    if (shownEnd(kept->runID) != kept->state) {
        settleFromLedger(kept->runID);
        return;
    }
    // Told by being shown only while it is on screen; the order watcher tells the user otherwise.
    if (!kept->seen && onScreen()) {
        if (const std::optional<QString> user = m_dependencies.signedInUserID())
            m_dependencies.orders->markSeen(*user, kept->runID);
    }
}

bool PurchaseBlockModel::settleFromLedger(const QString& runID)
{
    const std::optional<ExecutorOrderRecord> kept = keptRun(runID);
    if (!kept || kept->state == ExecutorOrderRecord::State::running)
        return false;
    showKeptEnd(*kept);
    return true;
}

void PurchaseBlockModel::showKeptEnd(const ExecutorOrderRecord& kept)
{
    const QString& runID = kept.runID;
    if (kept.state == ExecutorOrderRecord::State::placed) {
        CommerceRunConfirmResponse placed = reconciledConfirmResponse(RunReconciliation::placed(), runID);
        CommerceOrderConfirmation order;
        order.orderId = kept.orderID;
        // What the store charged; no amount when it did not read.
        order.total = strict::parseDouble(kept.total);
        order.currency = kept.currency;
        placed.order = order;
        applyPollAnswer(placed);
    } else if (kept.endReasons == QStringList{QString(CommerceRunCode::kApprovalNotSent)}) {
        showUnsentApproval(runID, kept.terms);
    } else {
        // Like a blocked run: its approval is over here, and buying again is offered.
        applyPollAnswer(reconciledConfirmResponse(RunReconciliation::blocked(kept.endReasons), runID));
    }
    // Shown here on screen, so told: no notification says it again.
    if (m_dependencies.orders && m_dependencies.signedInUserID && onScreen()) {
        if (const std::optional<QString> user = m_dependencies.signedInUserID())
            m_dependencies.orders->markSeen(*user, runID);
    }
}

std::optional<ExecutorOrderRecord> PurchaseBlockModel::keptRun(const QString& runID) const
{
    if (!m_dependencies.orders || !m_dependencies.signedInUserID)
        return std::nullopt;
    const std::optional<QString> user = m_dependencies.signedInUserID();
    return user ? m_dependencies.orders->record(*user, runID) : std::nullopt;
}

bool PurchaseBlockModel::showsRunNotSeen() const
{
    return m_lastConfirmResponse && !m_lastConfirmResponse->settled
           && m_lastConfirmResponse->blockers.contains(CommerceRunCode::kRunNotSeen);
}

// --- A run the servers don't show ---

void PurchaseBlockModel::followUnseenRun(const QString& runID)
{
    if (!isCurrentRun(runID) || m_heldForSignIn || settleFromLedger(runID))
        return;
    const std::optional<ExecutorOrderRecord> kept = keptRun(runID);
    if (!kept) {
        // Nothing approved here waits on it: it ends where it stands, and buying again is offered. One that never got
        // as far as an approval (its store's checkout was being prepared) bought nothing.
        const bool approved = m_isConfirmingOrder || m_isAwaitingLinkApproval
                              || (m_lastConfirmResponse && m_lastConfirmResponse->runId == runID);
        stopFollowingUnseenRun();
        applyPollAnswer(reconciledConfirmResponse(
            RunReconciliation::blocked(
                {QString(approved ? CommerceRunCode::kRunUnknown : CommerceRunCode::kRunUnknownUnapproved)}),
            runID));
        return;
    }
    if (showsRunNotSeen() && m_unseenWatch)
        return;
    // Frozen as an order that may exist: nothing is offered to buy, nothing is prepared again.
    applyPollAnswer(
        reconciledConfirmResponse(RunReconciliation::blocked({QString(CommerceRunCode::kRunNotSeen)}), runID));
    stopFollowingUnseenRun();
    const quint64 follow = ++m_unseenFollow;
    m_unseenMarked = kept->unknownSinceMs.has_value();
    m_unseenWatch = connect(m_dependencies.orders, &ExecutorOrderLedger::changed, this,
                            [this, runID] { unseenRunKept(runID); });
    // The order watcher asks the servers and keeps what it learns in the ledger.
    const ExecutorSigning signing = executorSigning();
    if (signing.watchOrder && !(signing.watchesOrder && signing.watchesOrder(runID)))
        signing.watchOrder(runID, kept->terms);
    askAboutUnseenRun(runID, follow, 1);
}

void PurchaseBlockModel::unseenRunKept(const QString& runID)
{
    // Its end is shown as the ledger keeps it (keptRunChanged): the follow ends with it.
    const std::optional<ExecutorOrderRecord> kept = keptRun(runID);
    if (!isCurrentRun(runID) || !showsRunNotSeen() || !kept || kept->state != ExecutorOrderRecord::State::running) {
        stopFollowingUnseenRun();
        return;
    }
    const bool marked = kept->unknownSinceMs.has_value();
    if (!std::exchange(m_unseenMarked, marked) || marked)
        return;
    // The servers show it again: where it stands is read as after a confirmation whose reply was lost.
    stopFollowingUnseenRun();
    checkRunStatus(runID, kStatusChecksWhenSeenAgain);
}

void PurchaseBlockModel::stopFollowingUnseenRun()
{
    ++m_unseenFollow;
    m_unseenMarked = false;
    disconnect(std::exchange(m_unseenWatch, {}));
}

void PurchaseBlockModel::askAboutUnseenRun(const QString& runID, quint64 follow, int asks)
{
    QPointer<PurchaseBlockModel> self(this);
    const AccountGuard guard;
    m_dependencies.scheduler
        ->after(doublingDelay(kFirstUnseenAsk, asks, kLongestUnseenAsk), self,
                [self, guard, runID, follow, asks] {
                    const auto current = [self, runID, follow] {
                        return self && self->m_unseenFollow == follow && self->isCurrentRun(runID)
                               && self->showsRunNotSeen() && !self->m_heldForSignIn;
                    };
                    if (!current())
                        return;
                    // Asked by the order watcher: the purchase shows what it keeps and asks nothing of its own.
                    const ExecutorSigning signing = self->executorSigning();
                    if (signing.watchesOrder && signing.watchesOrder(runID)) {
                        self->askAboutUnseenRun(runID, follow, asks);
                        return;
                    }
                    signing.status(runID,
                                   [self, guard, runID, follow, asks, current](const CommerceRunStatusReply& answer) {
                                       if (!self || self->endedByAccountChange(guard) || !current())
                                           return;
                                       // Not shown, or no answer: still checking.
                                       if (!answer.status) {
                                           self->askAboutUnseenRun(runID, follow, asks + 1);
                                           return;
                                       }
                                       // There again: where it stands is read as after a confirmation whose reply was
                                       // lost.
                                       self->stopFollowingUnseenRun();
                                       self->checkRunStatus(runID, kStatusChecksWhenSeenAgain);
                                   });
                })
        .detach();
}

} // namespace orvane
