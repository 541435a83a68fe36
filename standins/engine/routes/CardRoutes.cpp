/*
 * Serves the account's suggestion cards: polling the open ones of a kind, closing one, and muting
 * a product. The three poll routes share one handler and differ in the kind bound to each at
 * registration. Dismissing a card and completing it through an interaction both end in the same
 * closing step, which tells a storage failure from a card that was not there. Nothing is kept
 * between calls here; the cards and mutes live in the service's store, under the caller's user id.
 */
#include "EngineService.h"
#include "routes/Routes.h"

#include <QJsonArray>

namespace orvane::engine {

namespace {

const QString kRack = QStringLiteral("rack");
const QString kAsk = QStringLiteral("ask");
const QString kRestock = QStringLiteral("restock");

EngineReply poll(EngineService& service, const RouteCall& call, const QString& kind)
{
    auto cards = service.store().openCards(call.caller->userId, kind);
    if (!cards)
        return storageFailure(cards.error());
    QJsonObject body{{QStringLiteral("cards"), *cards}};
    // The stand-in never makes cards while polling.
    if (kind == kRestock)
        body.insert(QStringLiteral("created"), 0);
    return jsonReply(body);
}

// The status goes into the reply but not to the store, which is told just the user, the card and
// the time. A dismissed and a completed card are therefore closed in the same way.
EngineReply closeCard(EngineService& service, const QString& userId, const QString& suggestionId, const QString& status)
{
    auto closed = service.store().closeCard(userId, suggestionId, service.nowSeconds());
    if (!closed)
        return storageFailure(closed.error());
    if (!*closed)
        return errorReply(404, QStringLiteral("not_found"), QStringLiteral("There is no such card."));
    return jsonReply({{QStringLiteral("status"), status}, {QStringLiteral("suggestion_id"), suggestionId}});
}

EngineReply dismiss(EngineService& service, const RouteCall& call)
{
    return closeCard(service, call.caller->userId, call.params.value(QStringLiteral("id")),
                     QStringLiteral("dismissed"));
}

EngineReply interaction(EngineService& service, const RouteCall& call)
{
    const QJsonValue id = call.body.value(QStringLiteral("suggestion_id"));
    const QJsonValue action = call.body.value(QStringLiteral("action"));
    // An empty suggestion_id is refused, but an action may be any text. One such as "opened" is
    // answered "recorded" without a call to the store, so that reply doesn't show that the card
    // exists.
    if (!id.isString() || id.toString().isEmpty() || !action.isString())
        return errorReply(400, QStringLiteral("invalid_request"),
                          QStringLiteral("suggestion_id and action are required."));
    // Only a completed card leaves; other interactions are taken and forgotten.
    if (action.toString() == QLatin1String("complete"))
        return closeCard(service, call.caller->userId, id.toString(), QStringLiteral("completed"));
    return jsonReply({{QStringLiteral("status"), QStringLiteral("recorded")}, {QStringLiteral("suggestion_id"), id}});
}

EngineReply mute(EngineService& service, const RouteCall& call)
{
    const QJsonValue key = call.body.value(QStringLiteral("product_key"));
    const QJsonValue name = call.body.value(QStringLiteral("product_name"));
    const QJsonValue muted = call.body.value(QStringLiteral("muted"));
    // product_name may be left out, and then reaches the store as an empty text; an explicit null
    // is neither a string nor undefined, so it is refused. muted has to be a real boolean: 1 or
    // "true" gets the 400.
    if (!key.isString() || key.toString().isEmpty() || !(name.isString() || name.isUndefined()) || !muted.isBool())
        return errorReply(400, QStringLiteral("invalid_request"),
                          QStringLiteral("product_key and muted are required; product_name must be a text."));
    auto r = service.store().setProductMuted(call.caller->userId, key.toString(), name.toString(), muted.toBool(),
                                             service.nowSeconds());
    if (!r)
        return storageFailure(r.error());
    return jsonReply({{QStringLiteral("product_key"), key}, {QStringLiteral("muted"), muted}});
}

} // namespace

void registerCardRoutes(EngineService& service)
{
    RouteTable& t = service.routes();
    // The app sends the "/commerce" and "/dismiss" families under "/api/v1" and "/interaction" as it is.
    const std::pair<QString, QString> polls[] = {{QStringLiteral("/api/v1/commerce/rack/poll"), kRack},
                                                 {QStringLiteral("/api/v1/commerce/asks/poll"), kAsk},
                                                 {QStringLiteral("/api/v1/commerce/restock/poll"), kRestock}};
    for (const auto& [path, kind] : polls) {
        // The kind is captured by value because the polls array is gone once registration returns,
        // while the handler runs later. The service is held by reference and must outlive the
        // route.
        t.add({"POST", path, Access::Bearer, BodyKind::JsonObject,
               [&service, kind](const RouteCall& call) { return poll(service, call, kind); }});
    }
    t.add({"POST", QStringLiteral("/api/v1/dismiss/{id}"), Access::Bearer, BodyKind::Ignored,
           [&service](const RouteCall& call) { return dismiss(service, call); }});
    t.add({"POST", QStringLiteral("/api/v1/commerce/restock/mute"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return mute(service, call); }});
    t.add({"POST", QStringLiteral("/interaction"), Access::Bearer, BodyKind::JsonObject,
           [&service](const RouteCall& call) { return interaction(service, call); }});
}

} // namespace orvane::engine
