#pragma once

#include "commerce/CommerceRunStatusResponse.h"
#include "mandate/PurchaseTerms.h"

#include "foundation/json/Json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Defaults;

// One purchase the user approved for the shopping agent, from the moment the approval goes out until its order is
// placed, and for a while after; or until the user has been told that it ended without one, and for as long as an
// order may still show for it after that.
struct ExecutorOrderRecord {
    // `ended`: no order was placed (the spend was refused, the approval never reached Nembry, …), or none is known.
    enum class State { running, placed, ended };

    QString runID;
    QString suggestionID;
    PurchaseTerms terms; // as approved: the item, the store and the most it may cost
    qint64 approvedAtMs = 0;
    State state = State::running;
    // The spend waits for the user's approval in Link: no money is approved and nothing is ordered yet.
    bool awaitingLink = false;
    // Link holds no request for the spend any more and never said it approved it: nothing waits in Link, and nothing
    // was approved there.
    bool linkReleased = false;
    // Link let go of the request without saying how it ended (it can't find it): nothing waits in Link, and whether it
    // approved is unknown until the servers or the history say. A run neither waiting, released nor gone was approved
    // in Link (or needed no Link approval).
    bool linkGone = false;
    std::optional<QString> orderID;
    // What the store charged, once the order is placed; empty until then, and when the store's amount did not read.
    // The most the user approved is the terms' grand total.
    QString total;
    QString currency;
    std::optional<qint64> placedAtMs;
    // Why no order was placed: the run's blocker codes, once it ended, and when.
    QStringList endReasons;
    std::optional<qint64> endedAtMs;
    // Since when the servers answer that they hold no such run, and how many asks they answered so in a row: what a
    // window shows while they do. How long they did is measured by the running order watcher, not from these.
    std::optional<qint64> unknownSinceMs;
    int unknownAsks = 0;
    bool notified = false; // a notification told the user how it ended (its order, or its end without one)
    bool seen = false;     // a purchase window showed how it ended
    bool reported = false; // the servers heard that the user was told

    static json::Decoded<ExecutorOrderRecord> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const ExecutorOrderRecord&) const = default;

    // The user was told how it ended, by a notification or a window.
    bool told() const { return notified || seen; }
    // It ended because the servers lost it, so an order may still show for it in the history: until `kLateOrderWindow`
    // after that end.
    bool lateOrderMayShow(qint64 nowMs) const;
    // A week: an order of such a run can only have been placed while its approval lasted (about an hour), but the
    // servers may list it later, once their records are back. After that nothing changes the record any more.
    static constexpr qint64 kLateOrderWindowMs = 7LL * 24 * 60 * 60 * 1000;
};

// How a run ended as a purchase window read it from a status or a confirmation: its order, or the codes of a stop
// that proves no order was placed. Handed to the order watcher, which alone writes ends into the ledger.
struct ShownRunEnd {
    std::optional<CommerceRunStatusResponse::ExecutorOrder> order; // placed; its amount may be missing
    QStringList codes;                                             // stopped without an order
    QString safetyStatus;                                          // the stop's own safety status, read with its codes
    bool onScreen = true; // the window shows it now, which tells it; hidden, it is told by a notification

    static ShownRunEnd placed(CommerceRunStatusResponse::ExecutorOrder order) { return {std::move(order), {}, {}}; }
    static ShownRunEnd stopped(QStringList codes, QString safetyStatus = {})
    {
        return {std::nullopt, std::move(codes), std::move(safetyStatus)};
    }
    bool operator==(const ShownRunEnd&) const = default;
};

// The signed-in account's approved purchases, kept on disk per account in a file of their own beside the settings
// (so another process that damages the settings file cannot take them), through a sign-out, and removed only when the
// account is deleted; so that a restart, a crash, a sign-in again or a new window finds each purchase where it stands,
// follows it to its end and tells of that end (its order, or that none was placed) at least once. Written before the
// approval is sent, which waits until the record is on disk, so an application killed while the answer is on its way
// still knows to ask. GUI thread only.
class ExecutorOrderLedger final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultsPrefix = "executorOrders:";
    // The records' file, beside the settings file.
    static constexpr const char* kFileName = "purchases.json";
    // Finished purchases (placed, or ended without an order) kept per account, newest first; older ones are dropped,
    // but never one an order may still show for.
    static constexpr qsizetype kPlacedKept = 40;

    // Why an approval could not be kept: the end of a sentence ("the disk that holds ~/.config/Orvane is full.").
    struct NotKept {
        QString reason;
        bool operator==(const NotKept&) const = default;
    };

    // `nowMs`: the wall clock, which decides how long a record that may still be changed is kept; none reads the
    // system's.
    explicit ExecutorOrderLedger(std::function<std::shared_ptr<Defaults>()> defaults, QObject* parent = nullptr,
                                 std::function<qint64()> nowMs = {});

    // Over `purchasesStore()`; made on first use, never released.
    static ExecutorOrderLedger& shared();
    // The file `kFileName` beside the standard settings file, which records kept in the settings by an earlier version
    // move to when it is first opened; the settings store itself when it has no file (tests).
    static std::shared_ptr<Defaults> purchasesStore();

    QList<ExecutorOrderRecord> records(const QString& userID) const;
    std::optional<ExecutorOrderRecord> record(const QString& userID, const QString& runID) const;
    // The newest purchase for the card: running, placed or ended without an order.
    std::optional<ExecutorOrderRecord> latestFor(const QString& userID, const QString& suggestionID) const;
    // The newest order for the card, running or placed; a purchase that ended without one is no order.
    std::optional<ExecutorOrderRecord> latestOrderFor(const QString& userID, const QString& suggestionID) const;

    // The approval is going out for this run, its spend still to be approved in Link; a run kept as going or placed
    // stays as it is, one kept as ended is approved anew. Answers whether the record is on disk: when it is not, a
    // record made here is taken back and the approval must not go out.
    std::expected<void, NotKept> approved(const QString& userID, const QString& runID, const QString& suggestionID,
                                          const PurchaseTerms& terms, qint64 nowMs);
    // The approval kept for the run did not go out after all (the servers turned this computer's key away): a record
    // still as it was approved is taken back, as one that could not be kept is. Nothing of a run that went out goes.
    void withdrawn(const QString& userID, const QString& runID);
    // Whether the run's spend still waits for the user in Link; false once Link approved and the agent has it.
    void setAwaitingLink(const QString& userID, const QString& runID, bool awaiting);
    // Link holds no request for the run's spend any more, and never said it approved it.
    void setLinkReleased(const QString& userID, const QString& runID);
    // Link holds no request for the run's spend any more, and can't say whether it approved it.
    void setLinkGone(const QString& userID, const QString& runID);
    // The store took the order: a running run, or one that ended because the servers had lost it, is placed, its
    // amount kept only when it reads; a placed one without an amount takes the amount. Answers whether the run turned
    // placed now (its order is still to be told). Any other end stays as it is.
    bool placed(const QString& userID, const QString& runID, const CommerceRunStatusResponse::ExecutorOrder& order,
                qint64 nowMs);
    // A run the servers say was approved from this computer and never told, which this computer lost (its file damaged
    // or removed): kept as running, to be followed like one approved here. Answers whether it was added.
    bool adopt(const QString& userID, const QString& runID, const QString& suggestionID, const PurchaseTerms& terms,
               qint64 approvedAtMs);
    // The servers answered that they hold no such run: the first such answer starts the wait, each one counts. Answers
    // the record as it stands after it; none for a run not kept here.
    std::optional<ExecutorOrderRecord> notKnown(const QString& userID, const QString& runID, qint64 nowMs);
    // The servers answered for the run again: whatever wait the answers that they don't know it started is over.
    void known(const QString& userID, const QString& runID);
    // The run ended without an order, at `nowMs`, and nobody has been told yet. Answers whether the record changed to
    // ended; a record placed or ended already stays as it is.
    bool notPlaced(const QString& userID, const QString& runID, const QStringList& reasons, qint64 nowMs);
    // Whether the run's end is still to be told; true for a run this computer never kept.
    bool untold(const QString& userID, const QString& runID) const;
    // The notification server took the notification of the run's end as `state`: told, unless the record has
    // changed to another end meanwhile.
    void told(const QString& userID, const QString& runID, ExecutorOrderRecord::State state);
    // A purchase window showed how the run ended (its order, or its end without one): told.
    void markSeen(const QString& userID, const QString& runID);

    // Removes the account's records (the account was deleted).
    void forget(const QString& userID);
    static void forget(const QString& userID, Defaults& defaults);

signals:
    void changed();
    // The user was first told how the run ended, by a notification or a window: the servers are to hear it, once.
    void settled(const QString& userID, const QString& runID);

private:
    QString key(const QString& userID) const;
    void store(const QString& userID, QList<ExecutorOrderRecord> records);
    // Applies `change` to the run's record and stores it when the change says it changed something.
    bool update(const QString& userID, const QString& runID, const std::function<bool(ExecutorOrderRecord&)>& change);
    bool drop(const QString& userID, const QString& runID);
    // Marks the run told by `mark`; the first telling of its end is reported to the servers.
    void tell(const QString& userID, const QString& runID, const std::function<bool(ExecutorOrderRecord&)>& mark);

    std::function<std::shared_ptr<Defaults>()> m_defaults;
    std::function<qint64()> m_nowMs;
};

} // namespace orvane
