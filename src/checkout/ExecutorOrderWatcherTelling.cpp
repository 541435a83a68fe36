// How the order watcher tells a run's end: kept in the ledger, then shown by a window or told by a notification, once;
// and the words it tells it in.

#include "checkout/ExecutorCap.h"
#include "checkout/ExecutorOrderWatcher.h"
#include "checkout/ShownPurchase.h"

#include "buyer/BuyerPriceText.h"
#include "commerce/CommerceRunVocabulary.h"
#include "commerce/ReadablePrice.h"
#include "foundation/text/CurrencyText.h"
#include "foundation/text/UnicodeText.h"
#include "purchases/PurchaseReasonCopy.h"

#include <QPointer>

namespace orvane {

namespace {

bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

std::optional<QString> textOrNone(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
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

QString stateKey(const QString& runID, ExecutorOrderRecord::State state)
{
    return runID + u'#' + QString::number(int(state));
}

} // namespace

CommerceRunStatusResponse::ExecutorOrder ExecutorOrderWatcher::PlacedOrder::reported() const
{
    return {orderID, textOrNone(total), textOrNone(currency)};
}

void ExecutorOrderWatcher::endShown(const QString& runID, const ShownRunEnd& end)
{
    ExecutorOrderLedger* ledger = m_dependencies.ledger;
    const std::optional<QString> userID = m_dependencies.services.signedInUserID();
    if (!ledger || !userID || !ledger->record(*userID, runID))
        return;
    if (end.order) {
        ledger->placed(*userID, runID, *end.order, m_dependencies.nowMs());
    } else {
        // Only a stop that proves no order ends a run here: what the servers' silence makes of it is this watcher's
        // own wait to decide.
        const QStringList& codes = end.codes;
        const bool silence = codes.contains(CommerceRunCode::kRunUnknown)
                             || codes.contains(CommerceRunCode::kRunUnknownUnapproved)
                             || codes.contains(CommerceRunCode::kRunNotSeen);
        if (silence || !PurchaseReasonCopy::blockedWithoutOrder(codes, end.safetyStatus))
            return;
        ledger->notPlaced(*userID, runID,
                          codes.isEmpty() ? QStringList{QString(CommerceRunCode::kRunStateNotConfirmable)} : codes,
                          m_dependencies.nowMs());
    }
    const std::optional<ExecutorOrderRecord> now = ledger->record(*userID, runID);
    if (!now || now->state == ExecutorOrderRecord::State::running)
        return;
    // The end the ledger keeps is decided: nothing is left to follow. On screen the window tells it; behind it
    // (its sheet closed) nobody sees it, so a notification does.
    stopWatching(runID);
    if (end.onScreen)
        ledger->markSeen(*userID, runID);
    else if (now->state == ExecutorOrderRecord::State::placed)
        tellKept(*now, userID);
    else if (ledger->untold(*userID, runID))
        postNotPlacedNotification(runID, now->terms, now->endReasons, userID);
}

void ExecutorOrderWatcher::tellStoreOrder(const QString& runID, const PurchaseTerms& terms, const PlacedOrder& order)
{
    if (!m_dependencies.services.runsAsInstalledBundle() || m_toldStoreOrders.contains(runID))
        return;
    m_toldStoreOrders.insert(runID);
    postOrderNotification(runID, terms, order, m_dependencies.services.signedInUserID());
}

void ExecutorOrderWatcher::tellPlaced(const QString& runID, const PurchaseTerms& terms,
                                      const std::optional<QString>& userID, const PlacedOrder& order)
{
    if (ExecutorOrderLedger* ledger = userID ? m_dependencies.ledger : nullptr) {
        ledger->placed(*userID, runID, order.reported(), m_dependencies.nowMs());
        // Told once a window showed it or it reached the notification server.
        if (const std::optional<ExecutorOrderRecord> kept = ledger->record(*userID, runID)) {
            tellKept(*kept, userID);
            return;
        }
    }
    postOrderNotification(runID, terms, order, userID);
}

void ExecutorOrderWatcher::tellKept(const ExecutorOrderRecord& record, const std::optional<QString>& userID)
{
    ExecutorOrderLedger* ledger = m_dependencies.ledger;
    if (record.state != ExecutorOrderRecord::State::placed || !userID || !ledger
        || !ledger->untold(*userID, record.runID))
        return;
    // What the store charged, or no amount: the limit that was approved is never told as the price.
    postOrderNotification(record.runID, record.terms, {record.orderID, record.total, record.currency}, userID);
}

void ExecutorOrderWatcher::endWithoutOrder(const QString& runID, const PurchaseTerms& terms, const QStringList& reasons,
                                           const std::optional<QString>& userID)
{
    ExecutorOrderLedger* ledger = userID ? m_dependencies.ledger : nullptr;
    if (!ledger || !ledger->record(*userID, runID))
        return;
    // Told only when it is this end that the ledger keeps: a record placed meanwhile is told as ordered instead. A
    // window that shows the run shows the end as the ledger changes, which tells it.
    if (!ledger->notPlaced(*userID, runID, reasons, m_dependencies.nowMs())) {
        if (const std::optional<ExecutorOrderRecord> kept = ledger->record(*userID, runID))
            tellKept(*kept, userID);
        return;
    }
    // An order may still show for a run the servers lost: its history is read for a while.
    if (reasons == QStringList{QString(CommerceRunCode::kRunUnknown)})
        startLookingForLateOrders(*userID, kLateOrderFirstLook);
    if (ledger->untold(*userID, runID))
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
    post(runID, content, ExecutorOrderRecord::State::placed, userID);
}

void ExecutorOrderWatcher::postNotPlacedNotification(const QString& runID, const PurchaseTerms& terms,
                                                     const QStringList& reasons, const std::optional<QString>& userID)
{
    UserNotificationContent content;
    content.title = notPlacedNotificationTitle(terms, reasons);
    content.body = notPlacedSentence(reasons);
    content.defaultSound = true;
    post(runID, content, ExecutorOrderRecord::State::ended, userID);
}

void ExecutorOrderWatcher::post(const QString& runID, const UserNotificationContent& content,
                                ExecutorOrderRecord::State state, const std::optional<QString>& userID)
{
    const std::shared_ptr<UserNotificationCenter> center = m_dependencies.services.notificationCenter();
    // One notification of an end at a time; another end of the same run (its order, found while the end without one
    // is on its way) goes out beside it.
    const QString key = stateKey(runID, state);
    if (!center || m_posting.contains(key))
        return;
    m_posting.insert(key);
    QPointer<ExecutorOrderWatcher> self(this);
    center->getAuthorizationStatus([self, services = m_dependencies.services, center, runID, content, state, key,
                                    userID](UserNotificationAuthorizationStatus status) {
        const auto done = [self, key] {
            if (self)
                self->m_posting.remove(key);
        };
        // Not shown, so not told: a later start tries again.
        if (status != UserNotificationAuthorizationStatus::authorized || services.signedInUserID() != userID) {
            done();
            return;
        }
        // A window showed the end meanwhile, or the run reached another end: that one is told instead.
        ExecutorOrderLedger* ledger = self ? self->m_dependencies.ledger : nullptr;
        if (ledger && userID) {
            const std::optional<ExecutorOrderRecord> kept = ledger->record(*userID, runID);
            if (kept && (kept->told() || kept->state != state)) {
                done();
                return;
            }
        }
        center->add({QStringLiteral("executor-order-") + runID, content},
                    [self, runID, userID, state, done](std::expected<void, UserNotificationAddError> taken) {
                        done();
                        if (!taken || !self || !userID || !self->m_dependencies.ledger)
                            return;
                        self->m_dependencies.ledger->told(*userID, runID, state);
                    });
    });
}

std::optional<QString> ExecutorOrderWatcher::executorLoginMessage(const std::optional<CommerceRunStatusResponse>& in)
{
    if (!in || in->state != CommerceRunState::kRunning || !hasText(in->executorLogin))
        return std::nullopt;
    return in->executorLogin;
}

std::optional<ExecutorOrderWatcher::PlacedOrder> ExecutorOrderWatcher::placedOrder(
    const std::optional<CommerceRunStatusResponse>& in)
{
    if (!in || !in->executorOrder)
        return std::nullopt;
    const CommerceRunStatusResponse::ExecutorOrder& order = *in->executorOrder;
    if (!hasText(order.total) || !hasText(order.currency))
        return std::nullopt;
    return PlacedOrder{order.orderId, *order.total, *order.currency};
}

ExecutorOrderWatcher::PlacedOrder ExecutorOrderWatcher::historyOrder(const PurchaseHistoryItem& item)
{
    if (!item.price || !isPayableAmount(*item.price) || !isCurrencyCode(item.currency))
        return PlacedOrder{item.orderId, QString(), QString()};
    return PlacedOrder{item.orderId, QString::number(*item.price, 'f', 2), item.currency};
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
    // Lost by the servers: their sentence says all there is, whether an order may exist or nothing was bought.
    if (reasons == QStringList{QString(CommerceRunCode::kRunUnknown)}
        || reasons == QStringList{QString(CommerceRunCode::kRunUnknownUnapproved)})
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
