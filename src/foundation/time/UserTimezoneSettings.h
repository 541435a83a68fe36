#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// The account's time-zone setting as the cloud API sends it.
struct UserTimezoneSettings {
    std::optional<QString> timezone; // the zone the user chose, if any
    bool automatic = true;           // "auto": follow this computer's zone
    QString effective;               // the zone the server says is in force

    bool operator==(const UserTimezoneSettings&) const = default;

    static json::Decoded<UserTimezoneSettings> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
