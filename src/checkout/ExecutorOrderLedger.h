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
// placed, and for a while after; or until the user has been told that it ended without one.
struct ExecutorOrderRecord {
    // `ended`: no order was placed (the spend was refused, the approval never reached Nembry, …).
    enum class State { running, placed, ended };

    QString runID;
    QString suggestionID;
    PurchaseTerms terms; // as approved: the item, the store and the most it may cost
    qint64 approvedAtMs = 0;
    State state = State::running;
    // The spend waits for the user's approval in Link: no money is approved and nothing is ordered yet.
    bool awaitingLink = false;
    std::optional<QString> orderID;
    // What the store charged once the order is placed; the approved total until then.
    QString total;
    QString currency;
    std::optional<qint64> placedAtMs;
    // Why no order was placed: the run's blocker codes, once it ended.
    QStringList endReasons;
    // Since when the servers answer that they hold no such run, and how many asks they answered so in a row: what a
    // window shows while they do. How long they did is measured by the running order watcher, not from these.
    std::optional<qint64> unknownSinceMs;
    int unknownAsks = 0;
    bool notified = false; // a notification told the user of the order, or of its end without one
    bool seen = false;     // a purchase window showed the placed order

    static json::Decoded<ExecutorOrderRecord> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const ExecutorOrderRecord&) const = default;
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
    // Finished purchases (placed, or ended without an order) kept per account, newest first; older ones are dropped.
    static constexpr qsizetype kPlacedKept = 40;

    // Why an approval could not be kept: the end of a sentence ("the disk that holds ~/.config/Orvane is full.").
    struct NotKept {
        QString reason;
        bool operator==(const NotKept&) const = default;
    };

    explicit ExecutorOrderLedger(std::function<std::shared_ptr<Defaults>()> defaults, QObject* parent = nullptr);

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

    // The approval is going out for this run, its spend still to be approved in Link; a run already kept stays as
    // it is. Answers whether the record is on disk: when it is not, a record made here is taken back and the approval
    // must not go out.
    std::expected<void, NotKept> approved(const QString& userID, const QString& runID, const QString& suggestionID,
                                          const PurchaseTerms& terms, qint64 nowMs);
    // Whether the run's spend still waits for the user in Link; false once Link approved and the agent has it.
    void setAwaitingLink(const QString& userID, const QString& runID, bool awaiting);
    // The store took the order.
    void placed(const QString& userID, const QString& runID, const CommerceRunStatusResponse::ExecutorOrder& order,
                qint64 nowMs);
    // A run the servers say was approved from this computer and never told, which this computer lost (its file damaged
    // or removed): kept as running, to be followed like one approved here. Answers whether it was added.
    bool adopt(const QString& userID, const QString& runID, const QString& suggestionID, const PurchaseTerms& terms,
               qint64 approvedAtMs);
    // The servers answered that they hold no such run: the first such answer starts the wait, each one counts. Answers
    // the record as it stands after it; none for a run not kept here.
    std::optional<ExecutorOrderRecord> notKnown(const QString& userID, const QString& runID, qint64 nowMs);
    // The servers answered for the run again, or still list it: whatever wait the answers that they don't know it
    // started is over.
    void known(const QString& userID, const QString& runID);
    // The run ended without an order, and nobody has been told yet: kept until a notification or a window tells it.
    // Answers whether the record changed to ended; a record placed or ended already stays as it is.
    bool notPlaced(const QString& userID, const QString& runID, const QStringList& reasons);
    // The history shows an order for a run that ended because the servers had lost it: placed after all, and the
    // order is still to be told. Answers whether the record changed.
    bool orderFound(const QString& userID, const QString& runID, const CommerceRunStatusResponse::ExecutorOrder& order,
                    qint64 nowMs);
    // Whether the run's end is still to be notified; true for a run this computer never kept.
    bool untold(const QString& userID, const QString& runID) const;
    // The notification server took the notification of the run's end.
    void told(const QString& userID, const QString& runID);
    // A purchase window showed the placed order.
    void markSeen(const QString& userID, const QString& runID);
    // The run ended without an order and a window showed it: nothing to follow, show or tell. The servers hear that
    // it was told unless a notification told it already.
    void ended(const QString& userID, const QString& runID);

    // Removes the account's records (the account was deleted).
    void forget(const QString& userID);
    static void forget(const QString& userID, Defaults& defaults);

signals:
    void changed();
    // The user was told of the run's end, or a window showed it: nothing of it is left to tell.
    void settled(const QString& userID, const QString& runID);

private:
    QString key(const QString& userID) const;
    void store(const QString& userID, QList<ExecutorOrderRecord> records);
    // Applies `change` to the run's record and stores it when the change says it changed something.
    bool update(const QString& userID, const QString& runID, const std::function<bool(ExecutorOrderRecord&)>& change);
    bool drop(const QString& userID, const QString& runID);

    std::function<std::shared_ptr<Defaults>()> m_defaults;
};

} // namespace orvane
