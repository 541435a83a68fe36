#pragma once

#include "commerce/CommerceRunStatusResponse.h"
#include "mandate/PurchaseTerms.h"

#include "foundation/json/Json.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Defaults;

// One purchase the user approved for the shopping agent, from the moment the approval goes out until its order is
// placed, and for a while after.
struct ExecutorOrderRecord {
    enum class State { running, placed };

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
    bool notified = false; // the user was told of the order
    bool seen = false;     // a purchase window showed the placed order

    static json::Decoded<ExecutorOrderRecord> decode(const QJsonValue& value);
    QJsonObject encode() const;
    bool operator==(const ExecutorOrderRecord&) const = default;
};

// The signed-in account's approved purchases, kept on disk per account (like the other per-account records, removed
// at sign-out and when the account is wiped), so that a restart, a crash or a new window finds each purchase where it
// stands, follows it to its end and tells of its order once. Written before the approval is sent, so an application
// killed while the answer is on its way still knows to ask. GUI thread only.
class ExecutorOrderLedger final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultsPrefix = "executorOrders:";
    // Placed orders kept per account, newest first; older ones are dropped.
    static constexpr qsizetype kPlacedKept = 40;

    explicit ExecutorOrderLedger(std::function<std::shared_ptr<Defaults>()> defaults, QObject* parent = nullptr);

    // Over the standard defaults; made on first use, never released.
    static ExecutorOrderLedger& shared();

    QList<ExecutorOrderRecord> records(const QString& userID) const;
    std::optional<ExecutorOrderRecord> record(const QString& userID, const QString& runID) const;
    // The newest order for the card, running or placed.
    std::optional<ExecutorOrderRecord> latestFor(const QString& userID, const QString& suggestionID) const;

    // The approval is going out for this run, its spend still to be approved in Link; a run already kept stays as
    // it is.
    void approved(const QString& userID, const QString& runID, const QString& suggestionID, const PurchaseTerms& terms,
                  qint64 nowMs);
    // Whether the run's spend still waits for the user in Link; false once Link approved and the agent has it.
    void setAwaitingLink(const QString& userID, const QString& runID, bool awaiting);
    // The store took the order.
    void placed(const QString& userID, const QString& runID, const CommerceRunStatusResponse::ExecutorOrder& order,
                qint64 nowMs);
    // True once per run: the caller tells the user of the order.
    bool claimNotification(const QString& userID, const QString& runID);
    // A purchase window showed the placed order.
    void markSeen(const QString& userID, const QString& runID);
    // The run ended without an order: nothing to follow or show.
    void ended(const QString& userID, const QString& runID);

    // Removes the account's records (sign-out, account wipe).
    static void forget(const QString& userID, Defaults& defaults);

signals:
    void changed();

private:
    QString key(const QString& userID) const;
    void store(const QString& userID, QList<ExecutorOrderRecord> records);

    std::function<std::shared_ptr<Defaults>()> m_defaults;
};

} // namespace orvane
