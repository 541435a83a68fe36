/*
 * Keeps a list of purchase runs for each account, stored as JSON under a key of its own, and
 * follows each run from approval to an order or an end. approved() or adopt() starts a record, the
 * Link and unknown marks refine it while it runs, and placed() or notPlaced() finishes it. Changes
 * read the whole list, alter a copy and hand it to store(), which sorts, trims, saves and emits
 * changed(). told() and markSeen() note that the user knows the outcome, and the first of them to
 * succeed for a run emits settled(). An approval counts only once it has been written out, so
 * approved() undoes its record when that fails.
 */
#include "checkout/ExecutorOrderLedger.h"

#include "commerce/CommerceRunVocabulary.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/json/Fields.h"
#include "platform/core/Paths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <utility>

namespace orvane {

namespace {

// These words are what saved records contain. Changing one would make decode() read older records
// in that state as still running.
const QString kLedgerRunning = QStringLiteral("running");
const QString kLedgerPlaced = QStringLiteral("placed");
const QString kLedgerEnded = QStringLiteral("ended");

QString stateText(ExecutorOrderRecord::State state)
{
    switch (state) {
    case ExecutorOrderRecord::State::placed:
        return kLedgerPlaced;
    case ExecutorOrderRecord::State::ended:
        return kLedgerEnded;
    case ExecutorOrderRecord::State::running:
        break;
    }
    return kLedgerRunning;
}

// A total counts only together with its currency: "43.19" without one is treated as no amount.
bool hasAmount(const CommerceRunStatusResponse::ExecutorOrder& order)
{
    return order.total && !order.total->isEmpty() && order.currency && !order.currency->isEmpty();
}

// What the store charged, or nothing: the limit the user approved is never taken for it.
void placeOrder(ExecutorOrderRecord& r, const CommerceRunStatusResponse::ExecutorOrder& order, qint64 nowMs)
{
    // The record may come from a running state or from an unknown end, so the marks of both are
    // cleared. Otherwise encode() would save end reasons or a Link wait beside an order.
    r.state = ExecutorOrderRecord::State::placed;
    r.awaitingLink = false;
    r.linkReleased = false;
    r.linkGone = false;
    r.unknownSinceMs.reset();
    r.unknownAsks = 0;
    r.placedAtMs = nowMs;
    r.endReasons.clear();
    r.endedAtMs.reset();
    // A missing or empty order number leaves whatever the record already holds.
    if (order.orderId && !order.orderId->isEmpty())
        r.orderID = order.orderId;
    r.total = hasAmount(order) ? *order.total : QString();
    r.currency = hasAmount(order) ? *order.currency : QString();
}

bool finished(const ExecutorOrderRecord& r)
{
    return r.state != ExecutorOrderRecord::State::running;
}

// The unknown code must be the only reason. Together with a second reason the end is final, and no
// late order is accepted for it.
bool endedUnknown(const ExecutorOrderRecord& r)
{
    return r.state == ExecutorOrderRecord::State::ended
           && r.endReasons == QStringList{QString(CommerceRunCode::kRunUnknown)};
}

// Sets only what identifies the run and its approval. Waiting for Link isn't part of it:
// approved() adds that, adopt() doesn't.
ExecutorOrderRecord runningRecord(const QString& runID, const QString& suggestionID, const PurchaseTerms& terms,
                                  qint64 approvedAtMs)
{
    ExecutorOrderRecord r;
    r.runID = runID;
    r.suggestionID = suggestionID;
    r.terms = terms;
    r.approvedAtMs = approvedAtMs;
    return r;
}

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
    r.readOr(QStringLiteral("end_reasons"), record.endReasons);
    r.read(QStringLiteral("unknown_since_ms"), record.unknownSinceMs);
    r.readOr(QStringLiteral("unknown_asks"), record.unknownAsks);
    r.readOr(QStringLiteral("link_released"), record.linkReleased);
    r.readOr(QStringLiteral("link_gone"), record.linkGone);
    r.read(QStringLiteral("ended_at_ms"), record.endedAtMs);
    // Read into an optional to tell a missing field from a stored false; only a missing one takes
    // its value from the notified mark.
    std::optional<bool> reported;
    r.read(QStringLiteral("reported"), reported);
    // Any other state reads as still running, which only asks the server again.
    record.state = state == kLedgerPlaced ? State::placed : state == kLedgerEnded ? State::ended : State::running;
    // Written before the servers were told apart from the user: a notification told them both.
    record.reported = reported.value_or(record.notified);
    // Earlier versions kept the approved limit as the total of a run still going: it is no charge.
    if (record.state == State::running) {
        record.total.clear();
        record.currency.clear();
    }
    return r.finish(std::move(record));
}

QJsonObject ExecutorOrderRecord::encode() const
{
    QJsonObject o{{QStringLiteral("run_id"), runID},
                  {QStringLiteral("suggestion_id"), suggestionID},
                  {QStringLiteral("terms"), terms.encode()},
                  {QStringLiteral("approved_at_ms"), approvedAtMs},
                  {QStringLiteral("state"), stateText(state)},
                  {QStringLiteral("total"), total},
                  {QStringLiteral("currency"), currency},
                  {QStringLiteral("notified"), notified},
                  {QStringLiteral("seen"), seen},
                  {QStringLiteral("reported"), reported},
                  {QStringLiteral("awaiting_link"), awaitingLink}};
    // From here on a field is written only when it has something to say, so decode() has to accept
    // that any of these keys is missing.
    if (linkReleased)
        o.insert(QStringLiteral("link_released"), true);
    if (linkGone)
        o.insert(QStringLiteral("link_gone"), true);
    if (endedAtMs)
        o.insert(QStringLiteral("ended_at_ms"), *endedAtMs);
    if (orderID)
        o.insert(QStringLiteral("order_id"), *orderID);
    if (placedAtMs)
        o.insert(QStringLiteral("placed_at_ms"), *placedAtMs);
    if (!endReasons.isEmpty())
        o.insert(QStringLiteral("end_reasons"), QJsonArray::fromStringList(endReasons));
    // The count has meaning only with the time it started from, so the two are saved together,
    // just as notKnown() sets them and known() clears them.
    if (unknownSinceMs) {
        o.insert(QStringLiteral("unknown_since_ms"), *unknownSinceMs);
        o.insert(QStringLiteral("unknown_asks"), unknownAsks);
    }
    return o;
}

// The window excludes its last moment: exactly kLateOrderWindowMs after the end, no late order is
// expected any more. From then on store() counts the record towards its limit and may drop it.
bool ExecutorOrderRecord::lateOrderMayShow(qint64 nowMs) const
{
    // One kept by an earlier version, which did not say when it ended, counts from its approval.
    return endedUnknown(*this) && nowMs < endedAtMs.value_or(approvedAtMs) + kLateOrderWindowMs;
}

// Takes a function rather than a store, so each access uses the store in force at that moment.
// Without a clock, the system time in milliseconds since the epoch is used.
ExecutorOrderLedger::ExecutorOrderLedger(std::function<std::shared_ptr<Defaults>()> defaults, QObject* parent,
                                         std::function<qint64()> nowMs)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_nowMs(nowMs ? std::move(nowMs) : std::function<qint64()>([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
}

ExecutorOrderLedger& ExecutorOrderLedger::shared()
{
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static ExecutorOrderLedger* const ledger = new ExecutorOrderLedger([] { return purchasesStore(); });
    return *ledger;
}

std::shared_ptr<Defaults> ExecutorOrderLedger::purchasesStore()
{
    // Settings without a file have no folder to put a second file in, so they hold the purchases
    // themselves.
    const std::shared_ptr<Defaults> settings = Defaults::standard();
    if (settings->filePath().isEmpty())
        return settings;
    // Opened again for another settings store (tests install their own).
    static std::weak_ptr<Defaults> openedFor;
    // The store is reused only while the same settings object is in force. The weak pointer
    // doesn't keep old settings alive, and once they are gone it can't match a new object that
    // happens to get the same address.
    static std::shared_ptr<Defaults> store;
    if (store && openedFor.lock() == settings)
        return store;
    openedFor = settings;
    store = Defaults::file(QFileInfo(settings->filePath()).absolutePath() + u'/' + QLatin1String(kFileName));
    const QString prefix = QLatin1String(kDefaultsPrefix);
    bool moved = false;
    for (const QString& key : settings->keys()) {
        if (!key.startsWith(prefix))
            continue;
        // A key already in the purchases file wins over the copy in the settings. It still counts
        // as moved, so the leftover copy is removed below, and a move that was interrupted can
        // simply run again.
        if (!store->contains(key))
            store->set(key, settings->value(key));
        moved = true;
    }
    // Taken out of the settings only once they are safe in their own file.
    if (moved && store->synchronize()) {
        for (const QString& key : settings->keys()) {
            if (key.startsWith(prefix))
                settings->remove(key);
        }
    }
    return store;
}

QString ExecutorOrderLedger::key(const QString& userID) const
{
    return QString::fromLatin1(kDefaultsPrefix) + userID;
}

QList<ExecutorOrderRecord> ExecutorOrderLedger::records(const QString& userID) const
{
    QList<ExecutorOrderRecord> out;
    // Without an account the key would be the bare prefix, so nothing is looked up.
    if (userID.isEmpty())
        return out;
    // A record that does not read is skipped; the others still count.
    for (const QJsonValue& value : m_defaults()->value(key(userID)).toArray()) {
        // A record without a run ID is skipped as well, since changes find their record by it. The
        // next store() writes back only what was read here.
        if (auto record = ExecutorOrderRecord::decode(value); record && !record->runID.isEmpty())
            out.append(*record);
    }
    return out;
}

// Returns a copy: altering it changes nothing in the ledger, which takes update().
std::optional<ExecutorOrderRecord> ExecutorOrderLedger::record(const QString& userID, const QString& runID) const
{
    for (const ExecutorOrderRecord& r : records(userID)) {
        if (r.runID == runID)
            return r;
    }
    return std::nullopt;
}

// Looks at records in every state, ended ones too. With equal approval times the record further
// down the list wins, and the stable sort in store() keeps such records in the order they were
// appended. An empty suggestion ID matches nothing, even if a record has an empty one.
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

// Like latestFor(), but passes over ends. If a card was ordered at time 100 and a second try ended
// at 200, latestFor() gives the try and this gives the order.
std::optional<ExecutorOrderRecord> ExecutorOrderLedger::latestOrderFor(const QString& userID,
                                                                       const QString& suggestionID) const
{
    std::optional<ExecutorOrderRecord> latest;
    for (const ExecutorOrderRecord& r : records(userID)) {
        if (r.suggestionID == suggestionID && !suggestionID.isEmpty() && r.state != ExecutorOrderRecord::State::ended
            && (!latest || r.approvedAtMs >= latest->approvedAtMs))
            latest = r;
    }
    return latest;
}

void ExecutorOrderLedger::store(const QString& userID, QList<ExecutorOrderRecord> records)
{
    // Newest first; runs still going, and ends an order may still change, are always kept, the others up to the limit.
    std::ranges::stable_sort(records, std::ranges::greater(), &ExecutorOrderRecord::approvedAtMs);
    const qint64 now = m_nowMs();
    qsizetype kept = 0;
    // The count rises only for records that may be dropped, and relies on the walk going from
    // newest to oldest. With a limit of 2, finished records from 50, 40 and 30 and a running one
    // from 10, only the one from 30 goes.
    records.removeIf(
        [&](const ExecutorOrderRecord& r) { return finished(r) && !r.lateOrderMayShow(now) && ++kept > kPlacedKept; });
    std::shared_ptr<Defaults> defaults = m_defaults();
    // An account with no records left loses its key instead of keeping an empty array.
    if (records.isEmpty()) {
        defaults->remove(key(userID));
    } else {
        QJsonArray array;
        for (const ExecutorOrderRecord& r : records)
            array.append(r.encode());
        defaults->set(key(userID), array);
    }
    // Comes after the new list is set, so a listener that reads the ledger at once sees it.
    // Nothing is forced to disk here; approved() does that itself.
    emit changed();
}

// Succeeds only when the record has been written out; the error carries the reason to show and
// means that the purchase does not go out.
std::expected<void, ExecutorOrderLedger::NotKept> ExecutorOrderLedger::approved(
    const QString& userID, const QString& runID, const QString& suggestionID, const PurchaseTerms& terms, qint64 nowMs)
{
    // Without an account or a run there is nothing to keep, and that isn't treated as a failure.
    if (userID.isEmpty() || runID.isEmpty())
        return {};
    const std::optional<ExecutorOrderRecord> before = record(userID, runID);
    // An end without an order is over for this run: an approval of it now goes out anew.
    const bool added = !before || before->state == ExecutorOrderRecord::State::ended;
    // A second approval of a run that is going or already placed leaves its record alone, but
    // still has to be written out below.
    if (added) {
        QList<ExecutorOrderRecord> all = records(userID);
        // The old end is removed first, as update() changes only the first record it finds for a
        // run ID.
        all.removeIf([&](const ExecutorOrderRecord& r) { return r.runID == runID; });
        all.append(runningRecord(runID, suggestionID, terms, nowMs));
        all.last().awaitingLink = true;
        store(userID, std::move(all));
    }
    std::shared_ptr<Defaults> defaults = m_defaults();
    // Setting the value is not enough: the purchase may go out only once this write has succeeded,
    // so that a restart still finds the run.
    if (defaults->synchronize())
        return {};
    const std::optional<FileError> error = defaults->unsavedBecause();
    NotKept notKept{error && !defaults->filePath().isEmpty()
                        ? Paths::whyFileNotWritten(error->code, defaults->filePath())
                        : QStringLiteral("Nembry couldn't write its settings.")};
    // Nothing of a purchase that does not go out stays to be shown or followed; an end it replaced stays.
    if (before)
        update(userID, runID, [&](ExecutorOrderRecord& r) {
            // Puts the whole earlier record back, with its end reasons and marks, over the running
            // one added above.
            r = *before;
            return true;
        });
    else if (added)
        drop(userID, runID);
    return std::unexpected(std::move(notKept));
}

// The change works on a decoded copy. When it returns false nothing is saved and changed() isn't
// emitted, so edits made before that are lost. The result is false both for a run that isn't kept
// and for a change that declined.
bool ExecutorOrderLedger::update(const QString& userID, const QString& runID,
                                 const std::function<bool(ExecutorOrderRecord&)>& change)
{
    QList<ExecutorOrderRecord> all = records(userID);
    const auto found = std::ranges::find(all, runID, &ExecutorOrderRecord::runID);
    if (found == all.end() || !change(*found))
        return false;
    store(userID, std::move(all));
    return true;
}

void ExecutorOrderLedger::withdrawn(const QString& userID, const QString& runID)
{
    const std::optional<ExecutorOrderRecord> kept = record(userID, runID);
    // Removes the record only while the run still waits for Link and no unknown answer stands
    // against it. A run that has moved on in any way stays in the ledger and can still be
    // followed.
    if (kept && kept->state == ExecutorOrderRecord::State::running && kept->awaitingLink && !kept->unknownSinceMs)
        drop(userID, runID);
}

// Returns true only when this call turned the run into an order. Filling in an amount that a later
// answer names saves the record but returns false, which is why the result of update() isn't
// passed on. A run that ended with the unknown code alone can still turn; one that ended for
// another reason can't.
bool ExecutorOrderLedger::placed(const QString& userID, const QString& runID,
                                 const CommerceRunStatusResponse::ExecutorOrder& order, qint64 nowMs)
{
    bool turned = false;
    update(userID, runID, [&](ExecutorOrderRecord& r) {
        if (r.state == ExecutorOrderRecord::State::placed) {
            // Its amount, when a later answer names it: the end itself was told already.
            if (!r.total.isEmpty() || !hasAmount(order))
                return false;
            r.total = *order.total;
            r.currency = *order.currency;
            return true;
        }
        // Any other end is final: a late status of the agent does not make it an order.
        if (finished(r) && !endedUnknown(r))
            return false;
        // An order for a run told as ended is still to be told.
        r.notified = false;
        // With both marks cleared, told() and markSeen() can take effect again for the order. The
        // reported mark stays, so settled() isn't emitted a second time.
        r.seen = false;
        placeOrder(r, order, nowMs);
        turned = true;
        return true;
    });
    return turned;
}

void ExecutorOrderLedger::setAwaitingLink(const QString& userID, const QString& runID, bool awaiting)
{
    update(userID, runID, [&](ExecutorOrderRecord& r) {
        // Repeating the current answer writes nothing and emits nothing. Otherwise the released
        // and gone marks are cleared along with the change, so neither stands beside a wait.
        if (finished(r) || (r.awaitingLink == awaiting && !r.linkReleased && !r.linkGone))
            return false;
        r.awaitingLink = awaiting;
        r.linkReleased = false;
        r.linkGone = false;
        return true;
    });
}

void ExecutorOrderLedger::setLinkReleased(const QString& userID, const QString& runID)
{
    update(userID, runID, [&](ExecutorOrderRecord& r) {
        // Only a run that is waiting can be released. Once Link has let go in one way, the other
        // mark can't be added until setAwaitingLink() starts a new wait.
        if (finished(r) || !r.awaitingLink)
            return false;
        r.awaitingLink = false;
        r.linkReleased = true;
        return true;
    });
}

void ExecutorOrderLedger::setLinkGone(const QString& userID, const QString& runID)
{
    update(userID, runID, [&](ExecutorOrderRecord& r) {
        // The same condition as in setLinkReleased(), which keeps the two marks from being set
        // together.
        if (finished(r) || !r.awaitingLink)
            return false;
        r.awaitingLink = false;
        r.linkGone = true;
        return true;
    });
}

// Adds a run the ledger doesn't hold yet, with the approval time it is given. An existing record
// wins in any state, even an ended one. Unlike approved(), it neither marks a wait for Link nor
// checks that the record reached the disk.
bool ExecutorOrderLedger::adopt(const QString& userID, const QString& runID, const QString& suggestionID,
                                const PurchaseTerms& terms, qint64 approvedAtMs)
{
    if (userID.isEmpty() || runID.isEmpty() || record(userID, runID))
        return false;
    QList<ExecutorOrderRecord> all = records(userID);
    all.append(runningRecord(runID, suggestionID, terms, approvedAtMs));
    store(userID, std::move(all));
    return true;
}

std::optional<ExecutorOrderRecord> ExecutorOrderLedger::notKnown(const QString& userID, const QString& runID,
                                                                 qint64 nowMs)
{
    update(userID, runID, [&](ExecutorOrderRecord& r) {
        if (finished(r))
            return false;
        // The first time is kept while the count goes on rising: calls at 1000 and 4000 leave 1000
        // and a count of 2.
        if (!r.unknownSinceMs)
            r.unknownSinceMs = nowMs;
        ++r.unknownAsks;
        return true;
    });
    // Read again after the change, so the caller gets the current time and count to judge by. It
    // is none for a run that isn't kept, and a finished record comes back unchanged.
    return record(userID, runID);
}

void ExecutorOrderLedger::known(const QString& userID, const QString& runID)
{
    update(userID, runID, [](ExecutorOrderRecord& r) {
        // With nothing to reset, the record isn't saved again and listeners aren't woken.
        if (!r.unknownSinceMs && r.unknownAsks == 0)
            return false;
        r.unknownSinceMs.reset();
        r.unknownAsks = 0;
        return true;
    });
}

bool ExecutorOrderLedger::notPlaced(const QString& userID, const QString& runID, const QStringList& reasons,
                                    qint64 nowMs)
{
    return update(userID, runID, [&](ExecutorOrderRecord& r) {
        // The first outcome stands: an order never becomes an end, and a later end doesn't replace
        // the reasons of an earlier one.
        if (finished(r))
            return false;
        r.state = ExecutorOrderRecord::State::ended;
        // Only the wait is cleared. The released and gone marks stay, so the ended record still
        // shows how Link let the spend go.
        r.awaitingLink = false;
        r.endReasons = reasons;
        // Starts the window of lateOrderMayShow() when the unknown code is the only reason.
        r.endedAtMs = nowMs;
        return true;
    });
}

bool ExecutorOrderLedger::untold(const QString& userID, const QString& runID) const
{
    const std::optional<ExecutorOrderRecord> found = record(userID, runID);
    // A run without a record counts as untold, so a missing record doesn't keep its outcome from
    // being told.
    return !found || !found->told();
}

// The caller names the state it told the user about. If an ended run has become an order in the
// meantime, the states differ and the order stays untold. The exchange sets the mark and returns
// the old value, so a second call changes nothing.
void ExecutorOrderLedger::told(const QString& userID, const QString& runID, ExecutorOrderRecord::State state)
{
    tell(userID, runID,
         [state](ExecutorOrderRecord& r) { return r.state == state && !std::exchange(r.notified, true); });
}

void ExecutorOrderLedger::markSeen(const QString& userID, const QString& runID)
{
    // A run still going has no outcome to see, so looking at it early doesn't use up the mark.
    tell(userID, runID, [](ExecutorOrderRecord& r) { return finished(r) && !std::exchange(r.seen, true); });
}

void ExecutorOrderLedger::tell(const QString& userID, const QString& runID,
                               const std::function<bool(ExecutorOrderRecord&)>& mark)
{
    bool first = false;
    update(userID, runID, [&](ExecutorOrderRecord& r) {
        if (!mark(r))
            return false;
        // Saved in the same write as the mark. The signal waits until update() has returned, so a
        // listener that reads the record finds both. If an end is told and the run later turns
        // into an order, this is already true and telling the order emits nothing.
        first = !std::exchange(r.reported, true);
        return true;
    });
    // An order found after its run was told as ended was reported then: the servers hear of each run once.
    if (first)
        emit settled(userID, runID);
}

bool ExecutorOrderLedger::drop(const QString& userID, const QString& runID)
{
    QList<ExecutorOrderRecord> all = records(userID);
    // When no record matched, the list isn't saved and changed() isn't emitted.
    if (all.removeIf([&](const ExecutorOrderRecord& r) { return r.runID == runID; }) == 0)
        return false;
    store(userID, std::move(all));
    return true;
}

void ExecutorOrderLedger::forget(const QString& userID)
{
    // Removes the key directly without going through store(), so changed() has to be emitted here.
    forget(userID, *m_defaults());
    emit changed();
}

// Works on the store it is given and emits nothing, leaving that to the caller. An empty user ID
// is ignored, as it would name the bare prefix.
void ExecutorOrderLedger::forget(const QString& userID, Defaults& defaults)
{
    if (!userID.isEmpty())
        defaults.remove(QString::fromLatin1(kDefaultsPrefix) + userID);
}

} // namespace orvane
