// The stand-in's own end of a Link spend: the stand-in agent asks Link (here, the engine) for the spend, Link asks its
// user on the spend's page, and the agent reads the answer. An approved spend lets the run's next confirm place the
// order; the real cloud learns of the approval from Link itself.
#include "EngineService.h"
#include "routes/CommerceRuns.h"
#include "routes/LinkQuestions.h"
#include "routes/Routes.h"

namespace orvane::engine {

namespace {

const QString kSpendRunKind = QStringLiteral("run");

std::expected<QJsonObject, EngineReply> spendRun(EngineService& service, const RouteCall& call)
{
    const QString runId = call.params.value(QStringLiteral("id"));
    auto found = service.store().commerceRecord(call.caller->userId, kSpendRunKind, runId);
    if (!found)
        return std::unexpected(storageFailure(found.error()));
    if (!*found)
        return std::unexpected(errorReply(404, QStringLiteral("not_found"), QStringLiteral("No run %1.").arg(runId)));
    return **found;
}

// What the spend page shows: the product, the store and the spend the user approved in the app, tax and shipping
// included. A signed agent run approved a limit ("up to"); a store's checkout approved its exact total.
QJsonObject spendDetail(const QJsonObject& run)
{
    const QJsonObject candidate = run.value(QStringLiteral("candidate")).toObject();
    return {{QStringLiteral("product"), candidate.value(QStringLiteral("label")).toString()},
            {QStringLiteral("store"), run.value(QStringLiteral("merchant_name")).toString()},
            {QStringLiteral("amount"), commerce_runs::spendAmount(run)},
            {QStringLiteral("up_to"), !run.value(QStringLiteral("protocol_checkout")).toBool()},
            {QStringLiteral("currency"), QStringLiteral("USD")}};
}

EngineReply askForSpend(EngineService& service, const RouteCall& call)
{
    auto run = spendRun(service, call);
    if (!run)
        return run.error();
    const QString runId = run->value(QStringLiteral("id")).toString();
    // Approved once, the spend needs no second approval.
    if (run->value(QStringLiteral("link_spend_approved")).toBool())
        return jsonReply({{QStringLiteral("run_id"), runId}, {QStringLiteral("status"), QStringLiteral("approved")}});
    // A signed agent run is asked once: a refused or lapsed spend ended it.
    if (run->value(QStringLiteral("stage")).toString() == commerce_runs::kApproving) {
        auto ended = commerce_runs::spendEndOf(service, call.caller->userId, *run);
        if (!ended)
            return ended.error();
        if (!ended->isEmpty())
            return jsonReply({{QStringLiteral("run_id"), runId},
                              {QStringLiteral("status"), *ended == QLatin1String("spend_request_denied")
                                                             ? QStringLiteral("refused")
                                                             : QStringLiteral("expired")}});
    }
    auto question = askLinkUser(service, call.caller->userId, LinkApprovalRow::Kind::spend, runId, spendDetail(*run));
    if (!question)
        return question.error();
    return jsonReply({{QStringLiteral("run_id"), runId},
                      {QStringLiteral("status"), QStringLiteral("waiting")},
                      {QStringLiteral("url"), linkPageOf(service, *question)},
                      {QStringLiteral("expires_in"), question->expiresAt - service.nowSeconds()}});
}

EngineReply spendAnswer(EngineService& service, const RouteCall& call)
{
    auto run = spendRun(service, call);
    if (!run)
        return run.error();
    const QString runId = run->value(QStringLiteral("id")).toString();
    auto question = service.store().latestLinkApproval(call.caller->userId, LinkApprovalRow::Kind::spend, runId);
    if (!question)
        return storageFailure(question.error());
    if (!*question)
        return errorReply(404, QStringLiteral("not_found"), QStringLiteral("Link was not asked about this spend."));
    return jsonReply({{QStringLiteral("run_id"), runId},
                      {QStringLiteral("status"), linkAnswerOf(**question, service.nowSeconds())}});
}

} // namespace

void registerLinkSpendRoutes(EngineService& service)
{
    const QString path = QStringLiteral("/api/v1/commerce/runs/{id}/link-spend");
    service.routes().add({"POST", path, Access::Bearer, BodyKind::Ignored,
                          [&service](const RouteCall& call) { return askForSpend(service, call); }});
    service.routes().add({"GET", path, Access::Bearer, BodyKind::Ignored,
                          [&service](const RouteCall& call) { return spendAnswer(service, call); }});
}

} // namespace orvane::engine
