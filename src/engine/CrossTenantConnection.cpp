/*
 * Maps the connection types to and from JSON and picks the name to show for a connection. Each
 * field table pairs JSON keys with members, and decode() and encode() go through the same table,
 * so the two directions use the same keys.
 */
#include "engine/CrossTenantConnection.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// Only the peer's id is declared required, as id() returns it directly; the other members are
// optionals.
const auto kConnectionFields = json::fields<CrossTenantConnection>(
    json::required("peer_user_id", &CrossTenantConnection::peer_user_id),
    json::optional("peer_display_name", &CrossTenantConnection::peer_display_name),
    json::optional("peer_identifier_anchor", &CrossTenantConnection::peer_identifier_anchor),
    json::optional("established_at", &CrossTenantConnection::established_at),
    json::optional("source_app_user", &CrossTenantConnection::source_app_user));

const auto kConnectionsResponseFields = json::fields<CrossTenantConnectionsResponse>(
    json::required("connections", &CrossTenantConnectionsResponse::connections));

} // namespace

// An empty text is passed over like an absent one: a name of "" with the anchor "ana" shows "ana".
QString CrossTenantConnection::displayName() const
{
    if (peer_display_name && !peer_display_name->isEmpty())
        return *peer_display_name;
    if (peer_identifier_anchor && !peer_identifier_anchor->isEmpty())
        return *peer_identifier_anchor;
    return QStringLiteral("Unknown");
}

json::Decoded<CrossTenantConnection> CrossTenantConnection::decode(const QJsonValue& value)
{
    return kConnectionFields.decode(value);
}

QJsonObject CrossTenantConnection::encode() const
{
    return kConnectionFields.encode(*this);
}

json::Decoded<CrossTenantConnectionsResponse> CrossTenantConnectionsResponse::decode(const QJsonValue& value)
{
    return kConnectionsResponseFields.decode(value);
}

QJsonObject CrossTenantConnectionsResponse::encode() const
{
    return kConnectionsResponseFields.encode(*this);
}

} // namespace orvane
