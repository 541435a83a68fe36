/*
 * Converts the time-zone setting to and from JSON through one shared field table, so decoding and
 * encoding use the same keys.
 */
#include "foundation/time/UserTimezoneSettings.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// The key "auto" maps to automatic because auto is a C++ keyword.
const auto kUserTimezoneSettingsFields = json::fields<UserTimezoneSettings>(
    json::optional("timezone", &UserTimezoneSettings::timezone),
    json::required("auto", &UserTimezoneSettings::automatic),
    json::required("effective", &UserTimezoneSettings::effective));

} // namespace

json::Decoded<UserTimezoneSettings> UserTimezoneSettings::decode(const QJsonValue& value)
{
    return kUserTimezoneSettingsFields.decode(value);
}

QJsonObject UserTimezoneSettings::encode() const
{
    return kUserTimezoneSettingsFields.encode(*this);
}

} // namespace orvane
