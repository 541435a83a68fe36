// The stand-in's own end of a Link spend: the stand-in agent calls it when the user "approves" the spend, and the
// run's next confirm places the order. The real cloud learns of the approval from Link itself.
#include "EngineService.h"
#include "routes/Routes.h"

namespace orvane::engine {

namespace {

EngineReply approveSpend(EngineService& service, const RouteCall& call)
{
    const QString& user = call.caller->userId;
    const QString runId = call.params.value(QStringLiteral("id"));
    const QString kind = QStringLiteral("run");
    auto found = service.store().commerceRecord(user, kind, runId);
    if (!found)
        return storageFailure(found.error());
    if (!*found)
        return errorReply(404, QStringLiteral("not_found"), QStringLiteral("No run %1.").arg(runId));
    QJsonObject run = **found;
    run.insert(QStringLiteral("link_spend_approved"), true);
    if (auto stored = service.store().putCommerceRecord(user, kind, runId, run); !stored)
        return storageFailure(stored.error());
    return jsonReply({{QStringLiteral("approved"), true}});
}

} // namespace

void registerLinkSpendRoutes(EngineService& service)
{
    service.routes().add({"POST", QStringLiteral("/api/v1/commerce/runs/{id}/link-spend/approve"), Access::Bearer,
                          BodyKind::Ignored,
                          [&service](const RouteCall& call) { return approveSpend(service, call); }});
}

} // namespace orvane::engine
