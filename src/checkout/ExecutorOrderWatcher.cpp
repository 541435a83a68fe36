#include "checkout/ExecutorOrderWatcher.h"

#include "checkout/ExecutorCap.h"
#include "checkout/LinkSpendRequestRunner.h"
#include "checkout/ShownPurchase.h"

#include "authorization/PurchaseSigningKey.h"
#include "buyer/BuyerPriceText.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "commerce/ReadablePrice.h"
#include "engine/EngineClient.h"
#include "foundation/text/CurrencyText.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/Backoff.h"
#include "platform/core/KeychainQueue.h"
#include "purchases/PurchaseReasonCopy.h"
#include "session/JwtClaims.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QUuid>

namespace orvane {

namespace {

const QString kRunning = QStringLiteral("running");

bool isNonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// The order as a status would report it.
CommerceRunStatusResponse::ExecutorOrder reportedOrder(const ExecutorOrderWatcher::PlacedOrder& order)
{
    return {order.orderID, nonEmpty(order.total), nonEmpty(order.currency)};
}

// The signed-in account has approvals kept here whose end is not known yet.
bool approvalsRunning()
{
    const std::optional<QString> user = currentSessionAccount();
    if (!user)
        return false;
    const QList<ExecutorOrderRecord> kept = ExecutorOrderLedger::shared().records(*user);
    return std::ranges::any_of(kept, [](const ExecutorOrderRecord& r) {
        return r.state == ExecutorOrderRecord::State::running;
    });
}

// "Lavender soap from shop.example": the terms' item, or "your item", and the store's host without its "www." as the
// app shows hosts (a look-alike in ACE form), or its origin as written.
QString itemFromStore(const PurchaseTerms& terms)
{
    QString item = trimmed(terms.title);
    if (item.isEmpty())
        item = QStringLiteral("your item");
    QString merchant = shownOriginHost(terms.merchantOrigin);
    if (merchant.startsWith(QLatin1String("www.")) && merchant.size() > 4)
        merchant = merchant.mid(4);
    return item + QStringLiteral(" from ") + merchant;
}

} // namespace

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
        EngineClient& client = EngineClient::shared();
        const std::optional<PurchaseSigningKey> key = client.purchaseSigningKey();
        if (!key) {
            completion(std::nullopt);
            return;
        }
        // This computer is its purchase key, which lives in the keyring: read on its thread. A keyring that can't be
        // read says nothing; one that holds no key for the account says that nothing of this computer can be listed.
        using DeviceID = std::optional<std::optional<QString>>;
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
            [completion](DeviceID deviceID) {
                if (deviceID && !*deviceID && approvalsRunning()) {
                    // Approvals kept here came with a key: without it now, nobody can say which runs were ours.
                    completion(std::nullopt);
                    return;
                }
                if (!deviceID || !*deviceID) {
                    completion(deviceID ? std::optional(QList<CommerceUntoldRun>()) : std::nullopt);
                    return;
                }
                EngineClient::shared().fetchUntoldCommerceRuns(
                    **deviceID, [completion](std::optional<CommerceUntoldRuns> reply) {
                        completion(reply ? std::optional(reply->runs) : std::nullopt);
                    });
            });
    };
    dependencies.reportTold = [](const QString& runID) { EngineClient::shared().markCommerceRunTold(runID); };
    dependencies.fetchHistory = [](std::function<void(std::optional<QList<PurchaseHistoryItem>>)> completion) {
        EngineClient::shared().loadPurchaseHistory(std::move(completion));
    };
    dependencies.linkHoldsSpend = [](const QString& runID, const QString& userID,
                                     std::function<void(std::optional<bool>)> completion) {
        LinkSpendRequestRunner::shared().askStatus(runID, userID, [completion](std::optional<QString> state) {
            completion(state ? std::optional(*state == LinkSpendRequestRunner::kSpendWaiting) : std::nullopt);
        });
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
    for (const ExecutorOrderRecord& record : m_dependencies.ledger->records(*userID)) {
        if (record.notified)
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
            // Followed from the record already, or told here without the servers hearing of it.
            if (kept->notified && m_dependencies.reportTold)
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
        const PlacedOrder order = historyOrder(*listed);
        if (ledger->orderFound(*userID, record.runID, reportedOrder(order), m_dependencies.nowMs()))
            postOrderNotification(record.runID, record.terms, order, userID);
    }
}

void ExecutorOrderWatcher::tellStoreOrder(const QString& runID, const PurchaseTerms& terms, const PlacedOrder& order)
{
    if (!m_dependencies.services.runsAsInstalledBundle() || m_toldStoreOrders.contains(runID))
        return;
    m_toldStoreOrders.insert(runID);
    postOrderNotification(runID, terms, order, m_dependencies.services.signedInUserID());
}

void ExecutorOrderWatcher::stopWatching(const QString& runID)
{
    m_watching.remove(runID);
    m_resumed.remove(runID);
    m_unanswered.remove(runID);
    m_unseen.remove(runID);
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
        tellPlaced(runID, terms, userID, *order, *status->executorOrder);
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
    const bool waitingForUser = status && status->state == CommerceRunState::kWaitingForUser;
    // A spend that waits for the user in Link.
    const bool awaitingLink = waitingForUser
                              && LinkSpendRequestRunner::pendingApprovalCodes.contains(status->safetyStatus);
    // Still waiting for the approval itself: from this process it is on its way (or tried again by the purchase),
    // from an earlier one it never arrived.
    const bool approvalAwaited = waitingForUser && !awaitingLink;
    const bool kept = ledger && ledger->record(*userID, runID).has_value();
    // From here a run forgotten meanwhile (its purchase told its end in a window) waits for nothing.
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
    const bool ended = blocked && PurchaseReasonCopy::orderSurelyNotPlaced(codes + QStringList{status->safetyStatus});
    const bool running = !status || status->state == kRunning || awaitingLink || approvalAwaited || (blocked && !ended);
    // What an ask or a pick says of the run: waiting for the user in Link, or handed to the agent.
    if (ledger && status) {
        if (status->state == kRunning)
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
        return;
    }
    // Out of polls, the run is kept for the next start; one in a state this watcher does not know is not followed
    // again.
    if (!running && ledger)
        ledger->ended(*userID, runID);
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

void ExecutorOrderWatcher::tellPlaced(const QString& runID, const PurchaseTerms& terms,
                                      const std::optional<QString>& userID, const PlacedOrder& order,
                                      const CommerceRunStatusResponse::ExecutorOrder& reported)
{
    if (ExecutorOrderLedger* ledger = userID ? m_dependencies.ledger : nullptr) {
        ledger->placed(*userID, runID, reported, m_dependencies.nowMs());
        // Told once it reached the notification server, whichever process of the application got it there.
        if (!ledger->untold(*userID, runID))
            return;
    }
    postOrderNotification(runID, terms, order, userID);
}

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
            const auto listed = std::ranges::find(*items, std::optional(runID), &PurchaseHistoryItem::runId);
            if (listed != items->cend()) {
                // An order whose amount doesn't read is still an order: told by its number.
                const PlacedOrder order = historyOrder(*listed);
                self->stopWatching(runID);
                self->tellPlaced(runID, terms, userID, order, reportedOrder(order));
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
    if (!userID || !m_dependencies.linkHoldsSpend || m_askingLink.contains(kept.runID))
        return;
    m_askingLink.insert(kept.runID);
    const QString runID = kept.runID;
    // Asked on the watcher's own timeline, at once: the windows show that the run is being checked on before.
    m_dependencies.scheduler
        ->after(std::chrono::milliseconds(0), this,
                [this, runID, userID] {
                    m_dependencies.linkHoldsSpend(
                        runID, *userID,
                        [self = QPointer<ExecutorOrderWatcher>(this), runID, userID](std::optional<bool> holds) {
                            if (!self)
                                return;
                            self->m_askingLink.remove(runID);
                            ExecutorOrderLedger* ledger = self->m_dependencies.ledger;
                            if (!holds || *holds || !ledger || self->m_dependencies.services.signedInUserID() != userID)
                                return;
                            // Nothing waits in Link any more; whether an order came of it is still the servers' to say.
                            const std::optional<ExecutorOrderRecord> now = ledger->record(*userID, runID);
                            if (now && now->state == ExecutorOrderRecord::State::running && now->awaitingLink
                                && now->unknownSinceMs)
                                ledger->setAwaitingLink(*userID, runID, false);
                        });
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
        if (std::ranges::find(*runs, runID, &CommerceUntoldRun::runID) != runs->cend()) {
            // Still theirs, so only its status is not to be had: the wait starts again.
            ledger->known(*userID, runID);
            self->m_unseen.remove(runID);
            self->askAgain(runID, terms, userID, pollsLeft, false);
            return;
        }
        // Decided on the record as it stands now: a window or another process may have seen its order meanwhile.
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
        // waited for (Link among others) is free.
        self->stopWatching(runID);
        self->endWithoutOrder(runID, terms, {QString(CommerceRunCode::kRunUnknown)}, userID);
    });
}

void ExecutorOrderWatcher::tellKept(const ExecutorOrderRecord& record, const std::optional<QString>& userID)
{
    ExecutorOrderLedger* ledger = m_dependencies.ledger;
    if (record.state != ExecutorOrderRecord::State::placed || !userID || !ledger
        || !ledger->untold(*userID, record.runID))
        return;
    postOrderNotification(record.runID, record.terms, {record.orderID, record.total, record.currency}, userID);
}

void ExecutorOrderWatcher::endWithoutOrder(const QString& runID, const PurchaseTerms& terms, const QStringList& reasons,
                                           const std::optional<QString>& userID)
{
    ExecutorOrderLedger* ledger = userID ? m_dependencies.ledger : nullptr;
    // Only a run kept here is told: a window that showed the end took it out of the ledger, also one that shows it as
    // soon as it is kept.
    if (!ledger || !ledger->record(*userID, runID))
        return;
    // Told only when it is this end that the ledger keeps: a record placed meanwhile is told as ordered instead.
    if (!ledger->notPlaced(*userID, runID, reasons)) {
        if (const std::optional<ExecutorOrderRecord> kept = ledger->record(*userID, runID))
            tellKept(*kept, userID);
        return;
    }
    postNotPlacedNotification(runID, terms, reasons, userID);
}

void ExecutorOrderWatcher::postOrderNotification(const QString& runID, const PurchaseTerms& terms,
                                                 const PlacedOrder& order, const std::optional<QString>& userID)
{
    UserNotificationContent content;
    content.title = orderNotificationTitle(terms, order.total, order.currency);
    content.body = orderNotificationBody(order.orderID);
    if (const auto beyond = beyondApprovedSpend(order.total, order.currency, terms.confirmedGrandTotal, terms.currency))
        content.body = QStringLiteral("The store told back ") + decimalPriceText(order.total, order.currency)
                       + QStringLiteral(", ") + *beyond + QStringLiteral(". Check this order with the store. ")
                       + content.body;
    content.defaultSound = true;
    post(runID, content, userID);
}

void ExecutorOrderWatcher::postNotPlacedNotification(const QString& runID, const PurchaseTerms& terms,
                                                     const QStringList& reasons, const std::optional<QString>& userID)
{
    UserNotificationContent content;
    content.title = notPlacedNotificationTitle(terms, reasons);
    content.body = notPlacedSentence(reasons);
    content.defaultSound = true;
    post(runID, content, userID);
}

void ExecutorOrderWatcher::post(const QString& runID, const UserNotificationContent& content,
                                const std::optional<QString>& userID)
{
    const std::shared_ptr<UserNotificationCenter> center = m_dependencies.services.notificationCenter();
    if (!center || m_posting.contains(runID))
        return;
    m_posting.insert(runID);
    QPointer<ExecutorOrderWatcher> self(this);
    center->getAuthorizationStatus([self, services = m_dependencies.services, center, runID, content,
                                    userID](UserNotificationAuthorizationStatus status) {
        const auto done = [self, runID] {
            if (self)
                self->m_posting.remove(runID);
        };
        // Not shown, so not told: a later start tries again.
        if (status != UserNotificationAuthorizationStatus::authorized || services.signedInUserID() != userID) {
            done();
            return;
        }
        center->add({QStringLiteral("executor-order-") + runID, content},
                    [self, runID, userID, done](std::expected<void, UserNotificationAddError> taken) {
                        done();
                        if (!taken || !self || !userID || !self->m_dependencies.ledger)
                            return;
                        self->m_dependencies.ledger->told(*userID, runID);
                    });
    });
}

std::optional<QString> ExecutorOrderWatcher::executorLoginMessage(const std::optional<CommerceRunStatusResponse>& in)
{
    if (!in || in->state != kRunning || !isNonEmpty(in->executorLogin))
        return std::nullopt;
    return in->executorLogin;
}

std::optional<ExecutorOrderWatcher::PlacedOrder> ExecutorOrderWatcher::placedOrder(
    const std::optional<CommerceRunStatusResponse>& in)
{
    if (!in || !in->executorOrder)
        return std::nullopt;
    const CommerceRunStatusResponse::ExecutorOrder& order = *in->executorOrder;
    if (!isNonEmpty(order.total) || !isNonEmpty(order.currency))
        return std::nullopt;
    return PlacedOrder{order.orderId, *order.total, *order.currency};
}

ExecutorOrderWatcher::PlacedOrder ExecutorOrderWatcher::historyOrder(const PurchaseHistoryItem& item)
{
    if (!item.price || !isPayableAmount(*item.price) || !isCurrencyCode(item.currency))
        return PlacedOrder{item.orderId, QString(), QString()};
    return PlacedOrder{item.orderId, QString::number(*item.price, 'f', 2), item.currency};
}

ExecutorOrderWatcher::UnseenWait ExecutorOrderWatcher::nextUnseen(const std::optional<UnseenWait>& wait, qint64 nowMs)
{
    // The longest wait between two asks, and the time an ask takes.
    const qint64 longestGap = (kLongestPollWait + kPollInterval).count();
    if (!wait || nowMs < wait->lastMs || nowMs - wait->lastMs > longestGap)
        return {nowMs, nowMs, 1};
    return {wait->sinceMs, nowMs, wait->asks + 1};
}

bool ExecutorOrderWatcher::unseenLongEnough(const UnseenWait& wait, qint64 nowMs)
{
    return wait.asks >= kUnknownRunAsks && wait.lastMs - wait.sinceMs >= kUnknownRunWait.count() && nowMs >= wait.lastMs
           && nowMs - wait.lastMs <= (kLongestPollWait + kPollInterval).count();
}

QString ExecutorOrderWatcher::orderNotificationTitle(const PurchaseTerms& terms, const QString& total,
                                                     const QString& currency)
{
    if (total.isEmpty() || currency.isEmpty())
        return QStringLiteral("Ordered ") + itemFromStore(terms) + u'.';
    return QStringLiteral("Ordered ") + itemFromStore(terms) + QStringLiteral(": ") + decimalPriceText(total, currency)
           + u'.';
}

QString ExecutorOrderWatcher::notPlacedNotificationTitle(const PurchaseTerms& terms, const QStringList& reasons)
{
    // Lost by the servers, nobody can say that none was placed.
    if (reasons == QStringList{QString(CommerceRunCode::kRunUnknown)})
        return QStringLiteral("No order known for ") + itemFromStore(terms);
    return QStringLiteral("No order for ") + itemFromStore(terms);
}

QString ExecutorOrderWatcher::notPlacedSentence(const QStringList& reasons)
{
    static const QString kNoOrder = QStringLiteral("No order was placed.");
    if (reasons == QStringList{QString(CommerceRunCode::kApprovalNotSent)})
        return QStringLiteral("Nembry stopped before your approval reached it. ") + kNoOrder;
    const QString why = PurchaseReasonCopy::copy(reasons);
    if (reasons == QStringList{QString(CommerceRunCode::kRunUnknown)})
        return why;
    return why.contains(kNoOrder) ? why : why + u' ' + kNoOrder;
}

QString ExecutorOrderWatcher::orderNotificationBody(const std::optional<QString>& orderID)
{
    const QString id = orderID ? trimmed(*orderID) : QString();
    if (id.isEmpty())
        return QStringLiteral("The receipt confirms it.");
    // The order number as the app writes it everywhere else.
    return QStringLiteral("Order #") + id + QStringLiteral(". The receipt confirms it.");
}

} // namespace orvane
