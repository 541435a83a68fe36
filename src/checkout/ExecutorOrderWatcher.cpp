#include "checkout/ExecutorOrderWatcher.h"
#include "checkout/LinkSpendRequestRunner.h"

#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "engine/EngineClient.h"
#include "foundation/text/UnicodeText.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>

namespace orvane {

namespace {

const QString kRunning = QStringLiteral("running");

bool isNonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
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
    return dependencies;
}

ExecutorOrderWatcher::ExecutorOrderWatcher(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

ExecutorOrderWatcher& ExecutorOrderWatcher::shared()
{
    static ExecutorOrderWatcher* const watcher = new ExecutorOrderWatcher(Dependencies::live());
    return *watcher;
}

void ExecutorOrderWatcher::watch(const QString& runID, const PurchaseTerms& terms)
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
        if (record.state == ExecutorOrderRecord::State::running || !record.notified)
            watch(record.runID, record.terms);
    }
}

void ExecutorOrderWatcher::schedulePoll(const QString& runID, const PurchaseTerms& terms,
                                        const std::optional<QString>& userID, int pollsLeft)
{
    // The watcher as context: a poll due after it went is dropped.
    m_dependencies.scheduler
        ->after(kPollInterval, this, [this, runID, terms, userID, pollsLeft] { poll(runID, terms, userID, pollsLeft); })
        .detach();
}

void ExecutorOrderWatcher::poll(const QString& runID, const PurchaseTerms& terms, const std::optional<QString>& userID,
                                int pollsLeft)
{
    // Another user, or nobody where somebody was: this run is not theirs to hear about.
    if (m_dependencies.services.signedInUserID() != userID) {
        clearExecutorLoginNotification(runID, m_dependencies.services);
        m_watching.remove(runID);
        return;
    }
    m_dependencies.fetchStatus(runID, [self = QPointer<ExecutorOrderWatcher>(this), runID, terms, userID,
                                       pollsLeft](std::optional<CommerceRunStatusResponse> status) {
        if (self)
            self->handleStatus(status, runID, terms, userID, pollsLeft);
    });
}

void ExecutorOrderWatcher::handleStatus(const std::optional<CommerceRunStatusResponse>& status, const QString& runID,
                                        const PurchaseTerms& terms, const std::optional<QString>& userID, int pollsLeft)
{
    if (const std::optional<QString> message = executorLoginMessage(status))
        postExecutorLoginNotification(*message, runID, m_dependencies.services);
    else
        clearExecutorLoginNotification(runID, m_dependencies.services);

    ExecutorOrderLedger* ledger = userID ? m_dependencies.ledger : nullptr;
    if (const std::optional<PlacedOrder> order = placedOrder(status)) {
        m_watching.remove(runID);
        if (ledger) {
            ledger->placed(*userID, runID, *status->executorOrder, m_dependencies.nowMs());
            // Told once, whichever process of the application saw it first.
            if (!ledger->claimNotification(*userID, runID))
                return;
        }
        postOrderNotification(runID, terms, *order, userID);
        return;
    }
    // A failed fetch counts as still running, and so does a spend that waits for the user in Link.
    const bool awaitingLink = status && status->state == CommerceRunState::kWaitingForUser
                              && LinkSpendRequestRunner::pendingApprovalCodes.contains(status->safetyStatus);
    const bool running = !status || status->state == kRunning || awaitingLink;
    // What an ask or a pick says of the run: waiting for the user in Link, or handed to the agent.
    if (ledger && status) {
        if (status->state == kRunning)
            ledger->setAwaitingLink(*userID, runID, false);
        else if (awaitingLink)
            ledger->setAwaitingLink(*userID, runID, true);
    }
    if (running && pollsLeft >= 2) {
        schedulePoll(runID, terms, userID, pollsLeft - 1);
        return;
    }
    m_watching.remove(runID);
    // Out of polls, the run is kept for the next start; a run that ended without an order is not followed again.
    if (!running && ledger)
        ledger->ended(*userID, runID);
}

void ExecutorOrderWatcher::postOrderNotification(const QString& runID, const PurchaseTerms& terms,
                                                 const PlacedOrder& order, const std::optional<QString>& userID)
{
    const std::shared_ptr<UserNotificationCenter> center = m_dependencies.services.notificationCenter();
    if (!center)
        return;
    center->getAuthorizationStatus([services = m_dependencies.services, center, runID, terms, order,
                                    userID](UserNotificationAuthorizationStatus status) {
        if (status != UserNotificationAuthorizationStatus::authorized)
            return;
        if (services.signedInUserID() != userID)
            return;
        UserNotificationContent content;
        content.title = orderNotificationTitle(terms, order.total, order.currency);
        content.body = orderNotificationBody(order.orderID);
        content.defaultSound = true;
        center->add({QStringLiteral("executor-order-") + runID, content});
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

QString ExecutorOrderWatcher::orderNotificationTitle(const PurchaseTerms& terms, const QString& total,
                                                     const QString& currency)
{
    QString item = trimmed(terms.title);
    if (item.isEmpty())
        item = QStringLiteral("your item");
    const QUrl url(terms.merchantOrigin, QUrl::StrictMode);
    const QString merchant = url.isValid() && !url.host().isEmpty() ? url.host() : terms.merchantOrigin;
    return QStringLiteral("Ordered ") + item + QStringLiteral(" from ") + merchant + QStringLiteral(": ") + currency
           + u' ' + total + u'.';
}

QString ExecutorOrderWatcher::orderNotificationBody(const std::optional<QString>& orderID)
{
    const QString id = orderID ? trimmed(*orderID) : QString();
    if (id.isEmpty())
        return QStringLiteral("The receipt confirms it.");
    return QStringLiteral("Order ") + id + QStringLiteral(". The receipt confirms it.");
}

} // namespace orvane
