#include "checkout/ExecutorOrderWatcher.h"

#include "checkout/LinkSpendRequestRunner.h"

#include "authorization/PurchaseSigningKey.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "engine/EngineClient.h"
#include "foundation/time/Backoff.h"
#include "platform/core/KeychainQueue.h"
#include "purchases/PurchaseReasonCopy.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>

namespace orvane {

void ExecutorOrderWatcher::fetchUntoldRuns(EngineClient& client,
                                           std::function<void(std::optional<QList<CommerceUntoldRun>>)> completion)
{
    const std::optional<PurchaseSigningKey> key = client.purchaseSigningKey();
    if (!key) {
        completion(std::nullopt);
        return;
    }
    // This computer is its purchase key, which lives in the keyring: read on its thread. A keyring that can't be read
    // says nothing; one that holds no key for the account says that nothing of this computer can be listed, also
    // while approvals kept here are going: those are followed from their records, and their wait ends on its own.
    using DeviceID = std::optional<std::optional<QString>>;
    QPointer<EngineClient> asking(&client);
    KeychainQueue::shared().call<DeviceID>(
        &client, QString::fromLatin1(KeychainPurpose::followPurchases),
        [key]() -> DeviceID {
            const auto enrollment = key->localEnrollment();
            if (!enrollment)
                return std::nullopt;
            if (!*enrollment)
                return std::optional<QString>();
            return std::optional((*enrollment)->deviceID.toString(QUuid::WithoutBraces));
        },
        [asking, completion](DeviceID deviceID) {
            if (!deviceID || !*deviceID || !asking) {
                completion(deviceID && asking ? std::optional(QList<CommerceUntoldRun>()) : std::nullopt);
                return;
            }
            asking->fetchUntoldCommerceRuns(**deviceID, [completion](std::optional<CommerceUntoldRuns> reply) {
                completion(reply ? std::optional(reply->runs) : std::nullopt);
            });
        });
}

ExecutorOrderWatcher::Dependencies ExecutorOrderWatcher::Dependencies::live()
{
    Dependencies dependencies;
    dependencies.fetchStatus = [](const QString& runID, StatusCompletion completion) {
        EngineClient::shared().fetchCommerceRunStatus(runID, std::move(completion));
    };
    dependencies.services = ExecutorNotificationServices::live();
    dependencies.scheduler = Scheduler::live();
    dependencies.ledger = &ExecutorOrderLedger::shared();
    dependencies.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    dependencies.fetchUntold = [](std::function<void(std::optional<QList<CommerceUntoldRun>>)> completion) {
        fetchUntoldRuns(EngineClient::shared(), std::move(completion));
    };
    dependencies.reportTold = [](const QString& runID) { EngineClient::shared().markCommerceRunTold(runID); };
    dependencies.fetchHistory = [](std::function<void(std::optional<QList<PurchaseHistoryItem>>)> completion) {
        EngineClient::shared().loadPurchaseHistory(std::move(completion));
    };
    dependencies.linkSpendStatus = [](const QString& runID, const QString& userID,
                                      std::function<void(std::optional<LinkSpendStatus>)> completion) {
        LinkSpendRequestRunner::shared().askStatus(runID, userID, std::move(completion));
    };
    return dependencies;
}

ExecutorOrderWatcher::ExecutorOrderWatcher(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    if (m_dependencies.ledger && m_dependencies.reportTold) {
        connect(m_dependencies.ledger, &ExecutorOrderLedger::settled, this,
                [this](const QString& userID, const QString& runID) {
                    // The servers hear it in the account's own session; otherwise at its next start.
                    if (m_dependencies.services.signedInUserID() == userID)
                        m_dependencies.reportTold(runID);
                });
    }
}

ExecutorOrderWatcher& ExecutorOrderWatcher::shared()
{
    static ExecutorOrderWatcher* const watcher = [] {
        auto* made = new ExecutorOrderWatcher(Dependencies::live());
        // Whoever read the history (the drawer among others), an order it lists for a lost run is told.
        EngineClient& client = EngineClient::shared();
        QObject::connect(&client, &EngineClient::changed, made,
                         [made, &client, read = QList<PurchaseHistoryItem>()]() mutable {
                             const PurchaseHistoryLoad::Loaded* loaded = client.purchaseHistory().loadedValue();
                             if (!loaded || loaded->items == read)
                                 return;
                             read = loaded->items;
                             made->historyRead(read);
                         });
        return made;
    }();
    return *watcher;
}

void ExecutorOrderWatcher::setClock(std::shared_ptr<Clock> clock)
{
    m_dependencies.nowMs = [clock = std::move(clock)] { return clock->now().toMSecsSinceEpoch(); };
}

void ExecutorOrderWatcher::watch(const QString& runID, const PurchaseTerms& terms)
{
    m_resumed.remove(runID);
    startWatching(runID, terms);
}

void ExecutorOrderWatcher::startWatching(const QString& runID, const PurchaseTerms& terms)
{
    if (!m_dependencies.services.runsAsInstalledBundle())
        return;
    // One loop per run.
    if (m_watching.contains(runID))
        return;
    m_watching.insert(runID);
    schedulePoll(runID, terms, m_dependencies.services.signedInUserID(), kPolls);
}

void ExecutorOrderWatcher::resume()
{
    const std::optional<QString> userID = m_dependencies.services.signedInUserID();
    if (!m_dependencies.ledger || !userID)
        return;
    bool lateOrders = false;
    const qint64 now = m_dependencies.nowMs();
    for (const ExecutorOrderRecord& record : m_dependencies.ledger->records(*userID)) {
        lateOrders = lateOrders || record.lateOrderMayShow(now);
        // Told by a notification or shown in a window: nothing is left to tell.
        if (record.told())
            continue;
        if (record.state == ExecutorOrderRecord::State::ended) {
            if (m_dependencies.services.runsAsInstalledBundle())
                postNotPlacedNotification(record.runID, record.terms, record.endReasons, userID);
            continue;
        }
        if (record.state == ExecutorOrderRecord::State::running && !m_watching.contains(record.runID))
            m_resumed.insert(record.runID);
        startWatching(record.runID, record.terms);
    }
    // An order that showed while the application was closed, for a run that ended because the servers lost it.
    if (lateOrders)
        startLookingForLateOrders(*userID, std::chrono::milliseconds(0));
    askUntold(*userID, ++m_untoldAsk, 0);
}

void ExecutorOrderWatcher::askUntold(const QString& userID, quint64 ask, int failures)
{
    if (!m_dependencies.fetchUntold)
        return;
    m_dependencies.fetchUntold([self = QPointer<ExecutorOrderWatcher>(this), userID, ask,
                                failures](std::optional<QList<CommerceUntoldRun>> runs) {
        if (!self || self->m_untoldAsk != ask || self->m_dependencies.services.signedInUserID() != userID)
            return;
        if (runs) {
            self->takeUpUntold(userID, *runs);
            return;
        }
        self->m_dependencies.scheduler
            ->after(doublingDelay(kPollInterval, failures + 1, kLongestPollWait), self,
                    [self, userID, ask, failures] {
                        if (self)
                            self->askUntold(userID, ask, failures + 1);
                    })
            .detach();
    });
}

void ExecutorOrderWatcher::takeUpUntold(const QString& userID, const QList<CommerceUntoldRun>& runs)
{
    ExecutorOrderLedger* ledger = m_dependencies.ledger;
    if (!ledger || m_dependencies.services.signedInUserID() != userID)
        return;
    for (const CommerceUntoldRun& run : runs) {
        if (const std::optional<ExecutorOrderRecord> kept = ledger->record(userID, run.runID)) {
            // Followed from the record already, or told here and reported without the servers hearing of it.
            if (kept->told() && m_dependencies.reportTold)
                m_dependencies.reportTold(run.runID);
            continue;
        }
        if (!ledger->adopt(userID, run.runID, run.suggestionID.value_or(QString()), run.terms, run.approvedAtMs))
            continue;
        if (!m_watching.contains(run.runID))
            m_resumed.insert(run.runID);
        startWatching(run.runID, run.terms);
    }
}

void ExecutorOrderWatcher::stopWatching(const QString& runID)
{
    m_watching.remove(runID);
    m_resumed.remove(runID);
    m_unanswered.remove(runID);
    m_unseen.remove(runID);
    // A Link question still out is forgotten: the next follow of the run asks again.
    m_askingLink.remove(runID);
}

void ExecutorOrderWatcher::schedulePoll(const QString& runID, const PurchaseTerms& terms,
                                        const std::optional<QString>& userID, int pollsLeft,
                                        std::chrono::milliseconds after)
{
    // The watcher as context: a poll due after it went is dropped.
    m_dependencies.scheduler
        ->after(after, this, [this, runID, terms, userID, pollsLeft] { poll(runID, terms, userID, pollsLeft); })
        .detach();
}

void ExecutorOrderWatcher::poll(const QString& runID, const PurchaseTerms& terms, const std::optional<QString>& userID,
                                int pollsLeft)
{
    // Another user, or nobody where somebody was: this run is not theirs to hear about.
    if (m_dependencies.services.signedInUserID() != userID) {
        clearExecutorLoginNotification(runID, m_dependencies.services);
        stopWatching(runID);
        return;
    }
    m_dependencies.fetchStatus(runID, [self = QPointer<ExecutorOrderWatcher>(this), runID, terms, userID,
                                       pollsLeft](const CommerceRunStatusReply& reply) {
        if (self)
            self->handleStatus(reply, runID, terms, userID, pollsLeft);
    });
}

void ExecutorOrderWatcher::handleStatus(const CommerceRunStatusReply& reply, const QString& runID,
                                        const PurchaseTerms& terms, const std::optional<QString>& userID, int pollsLeft)
{
    const std::optional<CommerceRunStatusResponse>& status = reply.status;
    if (const std::optional<QString> message = executorLoginMessage(status))
        postExecutorLoginNotification(*message, runID, m_dependencies.services);
    else
        clearExecutorLoginNotification(runID, m_dependencies.services);

    ExecutorOrderLedger* ledger = userID ? m_dependencies.ledger : nullptr;
    if (const std::optional<PlacedOrder> order = placedOrder(status)) {
        stopWatching(runID);
        tellPlaced(runID, terms, userID, *order);
        return;
    }
    // Placed, though its amount doesn't read: an order all the same, told without one.
    if (status && status->state == CommerceRunState::kOrderPlaced) {
        stopWatching(runID);
        const std::optional<QString> orderID = status->executorOrder ? status->executorOrder->orderId : std::nullopt;
        tellPlaced(runID, terms, userID, PlacedOrder{orderID, QString(), QString()});
        return;
    }
    if (reply.unknownRun) {
        notKnown(runID, terms, userID, pollsLeft);
        return;
    }
    if (ledger && status)
        ledger->known(*userID, runID);
    if (status)
        m_unseen.remove(runID);
    else
        unseenAskUnanswered(runID, m_dependencies.nowMs());
    const bool waitingForUser = status && status->state == CommerceRunState::kWaitingForUser;
    // A spend that waits for the user in Link.
    const bool awaitingLink = waitingForUser
                              && LinkSpendRequestRunner::pendingApprovalCodes.contains(status->safetyStatus);
    // Still waiting for the approval itself: from this process it is on its way (or tried again by the purchase),
    // from an earlier one it never arrived.
    const bool approvalAwaited = waitingForUser && !awaitingLink;
    const bool kept = ledger && ledger->record(*userID, runID).has_value();
    if (approvalAwaited && (m_resumed.contains(runID) || (ledger && !kept))) {
        stopWatching(runID);
        endWithoutOrder(runID, terms, {QString(CommerceRunCode::kApprovalNotSent)}, userID);
        return;
    }
    QStringList codes;
    if (status && status->diagnostics && status->diagnostics->blockerCodes)
        codes = *status->diagnostics->blockerCodes;
    const bool blocked = status && status->state == CommerceRunState::kBlocked;
    // Blocked, and nothing says an order may exist after all.
    const bool ended = blocked && PurchaseReasonCopy::blockedWithoutOrder(codes, status->safetyStatus);
    const bool running = !status || status->state == CommerceRunState::kRunning || awaitingLink || approvalAwaited
                         || (blocked && !ended);
    // What an ask or a pick says of the run: waiting for the user in Link, or handed to the agent.
    if (ledger && status) {
        if (status->state == CommerceRunState::kRunning)
            ledger->setAwaitingLink(*userID, runID, false);
        else if (awaitingLink)
            ledger->setAwaitingLink(*userID, runID, true);
    }
    if (running && pollsLeft >= 2) {
        askAgain(runID, terms, userID, pollsLeft, status.has_value());
        return;
    }
    stopWatching(runID);
    if (ended) {
        // As a purchase reconciles a blocked run: its codes, or that it cannot be confirmed.
        endWithoutOrder(runID, terms,
                        codes.isEmpty() ? QStringList{QString(CommerceRunCode::kRunStateNotConfirmable)} : codes,
                        userID);
    }
    // Out of polls, or in a state this watcher does not know: the run is kept as it stands for the next start, which
    // asks again.
}

void ExecutorOrderWatcher::askAgain(const QString& runID, const PurchaseTerms& terms,
                                    const std::optional<QString>& userID, int pollsLeft, bool answered)
{
    if (pollsLeft < 2) {
        stopWatching(runID);
        return;
    }
    // Silence may be a server or a network that is down for a while: asked less and less often, not in a loop.
    const int unanswered = answered ? 0 : m_unanswered.value(runID) + 1;
    if (unanswered > 0)
        m_unanswered.insert(runID, unanswered);
    else
        m_unanswered.remove(runID);
    schedulePoll(runID, terms, userID, pollsLeft - 1,
                 unanswered > 0 ? doublingDelay(kPollInterval, unanswered, kLongestPollWait) : kPollInterval);
}

} // namespace orvane
