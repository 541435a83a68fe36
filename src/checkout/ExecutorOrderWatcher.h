#pragma once

#include "checkout/ExecutorNotifications.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/LinkSpendRequestRunner.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceUntoldRuns.h"
#include "commerce/PurchaseHistory.h"
#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "mandate/PurchaseTerms.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class EngineClient;

// Follows the runs the shopping agent checks out in the user's Chrome, from the moment their approval goes out and
// after the purchase block may be gone: asks for the run's status every few seconds and tells the user when the store
// wants a log-in, when the order is placed, and when the run ended without one. It alone decides how a run ended and
// keeps that in the ledger: a purchase window that reads an end hands it here (`endShown`) and shows what the ledger
// then keeps. A new process picks the runs up where they stood and tells of each end at least once: a run is marked
// told once a window showed its end or the notification server took its notification (no notification is posted
// for an end a window shows), and the servers hear of it once, then. At start the servers are asked for the runs
// approved from this computer that were never told, so that one whose record this computer lost is followed and told
// all the same. The servers' answer that they hold no such run ends nothing by itself (a server that hiccups or lags
// answers so too): the run is asked about less and less often, an order the record or the purchase history holds for
// it is told, and only when this process has seen the servers keep not knowing it for a long while, over several
// asks, and neither their untold runs nor the history hold it does it end with no order known. Its history is then
// still read for a while, so that an order that shows later is told. One that waited in Link is no longer held as
// waiting there once Link says the request is gone. Lives on the GUI thread.
class ExecutorOrderWatcher final : public QObject {
public:
    using StatusCompletion = std::function<void(CommerceRunStatusReply)>;

    struct Dependencies {
        // The run's status, or none when it could not be had, with whether the servers said they hold no such run;
        // answers on the GUI thread.
        std::function<void(const QString& runID, StatusCompletion completion)> fetchStatus;
        // The signed-in user, the notification centre and the installed-bundle test.
        ExecutorNotificationServices services;
        std::shared_ptr<Scheduler> scheduler;
        // The account's approved purchases; none keeps nothing.
        ExecutorOrderLedger* ledger = nullptr;
        std::function<qint64()> nowMs;
        // The runs the servers say this computer approved for the signed-in account and never told, an empty list
        // when this computer holds no purchase key for the account; none when they could not be asked. Answers on the
        // GUI thread. None asks nothing.
        std::function<void(std::function<void(std::optional<QList<CommerceUntoldRun>>)>)> fetchUntold;
        // Tells the servers the run's end was told to the signed-in user, or shown.
        std::function<void(const QString& runID)> reportTold;
        // The signed-in account's purchase history as the servers have it now; none when it could not be read.
        // Answers on the GUI thread. None reads nothing.
        std::function<void(std::function<void(std::optional<QList<PurchaseHistoryItem>>)>)> fetchHistory;
        // Link's own word on the run's spend for the user; none when that could not be had or says nothing for sure.
        // Answers on the GUI thread, or not at all once the user changed. None asks nothing.
        std::function<void(const QString& runID, const QString& userID,
                           std::function<void(std::optional<LinkSpendStatus>)>)>
            linkSpendStatus;

        static Dependencies live();
    };

    // The order the shopping agent reports as placed; without a total or a currency when its amount did not read.
    struct PlacedOrder {
        std::optional<QString> orderID;
        QString total;
        QString currency;

        bool operator==(const PlacedOrder&) const = default;
        // The order as a status would report it.
        CommerceRunStatusResponse::ExecutorOrder reported() const;
    };

    static constexpr std::chrono::milliseconds kPollInterval = seconds(5.0);
    // About forty minutes of polls.
    static constexpr int kPolls = 480;
    // Polls that got no answer in a row wait longer each time, doubling from the interval up to this.
    static constexpr std::chrono::milliseconds kLongestPollWait = std::chrono::minutes(5);
    // How long, and over how many asks, the servers must keep answering that they hold no such run before their word
    // may end it.
    static constexpr std::chrono::milliseconds kUnknownRunWait = std::chrono::minutes(10);
    static constexpr int kUnknownRunAsks = 5;
    // What one ask may take on top of its wait: the status (3 s class), the history and the untold runs (10 s class
    // each), every one allowed four idle time-outs and sent a second time after a time-out, 184 s in all; four
    // minutes leave room for a session refresh before them. Answers within their own time-outs never make two asks
    // look further apart than the longest wait between them.
    static constexpr std::chrono::milliseconds kAnswerSlack = std::chrono::minutes(4);
    // After a run ended because the servers lost it, its order is looked for in the history, less and less often, for
    // as long as one may show (ExecutorOrderRecord::kLateOrderWindowMs).
    static constexpr std::chrono::milliseconds kLateOrderFirstLook = std::chrono::minutes(5);
    static constexpr std::chrono::milliseconds kLateOrderLongestLook = std::chrono::hours(1);
    // The longest a Link question may stay unanswered: its child's deadline with room to start.
    static constexpr std::chrono::milliseconds kLinkAnswerWait = std::chrono::minutes(1);

    // The answers that the servers hold no such run, as this process saw them one after another.
    struct UnseenWait {
        qint64 sinceMs = 0;
        qint64 lastMs = 0;
        int asks = 0;
    };

    explicit ExecutorOrderWatcher(Dependencies dependencies, QObject* parent = nullptr);

    // Made on first use with the live dependencies; never released.
    static ExecutorOrderWatcher& shared();

    // End-to-end tests run the shared watcher on their own timeline.
    void setScheduler(std::shared_ptr<Scheduler> scheduler) { m_dependencies.scheduler = std::move(scheduler); }
    void setClock(std::shared_ptr<Clock> clock);

    // The runs being polled.
    const QSet<QString>& watching() const { return m_watching; }
    bool isWatching(const QString& runID) const { return m_watching.contains(runID); }

    // Starts polling the run, unless it is already polled or the application does not run as an installed bundle.
    // The approval went out from this process, so a run still waiting for it is waited for.
    void watch(const QString& runID, const PurchaseTerms& terms);
    // Watches again every run of the signed-in account the ledger holds as still going, or placed but not yet told,
    // and tells of each run that ended without an order and was not told yet. A run taken up here whose approval
    // never reached the server ended with no order. Then asks the servers for the runs this computer approved and never
    // told, and follows those it holds no record of as it follows its own.
    void resume();
    // The servers' untold runs for `userID`: one without a record here is kept and followed; one told here already,
    // which the servers never heard of, is reported told again.
    void takeUpUntold(const QString& userID, const QList<CommerceUntoldRun>& runs);
    // The purchase history as read for the signed-in account: an order it lists for a run that ended because the
    // servers had lost it is told as ordered, once.
    void historyRead(const QList<PurchaseHistoryItem>& items);
    // A purchase window read how one of its runs ended: the end is kept as the ledger allows (an order, or a stop
    // that proves none; not an end the servers' silence would make) and counts as told, the window showing it.
    void endShown(const QString& runID, const ShownRunEnd& end);
    // The live question for the runs this computer approved and never told, over `client`: an empty list when this
    // computer holds no purchase key for the account (nothing of it can be listed), none when the keyring or the
    // servers could not be read.
    static void fetchUntoldRuns(EngineClient& client,
                                std::function<void(std::optional<QList<CommerceUntoldRun>>)> completion);
    // An order placed through the store's own checkout, told as the agent's orders are, once per run and process.
    void tellStoreOrder(const QString& runID, const PurchaseTerms& terms, const PlacedOrder& order);

    void schedulePoll(const QString& runID, const PurchaseTerms& terms, const std::optional<QString>& userID,
                      int pollsLeft, std::chrono::milliseconds after = kPollInterval);
    void poll(const QString& runID, const PurchaseTerms& terms, const std::optional<QString>& userID, int pollsLeft);
    void handleStatus(const CommerceRunStatusReply& reply, const QString& runID, const PurchaseTerms& terms,
                      const std::optional<QString>& userID, int pollsLeft);
    void postOrderNotification(const QString& runID, const PurchaseTerms& terms, const PlacedOrder& order,
                               const std::optional<QString>& userID);
    // "No order for … from …" (or "No order known for …" when the servers lost the run), with why.
    void postNotPlacedNotification(const QString& runID, const PurchaseTerms& terms, const QStringList& reasons,
                                   const std::optional<QString>& userID);

    // The store's request to log in, while the run is still running.
    static std::optional<QString> executorLoginMessage(const std::optional<CommerceRunStatusResponse>& in);
    // The placed order: one with both a total and a currency.
    static std::optional<PlacedOrder> placedOrder(const std::optional<CommerceRunStatusResponse>& in);
    // The history's order of the run: with its amount when that reads as a price, else its order number alone.
    static PlacedOrder historyOrder(const PurchaseHistoryItem& item);
    // One more answer that the servers hold no such run, at `nowMs`. A gap longer than the longest wait between asks
    // and what their answers may take (the application quit or asleep, the clock set forward or back) starts the
    // count again: only what was seen counts.
    static UnseenWait nextUnseen(const std::optional<UnseenWait>& wait, qint64 nowMs);
    // The servers have answered that they hold no such run for long enough, and often enough, for that to stand.
    static bool unseenLongEnough(const UnseenWait& wait, qint64 nowMs);
    // The longest two answers that the servers hold no such run may lie apart and still count as one wait.
    static constexpr std::chrono::milliseconds kLongestUnseenGap = kLongestPollWait + kPollInterval + kAnswerSlack;

    // Without a total or a currency, the title names no amount.
    static QString orderNotificationTitle(const PurchaseTerms& terms, const QString& total, const QString& currency);
    static QString orderNotificationBody(const std::optional<QString>& orderID);
    static QString notPlacedNotificationTitle(const PurchaseTerms& terms, const QStringList& reasons = {});
    // Why no order was placed, ending with that it was not: "Link couldn't finish this payment. No order was placed.";
    // for a run the servers lost, that no order is known for it, or that nothing was bought when nothing was approved.
    static QString notPlacedSentence(const QStringList& reasons);

private:
    void startWatching(const QString& runID, const PurchaseTerms& terms);
    void stopWatching(const QString& runID);
    // The next poll, sooner after an answer and later after each poll in a row that got none; out of polls, the run
    // is left for the next start.
    void askAgain(const QString& runID, const PurchaseTerms& terms, const std::optional<QString>& userID, int pollsLeft,
                  bool answered);
    void tellPlaced(const QString& runID, const PurchaseTerms& terms, const std::optional<QString>& userID,
                    const PlacedOrder& order);
    // The servers answered that they hold no such run: the history is read for its order, and once that answer has
    // stood long enough the untold runs are asked whether it is still theirs.
    void notKnown(const QString& runID, const PurchaseTerms& terms, const std::optional<QString>& userID,
                  int pollsLeft);
    // A run kept as waiting in Link that the servers don't show: Link is asked, one question at a time, what became
    // of its request; once it says the request is gone the run waits there no more, so Link is free for other
    // purchases while the wait goes on. A question the user's change or its deadline cut is asked again.
    void askLinkAboutSpend(const ExecutorOrderRecord& kept, const std::optional<QString>& userID);
    void endUnlessListed(const QString& runID, const PurchaseTerms& terms, const std::optional<QString>& userID,
                         int pollsLeft);
    // The run's record holds its order: told from it, unless it was told already.
    void tellKept(const ExecutorOrderRecord& record, const std::optional<QString>& userID);
    // The runs this computer approved and never told, asked at start until one answer is read, backing off after each
    // failed one as polls do after silence.
    void askUntold(const QString& userID, quint64 ask, int failures);
    // The run ended without an order: kept as such and told, unless a window already showed it.
    void endWithoutOrder(const QString& runID, const PurchaseTerms& terms, const QStringList& reasons,
                         const std::optional<QString>& userID);
    // Reads the history for the orders of runs that ended because the servers lost them, the `step`th time in a row,
    // for as long as such a run may still show one; `look` is the chain it belongs to.
    void lookForLateOrders(const QString& userID, quint64 look, int step);
    void startLookingForLateOrders(const QString& userID, std::chrono::milliseconds after);
    // Posts `content` as the run's notification of its end as `state` for `userID`, at most once at a time per run
    // and end, and only while nothing told it meanwhile; the ledger marks the run told once the notification server
    // took it.
    void post(const QString& runID, const UserNotificationContent& content, ExecutorOrderRecord::State state,
              const std::optional<QString>& userID);

    Dependencies m_dependencies;
    QSet<QString> m_watching;
    // Runs taken up from the ledger at start, whose approval came from an earlier process.
    QSet<QString> m_resumed;
    // Polls in a row that got no answer, by run.
    QHash<QString, int> m_unanswered;
    // The servers' answers that they hold no such run, by run, since the last status they gave of it.
    QHash<QString, UnseenWait> m_unseen;
    // A status ask of a run the servers didn't show got no answer at `nowMs`: it was asked, so the wait goes on.
    void unseenAskUnanswered(const QString& runID, qint64 nowMs);
    // Each start's asking for the untold runs; a later start replaces an earlier one's.
    quint64 m_untoldAsk = 0;
    // The Link question out for each run, and when it was asked; an answer to an earlier one changes nothing. One
    // that a sign-out or a hung child left unanswered longer than `kLinkAnswerWait` is asked again.
    struct LinkQuestion {
        quint64 id = 0;
        qint64 askedAtMs = 0;
    };
    QHash<QString, LinkQuestion> m_askingLink;
    quint64 m_linkQuestions = 0;
    // Runs, with the end, whose notification is on its way to the notification server.
    QSet<QString> m_posting;
    QSet<QString> m_toldStoreOrders;
    // The chain of history reads for late orders; a new one replaces the one before.
    quint64 m_lateLook = 0;
};

} // namespace orvane
