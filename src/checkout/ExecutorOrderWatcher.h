#pragma once

#include "checkout/ExecutorNotifications.h"
#include "checkout/ExecutorOrderLedger.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "foundation/time/Scheduler.h"
#include "mandate/PurchaseTerms.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// Follows the runs the shopping agent checks out in the user's Chrome, after the purchase block may be gone: asks for
// the run's status every few seconds and tells the user when the store wants a log-in and when the order is placed.
// With a ledger it keeps what it learns there, so a new process picks the runs up where they stood and tells of each
// order once. Lives on the GUI thread.
class ExecutorOrderWatcher final : public QObject {
public:
    using StatusCompletion = std::function<void(std::optional<CommerceRunStatusResponse>)>;

    struct Dependencies {
        // The run's status, or none when it could not be had; answers on the GUI thread.
        std::function<void(const QString& runID, StatusCompletion completion)> fetchStatus;
        // The signed-in user, the notification centre and the installed-bundle test.
        ExecutorNotificationServices services;
        std::shared_ptr<Scheduler> scheduler;
        // The account's approved purchases; none keeps nothing.
        ExecutorOrderLedger* ledger = nullptr;
        std::function<qint64()> nowMs;

        static Dependencies live();
    };

    // The order the shopping agent reports as placed.
    struct PlacedOrder {
        std::optional<QString> orderID;
        QString total;
        QString currency;

        bool operator==(const PlacedOrder&) const = default;
    };

    static constexpr std::chrono::milliseconds kPollInterval = seconds(5.0);
    // About forty minutes of polls.
    static constexpr int kPolls = 480;

    explicit ExecutorOrderWatcher(Dependencies dependencies, QObject* parent = nullptr);

    // Made on first use with the live dependencies; never released.
    static ExecutorOrderWatcher& shared();

    // End-to-end tests run the shared watcher on their own timeline.
    void setScheduler(std::shared_ptr<Scheduler> scheduler) { m_dependencies.scheduler = std::move(scheduler); }

    // The runs being polled.
    const QSet<QString>& watching() const { return m_watching; }

    // Starts polling the run, unless it is already polled or the application does not run as an installed bundle.
    void watch(const QString& runID, const PurchaseTerms& terms);
    // Watches again every run of the signed-in account the ledger holds as still going, or placed but not yet told.
    void resume();

    void schedulePoll(const QString& runID, const PurchaseTerms& terms, const std::optional<QString>& userID,
                      int pollsLeft);
    void poll(const QString& runID, const PurchaseTerms& terms, const std::optional<QString>& userID, int pollsLeft);
    void handleStatus(const std::optional<CommerceRunStatusResponse>& status, const QString& runID,
                      const PurchaseTerms& terms, const std::optional<QString>& userID, int pollsLeft);
    void postOrderNotification(const QString& runID, const PurchaseTerms& terms, const PlacedOrder& order,
                               const std::optional<QString>& userID);

    // The store's request to log in, while the run is still running.
    static std::optional<QString> executorLoginMessage(const std::optional<CommerceRunStatusResponse>& in);
    // The placed order: one with both a total and a currency.
    static std::optional<PlacedOrder> placedOrder(const std::optional<CommerceRunStatusResponse>& in);

    static QString orderNotificationTitle(const PurchaseTerms& terms, const QString& total, const QString& currency);
    static QString orderNotificationBody(const std::optional<QString>& orderID);

private:
    Dependencies m_dependencies;
    QSet<QString> m_watching;
};

} // namespace orvane
