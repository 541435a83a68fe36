#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The server's view of the account's Link wallet, as GET /user/link_wallet/status reports it.
struct LinkWalletStatus {
    bool enabled = false;
    bool connected = false;
    std::optional<QString> device_id; // absent or null: none
    qint64 unconfirmed_grants = 0;
    bool requested_device_connected = false;

    bool operator==(const LinkWalletStatus&) const = default;

    static json::Decoded<LinkWalletStatus> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// The reply of POST /user/link_wallet/confirm_revocation.
struct LinkWalletConfirmResponse {
    bool confirmed = false;

    bool operator==(const LinkWalletConfirmResponse&) const = default;

    static json::Decoded<LinkWalletConfirmResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
