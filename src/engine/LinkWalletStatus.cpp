/*
 * Converts the Link wallet status and the revocation reply between JSON and their structs, with
 * one field table per struct serving both decode and encode, so a key changed in a table changes
 * in both directions.
 */
#include "engine/LinkWalletStatus.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// Only device_id may be missing; the other four are required, so their defaults in the struct
// matter for objects built in code.
const auto kLinkWalletStatusFields = json::fields<LinkWalletStatus>(
    json::required("enabled", &LinkWalletStatus::enabled), json::required("connected", &LinkWalletStatus::connected),
    json::optional("device_id", &LinkWalletStatus::device_id),
    json::required("unconfirmed_grants", &LinkWalletStatus::unconfirmed_grants),
    json::required("requested_device_connected", &LinkWalletStatus::requested_device_connected));

const auto kLinkWalletConfirmResponseFields = json::fields<LinkWalletConfirmResponse>(
    json::required("confirmed", &LinkWalletConfirmResponse::confirmed));

} // namespace

json::Decoded<LinkWalletStatus> LinkWalletStatus::decode(const QJsonValue& value)
{
    return kLinkWalletStatusFields.decode(value);
}

QJsonObject LinkWalletStatus::encode() const
{
    return kLinkWalletStatusFields.encode(*this);
}

json::Decoded<LinkWalletConfirmResponse> LinkWalletConfirmResponse::decode(const QJsonValue& value)
{
    return kLinkWalletConfirmResponseFields.decode(value);
}

QJsonObject LinkWalletConfirmResponse::encode() const
{
    return kLinkWalletConfirmResponseFields.encode(*this);
}

} // namespace orvane
