#include "checkout/ExecutorOrderLedger.h"

#include "foundation/defaults/Defaults.h"
#include "foundation/json/Fields.h"

#include <QJsonArray>

#include <algorithm>

namespace orvane {

namespace {

const QString kLedgerRunning = QStringLiteral("running");
const QString kLedgerPlaced = QStringLiteral("placed");

} // namespace

json::Decoded<ExecutorOrderRecord> ExecutorOrderRecord::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    ExecutorOrderRecord record;
    std::optional<QString> state;
    r.read(QStringLiteral("run_id"), record.runID);
    r.read(QStringLiteral("suggestion_id"), record.suggestionID);
    r.read(QStringLiteral("terms"), record.terms);
    r.read(QStringLiteral("approved_at_ms"), record.approvedAtMs);
    r.read(QStringLiteral("state"), state);
    r.read(QStringLiteral("order_id"), record.orderID);
    r.readOr(QStringLiteral("total"), record.total);
    r.readOr(QStringLiteral("currency"), record.currency);
    r.read(QStringLiteral("placed_at_ms"), record.placedAtMs);
    r.readOr(QStringLiteral("notified"), record.notified);
    r.readOr(QStringLiteral("seen"), record.seen);
    r.readOr(QStringLiteral("awaiting_link"), record.awaitingLink);
    // Any other state reads as still running, which only asks the server again.
    record.state = state == kLedgerPlaced ? State::placed : State::running;
    return r.finish(std::move(record));
}

QJsonObject ExecutorOrderRecord::encode() const
{
    QJsonObject o{{QStringLiteral("run_id"), runID},
                  {QStringLiteral("suggestion_id"), suggestionID},
                  {QStringLiteral("terms"), terms.encode()},
                  {QStringLiteral("approved_at_ms"), approvedAtMs},
                  {QStringLiteral("state"), state == State::placed ? kLedgerPlaced : kLedgerRunning},
                  {QStringLiteral("total"), total},
                  {QStringLiteral("currency"), currency},
                  {QStringLiteral("notified"), notified},
                  {QStringLiteral("seen"), seen},
                  {QStringLiteral("awaiting_link"), awaitingLink}};
    if (orderID)
        o.insert(QStringLiteral("order_id"), *orderID);
    if (placedAtMs)
        o.insert(QStringLiteral("placed_at_ms"), *placedAtMs);
    return o;
}

ExecutorOrderLedger::ExecutorOrderLedger(std::function<std::shared_ptr<Defaults>()> defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
{
}

ExecutorOrderLedger& ExecutorOrderLedger::shared()
{
    static ExecutorOrderLedger* const ledger = new ExecutorOrderLedger([] { return Defaults::standard(); });
    return *ledger;
}

QString ExecutorOrderLedger::key(const QString& userID) const
{
    return QString::fromLatin1(kDefaultsPrefix) + userID;
}

QList<ExecutorOrderRecord> ExecutorOrderLedger::records(const QString& userID) const
{
    QList<ExecutorOrderRecord> out;
    if (userID.isEmpty())
        return out;
    // A record that does not read is skipped; the others still count.
    for (const QJsonValue& value : m_defaults()->value(key(userID)).toArray()) {
        if (auto record = ExecutorOrderRecord::decode(value); record && !record->runID.isEmpty())
            out.append(*record);
    }
    return out;
}

std::optional<ExecutorOrderRecord> ExecutorOrderLedger::record(const QString& userID, const QString& runID) const
{
    for (const ExecutorOrderRecord& r : records(userID)) {
        if (r.runID == runID)
            return r;
    }
    return std::nullopt;
}

std::optional<ExecutorOrderRecord> ExecutorOrderLedger::latestFor(const QString& userID,
                                                                  const QString& suggestionID) const
{
    std::optional<ExecutorOrderRecord> latest;
    for (const ExecutorOrderRecord& r : records(userID)) {
        if (r.suggestionID == suggestionID && !suggestionID.isEmpty()
            && (!latest || r.approvedAtMs >= latest->approvedAtMs))
            latest = r;
    }
    return latest;
}

void ExecutorOrderLedger::store(const QString& userID, QList<ExecutorOrderRecord> records)
{
    // Newest first; runs still going are always kept, placed ones up to the limit.
    std::ranges::stable_sort(records, std::ranges::greater(), &ExecutorOrderRecord::approvedAtMs);
    qsizetype placed = 0;
    records.removeIf([&](const ExecutorOrderRecord& r) {
        return r.state == ExecutorOrderRecord::State::placed && ++placed > kPlacedKept;
    });
    std::shared_ptr<Defaults> defaults = m_defaults();
    if (records.isEmpty()) {
        defaults->remove(key(userID));
    } else {
        QJsonArray array;
        for (const ExecutorOrderRecord& r : records)
            array.append(r.encode());
        defaults->set(key(userID), array);
    }
    emit changed();
}

void ExecutorOrderLedger::approved(const QString& userID, const QString& runID, const QString& suggestionID,
                                   const PurchaseTerms& terms, qint64 nowMs)
{
    if (userID.isEmpty() || runID.isEmpty() || record(userID, runID))
        return;
    QList<ExecutorOrderRecord> all = records(userID);
    ExecutorOrderRecord r;
    r.runID = runID;
    r.suggestionID = suggestionID;
    r.terms = terms;
    r.approvedAtMs = nowMs;
    r.total = terms.confirmedGrandTotal;
    r.currency = terms.currency;
    r.awaitingLink = true;
    all.append(r);
    store(userID, std::move(all));
}

void ExecutorOrderLedger::placed(const QString& userID, const QString& runID,
                                 const CommerceRunStatusResponse::ExecutorOrder& order, qint64 nowMs)
{
    QList<ExecutorOrderRecord> all = records(userID);
    const auto found = std::ranges::find(all, runID, &ExecutorOrderRecord::runID);
    if (found == all.end() || found->state == ExecutorOrderRecord::State::placed)
        return;
    found->state = ExecutorOrderRecord::State::placed;
    found->awaitingLink = false;
    found->placedAtMs = nowMs;
    if (order.orderId && !order.orderId->isEmpty())
        found->orderID = order.orderId;
    if (order.total && !order.total->isEmpty() && order.currency && !order.currency->isEmpty()) {
        found->total = *order.total;
        found->currency = *order.currency;
    }
    store(userID, std::move(all));
}

void ExecutorOrderLedger::setAwaitingLink(const QString& userID, const QString& runID, bool awaiting)
{
    QList<ExecutorOrderRecord> all = records(userID);
    const auto found = std::ranges::find(all, runID, &ExecutorOrderRecord::runID);
    if (found == all.end() || found->state == ExecutorOrderRecord::State::placed || found->awaitingLink == awaiting)
        return;
    found->awaitingLink = awaiting;
    store(userID, std::move(all));
}

bool ExecutorOrderLedger::claimNotification(const QString& userID, const QString& runID)
{
    QList<ExecutorOrderRecord> all = records(userID);
    const auto found = std::ranges::find(all, runID, &ExecutorOrderRecord::runID);
    if (found == all.end())
        return true; // a run this computer never kept: told as before
    if (found->notified)
        return false;
    found->notified = true;
    store(userID, std::move(all));
    return true;
}

void ExecutorOrderLedger::markSeen(const QString& userID, const QString& runID)
{
    QList<ExecutorOrderRecord> all = records(userID);
    const auto found = std::ranges::find(all, runID, &ExecutorOrderRecord::runID);
    if (found == all.end() || found->seen || found->state != ExecutorOrderRecord::State::placed)
        return;
    found->seen = true;
    store(userID, std::move(all));
}

void ExecutorOrderLedger::ended(const QString& userID, const QString& runID)
{
    QList<ExecutorOrderRecord> all = records(userID);
    if (all.removeIf([&](const ExecutorOrderRecord& r) { return r.runID == runID; }) == 0)
        return;
    store(userID, std::move(all));
}

void ExecutorOrderLedger::forget(const QString& userID, Defaults& defaults)
{
    if (!userID.isEmpty())
        defaults.remove(QString::fromLatin1(kDefaultsPrefix) + userID);
}

} // namespace orvane
