// How a purchase follows its run once it is under way: its status asked for every few seconds (less and less often
// while no answer comes), its steps and order taken from the answers, and its end shown.

#include "buyer/BuyerPurchase.h"

#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "foundation/time/Backoff.h"
#include "foundation/time/Clock.h"
#include "session/BrokenReply.h"

#include <QPointer>

namespace orvane {

namespace {

constexpr auto kStatusInterval = std::chrono::seconds(3);
// Polls that got no answer in a row make the next one wait longer, doubling up to this.
constexpr std::chrono::milliseconds kLongestStatusWait = std::chrono::minutes(1);
constexpr auto kClockInterval = std::chrono::seconds(1);

// No answer came: the servers are down or the network is.
bool serverOutOfReach(const RequestError& error)
{
    const auto* api = std::get_if<EngineAPIError>(&error);
    return api && (api->kind == EngineAPIError::Kind::engineOffline || api->kind == EngineAPIError::Kind::timeout);
}

} // namespace

void BuyerPurchase::startPolling(const QString& runID)
{
    m_pollingRunID = runID;
    ++m_watchGeneration;
    m_statusInFlight.reset();
    setSteps({});
    m_loggedSteps = 0;
    m_unanswered = 0;
    m_ticksToSkip = 0;
    m_poller.cancel();
    m_poller = m_scheduler->every(kStatusInterval, this, [this] {
        if (m_ticksToSkip > 0) {
            --m_ticksToSkip;
            return;
        }
        if (m_pollingRunID)
            fetchStatus();
    });
    m_ticker.cancel();
    m_ticker = m_scheduler->every(kClockInterval, this, [this] { setNow(m_clock->now()); });
    fetchStatus();
}

void BuyerPurchase::stopPolling()
{
    m_poller.cancel();
    m_ticker.cancel();
    m_poller = {};
    m_ticker = {};
    setServerUnreachable(false);
    m_failedReplies = 0;
    m_unanswered = 0;
    m_ticksToSkip = 0;
    setRepliesFailing(false);
    setRunNotSeen(false);
}

void BuyerPurchase::fetchStatus()
{
    if (!m_pollingRunID || m_statusInFlight == m_watchGeneration)
        return;
    const QString runID = *m_pollingRunID;
    const quint64 generation = m_watchGeneration;
    m_statusInFlight = generation;
    QPointer<BuyerPurchase> self(this);
    m_block->dependencies().client->fetchCommerceRunStatusOutcome(
        runID, [self, runID, generation](const RequestOutcome<CommerceRunStatusResponse>& status) {
            if (!self || self->m_watchGeneration != generation)
                return;
            self->m_statusInFlight.reset();
            if (self->m_pollingRunID != runID)
                return;
            // Not shown by the servers: the block ends a run nothing was approved for, and follows one with an approval
            // kept through the order watcher, whose findings the window shows without asking on its own.
            if (!status && isUnknownRun(status.error())) {
                self->m_block->followUnseenRun(runID);
                self->followUnseenRun(runID, true);
                return;
            }
            if (status)
                self->setRunNotSeen(false);
            // Failing polls come less and less often, whatever the failure; an answer brings the interval back.
            self->m_unanswered = status ? 0 : self->m_unanswered + 1;
            self->m_ticksToSkip = int(doublingDelay(kStatusInterval, self->m_unanswered, kLongestStatusWait)
                                      / std::chrono::milliseconds(kStatusInterval))
                                  - 1;
            // A refusal is an answer too; only silence says the servers are out of reach.
            self->setServerUnreachable(!status && serverOutOfReach(status.error()));
            // One broken reply may be a blip; several in a row mean what is shown is no longer current.
            self->m_failedReplies = !status && isBrokenReply(status.error()) ? self->m_failedReplies + 1 : 0;
            self->setRepliesFailing(self->m_failedReplies >= kFailingRepliesShown);
            if (status)
                self->applyStatus(*status);
        });
}

void BuyerPurchase::applyStatus(const CommerceRunStatusResponse& status)
{
    if (status.executorOrder)
        setOrder(status.executorOrder);
    const bool placed = PurchaseBlockProgress::orderPlaced(m_order);

    const QList<ExecutorProgressStep> list = status.progressSteps.value_or(QList<ExecutorProgressStep>());
    if (list.size() > m_loggedSteps) {
        for (qsizetype i = m_loggedSteps; i < list.size(); ++i) {
            const ExecutorProgressStep& step = list.at(i);
            if (placed && step.kind == ExecutorProgressKind::kStopped)
                continue;
            if (log)
                log(PurchaseBlockProgress::waitingText(step.kind, step.facts, executorRoute(), storeLabel(), m_order,
                                                       approvedSpend()));
        }
        m_loggedSteps = int(list.size());
    }
    setSteps(list);

    if (status.executorOrder) {
        setOrderMayExist(true);
    } else {
        const QStringList codes = status.diagnostics ? status.diagnostics->blockerCodes.value_or(QStringList())
                                                     : QStringList();
        if (status.safetyStatus == CommerceRunCode::kSettlementUnconfirmed
            || codes.contains(CommerceRunCode::kOrderPressed) || codes.contains(CommerceRunCode::kOrderUnfenced))
            setOrderMayExist(true);
    }

    if (runEnd() == RunEnd::none && !CommerceRunState::isFinal(status.state))
        return;
    if (placed) {
        logOrderPlaced(m_order->orderId);
        markOrderSeen();
    }
    stopPolling();
}

void BuyerPurchase::followUnseenRun(const QString& runID, bool answeredNotSeen)
{
    if (m_pollingRunID != runID)
        return;
    if (m_block->showsRunNotSeen() && m_block->currentRunID() == runID) {
        m_poller.cancel();
        m_poller = {};
        setRunNotSeen(true);
        return;
    }
    const auto& confirm = m_block->lastConfirmResponse();
    const bool shown = confirm && confirm->runId == runID;
    // Ended where it stood, or how the ledger says it ended (its order, or buying again): the watch ends with it. The
    // ledger may hold the end before the window first hears the 404, so that answer counts as much as one before.
    if ((shown && confirm->blockers.contains(CommerceRunCode::kRunUnknown))
        || ((m_runNotSeen || answeredNotSeen)
            && (!shown || confirm->settled || confirm->state == CommerceRunState::kBlocked
                || m_block->currentRunID() != runID))) {
        stopPolling();
        m_pollingRunID.reset();
        return;
    }
    // The servers show it again.
    if (m_runNotSeen) {
        setRunNotSeen(false);
        startPolling(runID);
    }
}

void BuyerPurchase::markOrderSeen() const
{
    if (m_pollingRunID && m_order)
        m_block->orderRead(*m_pollingRunID, *m_order);
}

void BuyerPurchase::logOrderPlaced(const std::optional<QString>& orderID)
{
    if (m_loggedOrder)
        return;
    m_loggedOrder = true;
    m_orderedAt = m_clock->now();
    QString line = QStringLiteral("Order placed at ") + storeLabel();
    if (orderID && !orderID->isEmpty())
        line += QStringLiteral(" · #") + *orderID;
    say(line);
}

} // namespace orvane
