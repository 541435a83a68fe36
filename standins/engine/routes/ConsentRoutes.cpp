// The account's discovery consent, as the app delivers it once per account.
#include "EngineService.h"
#include "routes/RouteBody.h"
#include "routes/Routes.h"

namespace orvane::engine {

namespace {

EngineReply recordDiscoveryConsent(EngineService& service, const RouteCall& call)
{
    auto recorded = service.store().recordDiscoveryConsent(call.caller->userId, service.nowSeconds());
    if (!recorded)
        return storageFailure(recorded.error());
    return jsonReply(
        {{QStringLiteral("discovery_consent"), true}, {QStringLiteral("consented_at"), recorded->consentedAt}});
}

} // namespace

void registerConsentRoutes(EngineService& service)
{
    // The app sends the "/user" family under "/api/v1"; the request has no body.
    service.routes().add({"POST", QStringLiteral("/api/v1/user/discovery_consent"), Access::Bearer, BodyKind::Ignored,
                          [&service](const RouteCall& call) { return recordDiscoveryConsent(service, call); }});
}

} // namespace orvane::engine
