// What the service thinks the signed-in user knows well.
#include "EngineService.h"
#include "routes/Routes.h"

#include <QJsonArray>

namespace orvane::engine {

namespace {

EngineReply userExpertise(EngineService& service, const RouteCall& call)
{
    auto stored = service.store().userExpertise(call.caller->userId);
    if (!stored)
        return storageFailure(stored.error());
    // An account nothing was worked out for yet: a ready reply with no items.
    return jsonReply(stored->value_or(
        QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")}, {QStringLiteral("items"), QJsonArray{}}}));
}

} // namespace

void registerExpertiseRoutes(EngineService& service)
{
    // The app sends the "/user" family under "/api/v1".
    service.routes().add({"GET", QStringLiteral("/api/v1/user/expertise"), Access::Bearer, BodyKind::Ignored,
                          [&service](const RouteCall& call) { return userExpertise(service, call); }});
}

} // namespace orvane::engine
