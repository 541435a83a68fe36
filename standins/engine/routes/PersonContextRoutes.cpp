// What the service knows about one of the account's people: open loops, facts, expertise, recommendations and
// purchases.
#include "EngineService.h"
#include "routes/Routes.h"

namespace orvane::engine {

namespace {

EngineReply personContext(EngineService& service, const RouteCall& call)
{
    const QString person = call.request.query.queryItemValue(QStringLiteral("person_id"), QUrl::FullyDecoded);
    if (person.isEmpty())
        return errorReply(422, QStringLiteral("validation_error"), QStringLiteral("person_id is required."));
    auto known = service.store().hasPerson(call.caller->userId, person);
    if (!known)
        return storageFailure(known.error());
    // Another account's person is not found, as an unknown one is.
    if (!*known)
        return errorReply(404, QStringLiteral("not_found"), QStringLiteral("No person with that id."));
    auto context = service.store().personContext(call.caller->userId, person);
    if (!context)
        return storageFailure(context.error());
    return jsonReply(context->value_or(QJsonObject{{QStringLiteral("person_id"), person}}));
}

} // namespace

void registerPersonContextRoutes(EngineService& service)
{
    // The app sends the "/persons" family under "/api/v1".
    service.routes().add({"GET", QStringLiteral("/api/v1/persons/context"), Access::Bearer, BodyKind::Ignored,
                          [&service](const RouteCall& call) { return personContext(service, call); }});
}

} // namespace orvane::engine
