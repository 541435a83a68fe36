/*
 * Converts the SMS consent state from and to JSON through one shared field table.
 */
#include "engine/TextConsentStatus.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// The five flags must all be present, so a reply that lacks one fails instead of passing as false.
// Only phone, line and provider may be missing.
const auto kTextConsentStatusFields = json::fields<TextConsentStatus>(
    json::required("offered", &TextConsentStatus::offered), json::required("consented", &TextConsentStatus::consented),
    json::optional("phone", &TextConsentStatus::phone), json::required("texted_line", &TextConsentStatus::texted_line),
    json::required("opted_out", &TextConsentStatus::opted_out), json::optional("line", &TextConsentStatus::line),
    json::optional("provider", &TextConsentStatus::provider), json::required("active", &TextConsentStatus::active));

} // namespace

json::Decoded<TextConsentStatus> TextConsentStatus::decode(const QJsonValue& value)
{
    return kTextConsentStatusFields.decode(value);
}

QJsonObject TextConsentStatus::encode() const
{
    return kTextConsentStatusFields.encode(*this);
}

} // namespace orvane
