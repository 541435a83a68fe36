#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// Posted on the default bus, with no user info, whenever the set of connections changed through this app.
inline constexpr const char* kCrossTenantConnectionsChangedNotification = "crossTenantConnectionsChanged";

// A connection between the signed-in user and another user of the service.
struct CrossTenantConnection {
    QString peer_user_id;
    std::optional<QString> peer_display_name;
    std::optional<QString> peer_identifier_anchor;
    std::optional<QString> established_at;
    std::optional<QString> source_app_user;

    bool operator==(const CrossTenantConnection&) const = default;

    // Connections are keyed by the other user's id.
    const QString& id() const { return peer_user_id; }
    // The name, else the anchor, else "Unknown"; texts as they are, so a name of blanks still counts.
    QString displayName() const;

    static json::Decoded<CrossTenantConnection> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// The reply of GET /cross_tenant/connections, in the server's order.
struct CrossTenantConnectionsResponse {
    QList<CrossTenantConnection> connections;

    static json::Decoded<CrossTenantConnectionsResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
