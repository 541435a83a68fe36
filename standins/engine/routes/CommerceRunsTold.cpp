// Which computer approved each run, and whether it has told its user how the run ended: a computer that lost its own
// record of an approval (its files damaged, or an application killed at the wrong moment) asks here at start for
// the runs it still owes its user, and says once it told each.
#include "EngineService.h"
#include "routes/CommerceRuns.h"
#include "routes/Routes.h"

#include <QJsonArray>

namespace orvane::engine {

namespace {

const QString kApprovedDevice = QStringLiteral("approved_device_id");
const QString kApprovedAt = QStringLiteral("approved_at_ms");
const QString kApprovedTerms = QStringLiteral("approved_terms");
const QString kToldAt = QStringLiteral("told_at_ms");
// How far back a computer is reminded of runs it never told.
constexpr qint64 kUntoldWindowMs = 30LL * 24 * 60 * 60 * 1000;

// The account's runs approved from the computer whose purchase key is `device_id`, in the last thirty days, that the
// computer has not yet said it told its user about: what it needs to follow each to its end.
EngineReply untoldRuns(EngineService& service, const RouteCall& call)
{
    const QString device = call.body.value(QStringLiteral("device_id")).toString().toLower();
    if (device.isEmpty())
        return errorReply(422, QStringLiteral("device_id_required"), QStringLiteral("device_id_required"));
    auto runs = service.store().commerceRecords(call.caller->userId, commerce_runs::kRunRecord);
    if (!runs)
        return storageFailure(runs.error());
    const qint64 since = service.nowMilliseconds() - kUntoldWindowMs;
    QJsonArray out;
    for (const QJsonObject& run : *runs) {
        if (run.value(kApprovedDevice).toString() != device || run.contains(kToldAt)
            || run.value(kApprovedAt).toInteger() < since)
            continue;
        out.append(QJsonObject{{QStringLiteral("run_id"), run.value(QStringLiteral("id"))},
                               {QStringLiteral("suggestion_id"), run.value(QStringLiteral("suggestion_id"))},
                               {QStringLiteral("terms"), run.value(kApprovedTerms)},
                               {QStringLiteral("approved_at_ms"), run.value(kApprovedAt)}});
    }
    return jsonReply({{QStringLiteral("runs"), out}});
}

// The approving computer told its user how the run ended, or showed it: the run is not listed again.
EngineReply runTold(EngineService& service, const RouteCall& call)
{
    const QString user = call.caller->userId;
    const QString id = call.params.value(QStringLiteral("id"));
    auto found = service.store().commerceRecord(user, commerce_runs::kRunRecord, id);
    if (!found)
        return storageFailure(found.error());
    if (!*found)
        return errorReply(404, QStringLiteral("not_found"), QStringLiteral("No run %1.").arg(id));
    QJsonObject run = **found;
    if (!run.contains(kToldAt)) {
        run.insert(kToldAt, service.nowMilliseconds());
        if (auto stored = service.store().putCommerceRecord(user, commerce_runs::kRunRecord, id, run); !stored)
            return storageFailure(stored.error());
    }
    return jsonReply({{QStringLiteral("told"), true}});
}

} // namespace

void commerce_runs::noteApproval(QJsonObject& run, const QString& deviceID, const QString& grandTotal, qint64 nowMs)
{
    run.insert(kApprovedSpend, grandTotal);
    QJsonObject terms = signingTerms(run);
    terms.insert(QStringLiteral("confirmed_grand_total"), grandTotal);
    run.insert(kApprovedDevice, deviceID.toLower());
    run.insert(kApprovedAt, nowMs);
    run.insert(kApprovedTerms, terms);
}

void registerUntoldRunRoutes(EngineService& service)
{
    RouteTable& t = service.routes();
    const QString runs = QStringLiteral("/api/v1/commerce/runs");
    t.add({"POST", runs + QStringLiteral("/untold"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return untoldRuns(service, call); }});
    t.add({"POST", runs + QStringLiteral("/{id}/told"), Access::Bearer, BodyKind::Ignored,
           [&service](const RouteCall& call) { return runTold(service, call); }});
}

} // namespace orvane::engine
