// A run whose status the servers say they don't hold, as the order watcher follows it: the wait that decides its end,
// the servers' other records (the purchase history, the untold runs) and Link's word on its spend, and the history
// read again for an order that shows after the end.

#include "checkout/ExecutorOrderWatcher.h"

#include "commerce/CommerceRunVocabulary.h"
#include "foundation/time/Backoff.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace orvane {

void ExecutorOrderWatcher::notKnown(const QString& runID, const PurchaseTerms& terms,
                                    const std::optional<QString>& userID, int pollsLeft)
{
    ExecutorOrderLedger* ledger = userID ? m_dependencies.ledger : nullptr;
    const qint64 now = m_dependencies.nowMs();
    m_unseen.insert(runID,
                    nextUnseen(m_unseen.contains(runID) ? std::optional(m_unseen.value(runID)) : std::nullopt, now));
    // The record says the servers don't show it right now, for the windows that show it.
    const std::optional<ExecutorOrderRecord> kept = ledger ? ledger->notKnown(*userID, runID, now) : std::nullopt;
    if (kept && kept->state != ExecutorOrderRecord::State::running) {
        // Its end is known here already: an order a window saw is told from the record.
        stopWatching(runID);
        tellKept(*kept, userID);
        return;
    }
    if (kept && kept->awaitingLink)
        askLinkAboutSpend(*kept, userID);
    if (!m_dependencies.fetchHistory) {
        askAgain(runID, terms, userID, pollsLeft, false);
        return;
    }
    // The order may be placed and listed while the run's status is not to be had.
    m_dependencies.fetchHistory([self = QPointer<ExecutorOrderWatcher>(this), runID, terms, userID,
                                 pollsLeft](std::optional<QList<PurchaseHistoryItem>> items) {
        if (!self)
            return;
        if (items) {
            const QList<PurchaseHistoryItem>& read = *items;
            const auto listed = std::ranges::find(read, std::optional(runID), &PurchaseHistoryItem::runId);
            if (listed != read.cend()) {
                // An order whose amount doesn't read is still an order: told by its number.
                self->stopWatching(runID);
                self->tellPlaced(runID, terms, userID, historyOrder(*listed));
                return;
            }
        }
        if (!items || self->m_dependencies.services.signedInUserID() != userID
            || !unseenLongEnough(self->m_unseen.value(runID), self->m_dependencies.nowMs())) {
            self->askAgain(runID, terms, userID, pollsLeft, false);
            return;
        }
        self->endUnlessListed(runID, terms, userID, pollsLeft);
    });
}

void ExecutorOrderWatcher::askLinkAboutSpend(const ExecutorOrderRecord& kept, const std::optional<QString>& userID)
{
    if (!userID || !m_dependencies.linkSpendStatus)
        return;
    // A question still out is waited for; one a sign-out or a hung child dropped is asked anew.
    const qint64 now = m_dependencies.nowMs();
    if (const auto out = m_askingLink.constFind(kept.runID);
        out != m_askingLink.cend() && now >= out->askedAtMs && now - out->askedAtMs < kLinkAnswerWait.count())
        return;
    const quint64 question = ++m_linkQuestions;
    m_askingLink.insert(kept.runID, {question, now});
    const QString runID = kept.runID;
    // Asked on the watcher's own timeline, at once: the windows show that the run is being checked on before.
    m_dependencies.scheduler
        ->after(std::chrono::milliseconds(0), this,
                [this, runID, userID, question] {
                    if (m_askingLink.value(runID).id != question)
                        return;
                    const auto answered = [self = QPointer<ExecutorOrderWatcher>(this), runID, userID,
                                           question](std::optional<LinkSpendStatus> status) {
                        if (!self || self->m_askingLink.value(runID).id != question)
                            return;
                        self->m_askingLink.remove(runID);
                        ExecutorOrderLedger* ledger = self->m_dependencies.ledger;
                        // Still open, or nothing said for sure: the run keeps Link as it was.
                        if (!status || *status == LinkSpendStatus::waiting || !ledger
                            || self->m_dependencies.services.signedInUserID() != userID)
                            return;
                        const std::optional<ExecutorOrderRecord> now = ledger->record(*userID, runID);
                        if (!now || now->state != ExecutorOrderRecord::State::running || !now->awaitingLink
                            || !now->unknownSinceMs)
                            return;
                        // Nothing waits in Link any more; whether an order came of it is still the servers' to say.
                        // Only a request declined or lapsed says nothing was approved; one Link can't find may or
                        // may not have been approved before the servers lost it.
                        if (*status == LinkSpendStatus::released)
                            ledger->setLinkReleased(*userID, runID);
                        else if (*status == LinkSpendStatus::gone)
                            ledger->setLinkGone(*userID, runID);
                        else
                            ledger->setAwaitingLink(*userID, runID, false);
                    };
                    m_dependencies.linkSpendStatus(runID, *userID, answered);
                })
        .detach();
}

void ExecutorOrderWatcher::endUnlessListed(const QString& runID, const PurchaseTerms& terms,
                                           const std::optional<QString>& userID, int pollsLeft)
{
    if (!m_dependencies.fetchUntold) {
        askAgain(runID, terms, userID, pollsLeft, false);
        return;
    }
    m_dependencies.fetchUntold([self = QPointer<ExecutorOrderWatcher>(this), runID, terms, userID,
                                pollsLeft](std::optional<QList<CommerceUntoldRun>> runs) {
        if (!self)
            return;
        ExecutorOrderLedger* ledger = self->m_dependencies.ledger;
        if (!runs || !ledger || self->m_dependencies.services.signedInUserID() != userID) {
            self->askAgain(runID, terms, userID, pollsLeft, false);
            return;
        }
        // Read through a const view: a shared list that detached while it was searched would never hold its end.
        const QList<CommerceUntoldRun>& listed = *runs;
        if (std::ranges::find(listed, runID, &CommerceUntoldRun::runID) != listed.cend()) {
            // Still theirs, only its status is not to be had: not ended while they list it. The record still says it
            // is not seen, as it is not.
            self->askAgain(runID, terms, userID, pollsLeft, false);
            return;
        }
        // Decided on the record as it stands now: a window of this process may have seen its order meanwhile.
        const std::optional<ExecutorOrderRecord> kept = ledger->record(*userID, runID);
        if (!kept || kept->state != ExecutorOrderRecord::State::running) {
            self->stopWatching(runID);
            if (kept)
                self->tellKept(*kept, userID);
            return;
        }
        if (!unseenLongEnough(self->m_unseen.value(runID), self->m_dependencies.nowMs())) {
            self->askAgain(runID, terms, userID, pollsLeft, false);
            return;
        }
        // Their records were lost or started over: nothing there can place its order any more, and whatever it
        // waited for (Link among others) is free. A spend Link let go of without approving it bought nothing.
        self->stopWatching(runID);
        self->endWithoutOrder(
            runID, terms,
            {QString(kept->linkReleased ? CommerceRunCode::kRunUnknownUnapproved : CommerceRunCode::kRunUnknown)},
            userID);
    });
}

void ExecutorOrderWatcher::historyRead(const QList<PurchaseHistoryItem>& items)
{
    ExecutorOrderLedger* ledger = m_dependencies.ledger;
    const std::optional<QString> userID = m_dependencies.services.signedInUserID();
    if (!ledger || !userID || !m_dependencies.services.runsAsInstalledBundle())
        return;
    for (const ExecutorOrderRecord& record : ledger->records(*userID)) {
        if (record.state != ExecutorOrderRecord::State::ended
            || record.endReasons != QStringList{QString(CommerceRunCode::kRunUnknown)})
            continue;
        const auto listed = std::ranges::find(items, std::optional(record.runID), &PurchaseHistoryItem::runId);
        if (listed == items.cend())
            continue;
        // Told as ordered, in a window that shows the run or else by a notification.
        if (ledger->placed(*userID, record.runID, historyOrder(*listed).reported(), m_dependencies.nowMs())) {
            if (const std::optional<ExecutorOrderRecord> placed = ledger->record(*userID, record.runID))
                tellKept(*placed, userID);
        }
    }
}

void ExecutorOrderWatcher::startLookingForLateOrders(const QString& userID, std::chrono::milliseconds after)
{
    if (!m_dependencies.fetchHistory)
        return;
    const quint64 look = ++m_lateLook;
    m_dependencies.scheduler->after(after, this, [this, userID, look] { lookForLateOrders(userID, look, 1); }).detach();
}

void ExecutorOrderWatcher::lookForLateOrders(const QString& userID, quint64 look, int step)
{
    ExecutorOrderLedger* ledger = m_dependencies.ledger;
    const auto stillOpen = [this, ledger, userID] {
        const qint64 now = m_dependencies.nowMs();
        return ledger && std::ranges::any_of(ledger->records(userID), [now](const ExecutorOrderRecord& r) {
                   return r.lateOrderMayShow(now);
               });
    };
    if (look != m_lateLook || m_dependencies.services.signedInUserID() != userID || !stillOpen())
        return;
    m_dependencies.fetchHistory([self = QPointer<ExecutorOrderWatcher>(this), userID, look, step,
                                 stillOpen](std::optional<QList<PurchaseHistoryItem>> items) {
        if (!self || look != self->m_lateLook)
            return;
        if (items && self->m_dependencies.services.signedInUserID() == userID)
            self->historyRead(*items);
        if (!stillOpen())
            return;
        self->m_dependencies.scheduler
            ->after(doublingDelay(kLateOrderFirstLook, step, kLateOrderLongestLook), self,
                    [self, userID, look, step] {
                        if (self)
                            self->lookForLateOrders(userID, look, step + 1);
                    })
            .detach();
    });
}

ExecutorOrderWatcher::UnseenWait ExecutorOrderWatcher::nextUnseen(const std::optional<UnseenWait>& wait, qint64 nowMs)
{
    if (!wait || nowMs < wait->lastMs || nowMs - wait->lastMs > kLongestUnseenGap.count())
        return {nowMs, nowMs, 1};
    return {wait->sinceMs, nowMs, wait->asks + 1};
}

void ExecutorOrderWatcher::unseenAskUnanswered(const QString& runID, qint64 nowMs)
{
    const auto wait = m_unseen.find(runID);
    if (wait == m_unseen.end())
        return;
    // Asked on time but not answered: the wait goes on from this ask, its count as it was. A gap this process didn't
    // ask in (asleep, or the clock moved) still starts it again.
    if (nowMs < wait->lastMs || nowMs - wait->lastMs > kLongestUnseenGap.count())
        m_unseen.erase(wait);
    else
        wait->lastMs = nowMs;
}

bool ExecutorOrderWatcher::unseenLongEnough(const UnseenWait& wait, qint64 nowMs)
{
    return wait.asks >= kUnknownRunAsks && wait.lastMs - wait.sinceMs >= kUnknownRunWait.count() && nowMs >= wait.lastMs
           && nowMs - wait.lastMs <= kLongestUnseenGap.count();
}

} // namespace orvane
