/*
 * Reads and writes the user's purchase sharing settings, with the list of sectors that can be
 * excluded, as JSON. Both directions of each type use the same table of keys and members.
 */
#include "commerce/CommerceSharingSettings.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kCommerceSharingSectorInfoFields = json::fields<CommerceSharingSectorInfo>(
    json::required("key", &CommerceSharingSectorInfo::key), json::required("label", &CommerceSharingSectorInfo::label),
    json::required("sensitive", &CommerceSharingSectorInfo::sensitive));

// All three keys must be there, the lists even when empty. The excluded keys are not compared with
// the available sectors here, so a key without a matching sector is kept as it is.
const auto kCommerceSharingSettingsFields = json::fields<CommerceSharingSettings>(
    json::required("opted_in", &CommerceSharingSettings::optedIn),
    json::required("excluded_sectors", &CommerceSharingSettings::excludedSectors),
    json::required("available_sectors", &CommerceSharingSettings::availableSectors));

} // namespace

json::Decoded<CommerceSharingSectorInfo> CommerceSharingSectorInfo::decode(const QJsonValue& value)
{
    return kCommerceSharingSectorInfoFields.decode(value);
}

QJsonObject CommerceSharingSectorInfo::encode() const
{
    return kCommerceSharingSectorInfoFields.encode(*this);
}

json::Decoded<CommerceSharingSettings> CommerceSharingSettings::decode(const QJsonValue& value)
{
    return kCommerceSharingSettingsFields.decode(value);
}

QJsonObject CommerceSharingSettings::encode() const
{
    return kCommerceSharingSettingsFields.encode(*this);
}

} // namespace orvane
