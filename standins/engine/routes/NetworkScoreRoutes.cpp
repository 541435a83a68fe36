#include "EngineService.h"
#include "routes/Routes.h"

namespace orvane::engine {

namespace {

// The stored reply of the caller's account; an account without one answers as a service without the
// feature does.
EngineReply networkScore(EngineService& service, const RouteCall& call)
{
    auto score = service.store().networkScore(call.caller->userId);
    if (!score)
        return storageFailure(score.error());
    if (!*score)
        return errorReply(404, QStringLiteral("not_found"), QStringLiteral("No network score for this account."));
    return jsonReply(**score);
}

} // namespace

void registerNetworkScoreRoutes(EngineService& service)
{
    // The app sends the "/relationships" family under "/api/v1".
    service.routes().add({"GET", QStringLiteral("/api/v1/relationships/network_score"), Access::Bearer,
                          BodyKind::Ignored,
                          [&service](const RouteCall& call) { return networkScore(service, call); }});
}

} // namespace orvane::engine
