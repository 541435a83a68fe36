/*
 * Converts a pick's checkout route, and the alternative routes listed inside it, between JSON and
 * structs, with one field table per type serving both directions.
 */
#include "commerce/CommerceBuyerPickRoute.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kRouteOptionFields = json::fields<CommerceBuyerRouteOption>(
    json::optional("mechanism", &CommerceBuyerRouteOption::mechanism),
    json::optional("outcome", &CommerceBuyerRouteOption::outcome),
    json::optional("reason", &CommerceBuyerRouteOption::reason));

// No key is required, so a route may arrive without a mechanism, and code that compares it must
// cope with absence. The first three keys match those of an alternative, but an alternative holds
// no further alternatives, so the nesting ends after one level.
const auto kRouteFields = json::fields<CommerceBuyerPickRoute>(
    json::optional("mechanism", &CommerceBuyerPickRoute::mechanism),
    json::optional("outcome", &CommerceBuyerPickRoute::outcome),
    json::optional("reason", &CommerceBuyerPickRoute::reason),
    json::optional("alternatives", &CommerceBuyerPickRoute::alternatives));

} // namespace

json::Decoded<CommerceBuyerRouteOption> CommerceBuyerRouteOption::decode(const QJsonValue& value)
{
    return kRouteOptionFields.decode(value);
}

QJsonObject CommerceBuyerRouteOption::encode() const
{
    return kRouteOptionFields.encode(*this);
}

json::Decoded<CommerceBuyerPickRoute> CommerceBuyerPickRoute::decode(const QJsonValue& value)
{
    return kRouteFields.decode(value);
}

QJsonObject CommerceBuyerPickRoute::encode() const
{
    return kRouteFields.encode(*this);
}

} // namespace orvane
