#pragma once

#include "checkout/PurchaseBlockProgress.h"
#include "checkout/ShownPurchase.h"
#include "commerce/CommerceBuyerPick.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "foundation/time/Scheduler.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Clock;
class PurchaseBlockModel;

// What the buyer window draws of a pick's purchase, and what a press on it holds the store's terms against: the
// pick's product, its variant, its store (the domain the pick names, beside the merchant's name), one of it, the price
// of one (pickUnitPrice, or the store's own once a stop told it) and the currency of the pick's price, which every
// amount of the window is drawn in.
ShownPurchase buyerShownPurchase(const CommerceBuyerPick& pick, std::optional<qint64> storePrice = std::nullopt);

// The purchase of one pick in the buyer window: which checkout route it takes, opening the store's page, noticing
// that the server prepared another item, watching the shopping agent's run and sending the purchase to the phone.
// It owns its purchase block and reacts to the block's changes one event-loop turn later, so it reads the block's
// new values. The block's own state is not re-announced here: views observe the block too. GUI thread only.
class BuyerPurchase : public QObject {
    Q_OBJECT
public:
    // How a run ended, as its progress stage tells it.
    enum class RunEnd { none, success, stopped };

    using PushReadyToPay = std::function<void(const QString& runID, std::function<void(std::optional<qint64>)>)>;

    // Takes the block over as a child. The clock stamps `now`; the block's scheduler drives the run watching.
    BuyerPurchase(CommerceBuyerPick pick, std::unique_ptr<PurchaseBlockModel> block,
                  std::shared_ptr<Clock> clock = nullptr, QObject* parent = nullptr);
    ~BuyerPurchase() override;

    // --- Stored state, in declaration order ---
    const CommerceBuyerPick& pick() const { return m_pick; }
    PurchaseBlockModel& block() const { return *m_block; }
    const std::optional<QString>& override() const { return m_override; }
    bool otherOpen() const { return m_otherOpen; }
    void setOtherOpen(bool value);
    // The route the user chose; "Pay it yourself" sets it directly.
    void setOverride(const std::optional<QString>& value);
    const std::optional<QString>& linkOpened() const { return m_linkOpened; }
    const QList<ExecutorProgressStep>& steps() const { return m_steps; }
    const QDateTime& now() const { return m_now; }
    const std::optional<CommerceRunStatusResponse::ExecutorOrder>& order() const { return m_order; }
    const std::optional<QString>& goneMessage() const { return m_goneMessage; }
    std::function<void(const QString&)> log;
    std::function<bool()> ensureCurrent;
    const std::optional<QString>& pollingRunID() const { return m_pollingRunID; }
    bool isPolling() const { return m_poller.isActive(); }
    int loggedSteps() const { return m_loggedSteps; }
    const std::optional<QString>& handledStepRun() const { return m_handledStepRun; }
    bool loggedOrder() const { return m_loggedOrder; }
    // When this purchase learnt that its order was placed; none before.
    const std::optional<QDateTime>& orderedAt() const { return m_orderedAt; }
    const std::optional<qint64>& ownPrepareSentAt() const { return m_ownPrepareSentAt; }
    bool wrongPickRetried() const { return m_wrongPickRetried; }
    qint64 appliedLanding() const { return m_appliedLanding; }
    virtual bool orderMayExist() const { return m_orderMayExist; }
    bool retryAfterPrepare() const { return m_retryAfterPrepare; }
    bool awaitingLatestPrice() const { return m_awaitingLatestPrice; }
    const std::optional<QString>& phoneMessage() const { return m_phoneMessage; }
    bool isSendingToIPhone() const { return m_isSendingToIPhone; }
    // The last status poll of the watched run could not reach the servers; the next answer clears it.
    bool serverUnreachable() const { return m_serverUnreachable; }
    // The servers answer the status polls, but with errors or replies that do not read, several times in a row: what
    // the purchase shows of the run may be out of date. The next good answer clears it.
    bool repliesFailing() const { return m_repliesFailing; }
    static constexpr int kFailingRepliesShown = 3;
    // The servers answered that they hold no such run, and an approval of it is kept: the window stops asking and shows
    // what the block follows, until the run shows again or the ledger says how it ended.
    bool runNotSeen() const { return m_runNotSeen; }
    // What "Open tab" did when there was no Chrome to bring forward.
    const std::optional<QString>& tabNote() const { return m_tabNote; }
    void setTabNote(const std::optional<QString>& value);
    // Sends through the block's client unless replaced.
    PushReadyToPay pushReadyToPay;

    // --- Computed, read afresh on each call ---
    QString mechanism() const;
    QString effectiveMechanism() const;
    QString effectiveOutcome() const;
    int executorRoute() const;
    // The spending limit the purchase shows for `shown` before the store names its total: the chosen cap, else the
    // default for its price and quantity; none without a price to estimate from.
    std::optional<qint64> spendingLimit(const ShownPurchase& shown) const;
    std::optional<qint64> shownSpendingLimit() const;
    // The purchase as the window draws it now (buyerShownPurchase of the pick and the store's price).
    ShownPurchase shownPurchase() const;
    // The store's price for one, in hundredths, once a stop told it above the price drawn: drawn from then on, also
    // after Cancel, so that the next press can buy at it.
    const std::optional<qint64>& storePrice() const { return m_storePrice; }
    QString storeLabel() const;
    std::optional<QString> affiliateDisclosure() const;
    QList<CommerceBuyerRouteOption> routeOptions() const;
    QStringList routeMechanisms() const;
    QStringList payChoice() const;
    virtual PurchaseBlockProgress::Stage progressStage() const;
    // The spend approved on this computer for the watched run (else the block's current run), as its block's ledger
    // keeps it for the signed-in account; none when nothing is kept.
    std::optional<PurchaseBlockProgress::Approved> approvedSpend() const;
    RunEnd runEnd() const;
    bool isBusy() const;
    bool awaitsExecutorStart() const;
    bool canRetry() const;
    std::optional<QString> runOpenURL() const;
    bool canSendToIPhone() const;

    static bool isExecutorMechanism(const QString& mechanism);

    // --- Operations ---
    virtual void openStorePage(bool retry);
    // The buy sheet's press: the purchase as the sheet drew it is what the run's terms are held against.
    void press(const ShownPurchase& drawn);
    void chooseRoute(const QString& mechanism);
    virtual void reset();
    void sendToIPhone();
    void textLinkToPhone();
    void prepareForPick();
    void startPolling(const QString& runID);
    void stopPolling();

    // --- Steps the purchase takes on its own; public for tests ---
    void preparedForAnotherPick();
    void applyLatestPrepare();
    void blockChanged();
    void checkOwnPrepare();

signals:
    void overrideChanged();
    void otherOpenChanged();
    void linkOpenedChanged();
    void stepsChanged();
    void nowChanged();
    void orderChanged();
    void goneMessageChanged();
    void orderMayExistChanged();
    void awaitingLatestPriceChanged();
    void phoneMessageChanged();
    void isSendingToIPhoneChanged();
    void serverUnreachableChanged();
    void repliesFailingChanged();
    void runNotSeenChanged();
    void tabNoteChanged();
    void storePriceChanged();
    // After any of the above.
    void changed();

protected:
    void setOrder(const std::optional<CommerceRunStatusResponse::ExecutorOrder>& value);
    void setServerUnreachable(bool value);
    void setRepliesFailing(bool value);
    void setRunNotSeen(bool value);

private:
    template <class T>
    void assign(T& member, const T& value, void (BuyerPurchase::*signal)());
    void setLinkOpened(const std::optional<QString>& value);
    void setSteps(const QList<ExecutorProgressStep>& value);
    void setNow(const QDateTime& value);
    void setGoneMessage(const std::optional<QString>& value);
    void setOrderMayExist(bool value);
    void setAwaitingLatestPrice(bool value);
    void setPhoneMessage(const std::optional<QString>& value);
    void setIsSendingToIPhone(bool value);

    // The account changed: a press made, a retry waiting and a price told under the last one are not this one's.
    void dropPress();
    // Keeps the store's price when the pending terms stop only on it.
    void noteStorePrice();
    bool executorIsQueued() const;
    bool confirmSettled() const;
    std::optional<QString> intentID() const;
    void fetchStatus();
    void applyStatus(const CommerceRunStatusResponse& status);
    // The servers don't show the watched run: the watch pauses while the block shows it unseen, ends with the run's
    // end, and goes on once the run shows again. `answeredNotSeen`: the window's own ask was just answered so.
    void followUnseenRun(const QString& runID, bool answeredNotSeen = false);
    void applyLinkOpenedNote(const QString& mechanism, bool hasBlockers);
    void logOrderPlaced(const std::optional<QString>& orderID);
    // Hands the watched run's placed order, as its status reported it, to the block, which has the order watcher keep
    // it and shows it as kept.
    void markOrderSeen() const;
    void say(const QString& line) const;

    const CommerceBuyerPick m_pick;
    PurchaseBlockModel* m_block; // child: lives as long as the purchase
    std::optional<QString> m_override;
    bool m_otherOpen = false;
    std::optional<QString> m_linkOpened;
    QList<ExecutorProgressStep> m_steps;
    QDateTime m_now;
    std::optional<CommerceRunStatusResponse::ExecutorOrder> m_order;
    std::optional<QString> m_goneMessage;
    std::optional<QString> m_pollingRunID;
    TimerHandle m_poller;
    TimerHandle m_ticker;
    int m_loggedSteps = 0;
    QMetaObject::Connection m_watch;
    std::optional<QString> m_handledStepRun;
    bool m_loggedOrder = false;
    std::optional<QDateTime> m_orderedAt;
    std::optional<qint64> m_ownPrepareSentAt;
    bool m_wrongPickRetried = false;
    qint64 m_appliedLanding = -1;
    bool m_orderMayExist = false;
    bool m_retryAfterPrepare = false;
    bool m_awaitingLatestPrice = false;
    std::optional<QString> m_phoneMessage;
    bool m_isSendingToIPhone = false;
    bool m_serverUnreachable = false;
    bool m_repliesFailing = false;
    bool m_runNotSeen = false;
    int m_failedReplies = 0; // status polls in a row answered with a server error or an unreadable reply
    int m_unanswered = 0;    // status polls in a row that failed in any way
    int m_ticksToSkip = 0;   // poller ticks left to wait before the next status poll
    std::optional<QString> m_tabNote;
    std::optional<qint64> m_storePrice;
    // What the last press drew, for its retry; and what the buy sheet drew at the press under way.
    std::optional<ShownPurchase> m_pressed;
    bool m_pressedWasDrawn = false;
    std::optional<ShownPurchase> m_drawnAtPress;

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Scheduler> m_scheduler;
    // Each watch (startPolling, reset) gets a new number; a status reply for an older one is dropped.
    quint64 m_watchGeneration = 0;
    // The watch whose status request is out, if any: one at a time, so replies cannot land out of order.
    std::optional<quint64> m_statusInFlight;
};

} // namespace orvane
