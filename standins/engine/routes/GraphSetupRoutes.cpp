// The account's first graph set-up, as the canvas polls it.
#include "EngineService.h"
#include "routes/RouteBody.h"
#include "routes/Routes.h"

#include <QJsonArray>

namespace orvane::engine {

namespace {

// An account seeded without a set-up was set up long ago.
QJsonObject finishedSetup()
{
    return {{QStringLiteral("state"), QStringLiteral("ready")},
            {QStringLiteral("sources"), QJsonArray{}},
            {QStringLiteral("scoring"), QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")}}}};
}

EngineReply graphSetup(EngineService& service, const RouteCall& call)
{
    auto setup = service.store().readGraphSetup(call.caller->userId);
    if (!setup)
        return storageFailure(setup.error());
    return jsonReply(setup->value_or(finishedSetup()));
}

} // namespace

void registerGraphSetupRoutes(EngineService& service)
{
    // The app sends the "/user" family under "/api/v1".
    service.routes().add({"GET", QStringLiteral("/api/v1/user/graph_setup"), Access::Bearer, BodyKind::Ignored,
                          [&service](const RouteCall& call) { return graphSetup(service, call); }});
}

} // namespace orvane::engine
