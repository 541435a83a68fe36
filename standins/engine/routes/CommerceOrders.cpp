// The shopping agent's side of a checkout run: it works each run through its steps on the engine's own clock, as the
// real agent does whether or not anybody watches, and places each confirmed run's order exactly once.
#include "EngineService.h"
#include "routes/CommerceRuns.h"
#include "routes/LinkQuestions.h"

#include "foundation/log/Log.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace orvane::engine::commerce_runs {

namespace {

// Runs are plain JSON records, and CommerceRunRoutes.cpp writes these same two keys as literals,
// so a changed spelling here would stop the agent from finding the stage or progress stored there.
const QString kStage = QStringLiteral("stage");
const QString kProgress = QStringLiteral("progress");

// The purchase as the store's receipt brings it: what was charged, tax included.
QJsonObject purchaseOf(const QJsonObject& run, const QJsonObject& order)
{
    const QJsonObject candidate = run.value(QStringLiteral("candidate")).toObject();
    // The id is built from the run's id, so the same run gives the same purchase id each time. The
    // order holds its total as text while a purchase holds a number; text that does not parse
    // becomes 0, and a run without a quantity counts as one item.
    return {
        {QStringLiteral("id"), QStringLiteral("purchase-") + run.value(QStringLiteral("id")).toString()},
        {QStringLiteral("product_name"), candidate.value(QStringLiteral("label"))},
        {QStringLiteral("merchant"), run.value(QStringLiteral("merchant_name"))},
        {QStringLiteral("price"), order.value(QStringLiteral("total")).toString().toDouble()},
        {QStringLiteral("currency"), order.value(QStringLiteral("currency"))},
        {QStringLiteral("quantity"), run.value(QStringLiteral("quantity")).toInteger(1)},
        {QStringLiteral("purchased_at_ms"), order.value(QStringLiteral("ordered_at_ms"))},
        {QStringLiteral("order_id"), order.value(QStringLiteral("order_id"))},
        {QStringLiteral("run_id"), run.value(QStringLiteral("id"))},
        {QStringLiteral("source"), QStringLiteral("nembry")},
    };
}

// The suggestion the run buys for, as the run's intent names it.
QString suggestionOf(EngineService& service, const QString& user, const QJsonObject& run)
{
    auto intent = service.store().commerceRecord(user, QStringLiteral("intent"),
                                                 run.value(QStringLiteral("intent_id")).toString());
    // A failed read and a missing intent both give an empty id. placeOrder then leaves out the
    // card's mark but still places the order.
    if (!intent || !*intent)
        return {};
    return (*intent)->value(QStringLiteral("intent")).toObject().value(QStringLiteral("suggestion_id")).toString();
}

// One more of the agent's steps; false when the run has none left to take.
bool takeStep(QJsonObject& run)
{
    // The stage is changed only in the caller's copy of the run, and saving it is the caller's
    // job. Working counts progress up to the number of progress kinds, and the step that reaches
    // it also moves the run to signing: with three kinds, progress 2 becomes 3 and the run waits
    // for its mandate.
    const QString stage = run.value(kStage).toString();
    const qint64 progress = run.value(kProgress).toInteger();
    if (stage == kWorking) {
        run.insert(kProgress, progress + 1);
        if (progress + 1 >= kProgressKinds.size())
            run.insert(kStage, kSigning);
        return true;
    }
    // A run signed before the agent did any work is queued with progress 0 and takes its steps
    // here. One that worked first arrives with its progress full, so it gets false at its first
    // due step, which advanceAgentRuns reads as time to order.
    if (stage == kQueued && progress < kProgressKinds.size()) {
        run.insert(kProgress, progress + 1);
        return true;
    }
    return false;
}

// What a confirm of a run the agent has taken answers, then and on every replay.
QJsonObject queuedReply(const QJsonObject& run)
{
    return {{QStringLiteral("run_id"), run.value(QStringLiteral("id"))},
            {QStringLiteral("state"), QStringLiteral("running")},
            {QStringLiteral("step_key"), QStringLiteral("executor_queued")},
            {QStringLiteral("message"), QStringLiteral("The shopping agent is placing your order.")},
            {QStringLiteral("requires_user"), false},
            {QStringLiteral("settled"), false},
            {QStringLiteral("blockers"), QJsonArray()},
            {QStringLiteral("safety_status"), QStringLiteral("executor_queued")}};
}

// True when the run records an approved spend and what the store charges is above it; an unreadable approval counts
// as none approved.
bool aboveApprovedSpend(const QJsonObject& run)
{
    const QJsonValue approved = run.value(kApprovedSpend);
    if (approved.isUndefined())
        return false;
    // Both amounts are compared in whole cents, so rounding in the doubles cannot tip the result.
    // An approved "50.00" lets a total of "50.00" through (5000 against 5000) and stops "50.01". A
    // total that cannot be read counts as above the limit too.
    const std::optional<qint64> limit = moneyCents(approved.toString());
    const std::optional<qint64> total = moneyCents(checkoutTotal(run));
    return !limit || !total || *total > *limit;
}

} // namespace

// The run's UUID starts with eight hex digits before its first dash, so 3f2a9c1e-... gives
// 3F2A9C1E. Being derived from the id, the number in a confirm's reply matches the one placeOrder
// stores.
QString orderNumber(const QJsonObject& run)
{
    return run.value(QStringLiteral("id")).toString().left(8).toUpper();
}

// placeOrder takes the order's total from the same field of the signing terms, so the amount
// checked against the approved spend is the amount recorded as charged.
QString checkoutTotal(const QJsonObject& run)
{
    return signingTerms(run).value(QStringLiteral("confirmed_grand_total")).toString();
}

// The approved spend comes first, and the store's total stands in when none is recorded or it is
// not text.
QString spendAmount(const QJsonObject& run)
{
    const QString approved = run.value(kApprovedSpend).toString();
    return approved.isEmpty() ? checkoutTotal(run) : approved;
}

// The reason must already be in the run, since it fills the step key, the blockers and the safety
// status alike.
QJsonObject blockedReply(const QJsonObject& run)
{
    const QString reason = run.value(kBlockedReason).toString();
    return {{QStringLiteral("run_id"), run.value(QStringLiteral("id"))},
            {QStringLiteral("state"), QStringLiteral("blocked")},
            {QStringLiteral("step_key"), reason},
            {QStringLiteral("message"), QString()},
            {QStringLiteral("requires_user"), true},
            {QStringLiteral("settled"), false},
            {QStringLiteral("blockers"), QJsonArray{reason}},
            {QStringLiteral("safety_status"), reason}};
}

// Changes only the object passed in; both callers store it afterwards. Stamping the current time
// makes the agent's first step fall one full step later, and the stored confirm_reply makes
// confirmRun answer later confirms by replay.
void queueApprovedRun(QJsonObject& run, qint64 nowMs)
{
    run.insert(kStage, kQueued);
    run.insert(kStageAt, nowMs);
    run.insert(QStringLiteral("confirm_reply"), queuedReply(run));
}

// An empty string means the spend has not ended: it is approved, not asked for yet or still open.
// A code means it ended without approval, and the error side carries only a storage failure.
std::expected<QString, EngineReply> spendEndOf(EngineService& service, const QString& user, const QJsonObject& run)
{
    // The run's own approval flag is read first, so an approved spend cannot later count as
    // expired.
    if (run.value(QStringLiteral("link_spend_approved")).toBool())
        return QString();
    auto question = service.store().latestLinkApproval(user, LinkApprovalRow::Kind::spend,
                                                       run.value(QStringLiteral("id")).toString());
    if (!question)
        return std::unexpected(storageFailure(question.error()));
    if (!*question)
        return QString();
    const QString answer = linkAnswerOf(**question, service.nowSeconds());
    if (answer == QLatin1String("refused"))
        return QStringLiteral("spend_request_denied");
    if (answer == QLatin1String("expired"))
        return QStringLiteral("spend_request_expired");
    return QString();
}

// No value means that nothing failed, not that an order exists: the run may have come back
// blocked, so a caller that reports the result must read its stage, as confirmProtocolRun does. On
// a storage failure the caller's run is left as it was.
std::optional<EngineReply> placeOrder(EngineService& service, const QString& user, QJsonObject& run)
{
    const QString runId = run.value(QStringLiteral("id")).toString();
    auto stored = service.store().commerceRecord(user, kOrderRecord, runId);
    if (!stored)
        return storageFailure(stored.error());
    // The order record is keyed by the run's id, so finding one means the order was placed before.
    // This comes ahead of the spend check, so a run with an order cannot turn blocked, and nothing
    // is written a second time.
    if (*stored) {
        run.insert(kStage, kPlaced);
        return std::nullopt;
    }
    const QJsonObject terms = signingTerms(run);
    const qint64 now = service.nowMilliseconds();
    if (aboveApprovedSpend(run)) {
        QJsonObject blocked = run;
        blocked.insert(kStage, kBlocked);
        blocked.insert(kBlockedReason, kOverApprovedSpend);
        blocked.insert(kStageAt, now);
        // Built from the copy that already holds the reason, and it replaces any success reply
        // confirmProtocolRun put in beforehand, so a repeated confirm hears of the block.
        blocked.insert(QStringLiteral("confirm_reply"), blockedReply(blocked));
        if (auto r = service.store().putCommerceRecord(user, kRunRecord, runId, blocked); !r)
            return storageFailure(r.error());
        run = blocked;
        systemLog(QStringLiteral("[Engine] run %1 not ordered: its total %2 is above the approved %3")
                      .arg(runId, checkoutTotal(run), run.value(kApprovedSpend).toString()));
        return std::nullopt;
    }
    const QString suggestion = suggestionOf(service, user, run);
    const QJsonObject order{
        {QStringLiteral("run_id"), runId},
        {QStringLiteral("order_id"), orderNumber(run)},
        {QStringLiteral("suggestion_id"), suggestion},
        {QStringLiteral("title"), terms.value(QStringLiteral("title"))},
        {QStringLiteral("total"), terms.value(QStringLiteral("confirmed_grand_total"))},
        {QStringLiteral("currency"), terms.value(QStringLiteral("currency"))},
        {QStringLiteral("ordered_at_ms"), now},
    };
    QJsonObject placed = run;
    placed.insert(kStage, kPlaced);
    placed.insert(QStringLiteral("placed_at_ms"), now);
    // The transaction's callback can return only true or false, so the store's error is carried
    // out through this variable.
    std::optional<StoreError> failure;
    EngineStore& store = service.store();
    // The run, the order, the purchase and the card's mark are written in one transaction. Written
    // separately, a failure between them could leave an order whose run is still queued, or a
    // placed run with no order.
    const bool ok = store.transaction([&] {
        const auto fail = [&](const StoreError& error) {
            failure = error;
            return false;
        };
        if (auto r = store.putCommerceRecord(user, kRunRecord, runId, placed); !r)
            return fail(r.error());
        if (auto r = store.putCommerceRecord(user, kOrderRecord, runId, order); !r)
            return fail(r.error());
        if (auto r = store.addPurchase(user, purchaseOf(run, order)); !r)
            return fail(r.error());
        // The card the run came from is bought: it says so wherever it is offered again.
        if (!suggestion.isEmpty()) {
            auto card = store.cardRecord(user, suggestion);
            if (!card)
                return fail(card.error());
            // A card that no longer exists does not stop the order; there is just nothing to mark.
            if (*card) {
                QJsonObject record = (*card)->record;
                QJsonObject mark = order;
                mark.remove(QStringLiteral("suggestion_id"));
                mark.remove(QStringLiteral("title"));
                record.insert(QStringLiteral("order"), mark);
                if (auto r = store.updateCardRecord(user, suggestion, record); !r)
                    return fail(r.error());
            }
        }
        return true;
    });
    // The fallback text covers a transaction that fails without any of the writes above having
    // reported an error.
    if (!ok)
        return storageFailure(failure.value_or(StoreError{QStringLiteral("the order's transaction failed")}));
    run = placed;
    systemLog(QStringLiteral("[Engine] order %1 placed for run %2").arg(orderNumber(run), runId));
    return std::nullopt;
}

// Runs on each engine tick for every account's runs. No request is waiting here, so failure
// replies are dropped; the stored run stays unchanged and is tried again on a later tick.
void advanceAgentRuns(EngineService& service)
{
    auto runs = service.store().commerceRecordsOfKind(kRunRecord);
    if (!runs) {
        storageFailure(runs.error());
        return;
    }
    const qint64 now = service.nowMilliseconds();
    const qint64 step = std::max<qint64>(0, service.config().agentStepMs);
    for (CommerceRecordRow& row : *runs) {
        QJsonObject run = row.record;
        const QString stage = run.value(kStage).toString();
        // A signed run waits for Link; once its spend is approved the agent starts on it.
        if (stage == kApproving && run.value(QStringLiteral("link_spend_approved")).toBool()) {
            queueApprovedRun(run, now);
            if (auto r = service.store().putCommerceRecord(row.userId, kRunRecord, row.key, run); !r)
                storageFailure(r.error());
            continue;
        }
        if (stage != kWorking && stage != kQueued)
            continue;
        // A run from before runs kept the time of their last step is due at once.
        qint64 at = run.value(kStageAt).toInteger(0);
        bool moved = false;
        bool order = false;
        // Catches up on all steps that fell due since the last tick. With a step of 1000 ms, a
        // last step at 5000 and the clock at 7500, two steps are taken and the time kept is 7000,
        // so the remaining 500 ms count towards the next. A step of 0 also ends, because takeStep
        // runs out of steps.
        while (now - at >= step) {
            at += step;
            if (takeStep(run)) {
                moved = true;
                continue;
            }
            // takeStep also returns false once a working run has reached signing; only a queued
            // run with no steps left is ready to order.
            order = run.value(kStage).toString() == kQueued;
            break;
        }
        // Steps taken in this same pass are not saved on their own: placeOrder writes them along
        // with the placed or blocked run.
        if (order) {
            run.insert(kStageAt, at);
            placeOrder(service, row.userId, run);
            continue;
        }
        // A tick on which no step fell due writes nothing.
        if (!moved)
            continue;
        run.insert(kStageAt, at);
        if (auto r = service.store().putCommerceRecord(row.userId, kRunRecord, row.key, run); !r)
            storageFailure(r.error());
    }
}

std::optional<qint64> moneyCents(const QString& money)
{
    bool ok = false;
    const double amount = money.toDouble(&ok);
    // Text such as "1,299.00" does not parse, while "inf" and "nan" do, hence the separate check
    // for a finite number.
    if (!ok || !std::isfinite(amount) || amount < 0)
        return std::nullopt;
    // Rounding matters because 19.99 * 100 comes out just under 1999 as a double, and cutting it
    // off would give 1998.
    return qRound64(amount * 100);
}

} // namespace orvane::engine::commerce_runs
