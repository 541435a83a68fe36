/*
 * Converts the saved source choice from and to JSON through one field table, so a key changed
 * there changes both what is read and what is written.
 */
#include "engine/SourceSettings.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kSourceSettingsFields = json::fields<SourceSettings>(json::required("recorded", &SourceSettings::recorded),
                                                                json::required("sources", &SourceSettings::sources));

} // namespace

json::Decoded<SourceSettings> SourceSettings::decode(const QJsonValue& value)
{
    return kSourceSettingsFields.decode(value);
}

QJsonObject SourceSettings::encode() const
{
    return kSourceSettingsFields.encode(*this);
}

} // namespace orvane
