// What the service believes about the signed-in account, and the simpler facts it learned before.
#include "EngineService.h"
#include "routes/Routes.h"

#include <QJsonArray>

namespace orvane::engine {

namespace {

// Keeps the store's order; an empty list gives an empty array, so the key is still sent.
QJsonArray arrayOf(const QList<QJsonObject>& records)
{
    QJsonArray out;
    for (const QJsonObject& record : records)
        out.append(record);
    return out;
}

// Until the account's beliefs are ready the reply says only that.
EngineReply beliefs(EngineService& service, const RouteCall& call)
{
    auto row = service.store().beliefs(call.caller->userId);
    if (!row)
        return storageFailure(row.error());
    // The outer layer of the result is a failed read, the inner one an account without a row. A
    // missing row and a row not yet ready get the same reply.
    if (!*row || !(*row)->ready)
        return jsonReply({{QStringLiteral("ready"), false}});
    QJsonObject reply{{QStringLiteral("ready"), true},
                      {QStringLiteral("headlines"), arrayOf((*row)->headlines)},
                      {QStringLiteral("beliefs"), arrayOf((*row)->beliefs)}};
    // The key is left out when the row has no time, rather than sent as null.
    if ((*row)->generatedAt)
        reply.insert(QStringLiteral("generated_at"), *(*row)->generatedAt);
    return jsonReply(reply);
}

EngineReply facts(EngineService& service, const RouteCall& call)
{
    // The match is exact and case-sensitive: "True", "1" or a missing item all give false.
    const bool includeStale = call.request.query.queryItemValue(QStringLiteral("include_stale"), QUrl::FullyDecoded)
                              == QLatin1String("true");
    auto facts = service.store().commerceFacts(call.caller->userId, includeStale);
    if (!facts)
        return storageFailure(facts.error());
    return jsonReply({{QStringLiteral("facts"), arrayOf(*facts)}});
}

} // namespace

// The handlers dereference call.caller without a check, so both routes need an access kind that
// supplies one. The lambdas hold service by reference, so it must outlive them.
void registerBeliefRoutes(EngineService& service)
{
    // The app sends the "/commerce" family under "/api/v1".
    service.routes().add({"GET", QStringLiteral("/api/v1/commerce/beliefs"), Access::Bearer, BodyKind::Ignored,
                          [&service](const RouteCall& call) { return beliefs(service, call); }});
    service.routes().add({"GET", QStringLiteral("/api/v1/commerce/facts"), Access::Bearer, BodyKind::Ignored,
                          [&service](const RouteCall& call) { return facts(service, call); }});
}

} // namespace orvane::engine
