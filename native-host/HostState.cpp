#include "HostState.h"

#include "HostKeychainAccess.h"
#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kShippingProfileFields = json::fields<ShippingProfile>(
    json::required("email", &ShippingProfile::email), json::required("first_name", &ShippingProfile::first_name),
    json::required("last_name", &ShippingProfile::last_name), json::required("address1", &ShippingProfile::address1),
    json::required("address2", &ShippingProfile::address2), json::required("city", &ShippingProfile::city),
    json::required("province", &ShippingProfile::province), json::required("country", &ShippingProfile::country),
    json::required("zip", &ShippingProfile::zip));

const auto kHostStateFields = json::fields<HostState>(
    json::required("user_id", &HostState::user_id), json::required("audience", &HostState::audience),
    json::required("agent_keychain_service", &HostState::agent_keychain_service),
    json::optional("profile", &HostState::profile), json::optional("enrollment", &HostState::enrollment),
    json::optional("login_codes", &HostState::login_codes));

} // namespace

std::optional<QString> ShippingProfile::value(const QString& field) const
{
    if (field == u"email")
        return email;
    if (field == u"full_name") {
        if (first_name.isEmpty())
            return last_name;
        if (last_name.isEmpty())
            return first_name;
        return first_name + u' ' + last_name;
    }
    if (field == u"given_name")
        return first_name;
    if (field == u"family_name")
        return last_name;
    if (field == u"address_line1")
        return address1;
    if (field == u"address_line2")
        return address2;
    if (field == u"city")
        return city;
    if (field == u"region")
        return province;
    if (field == u"postal_code")
        return zip;
    if (field == u"country")
        return country;
    return std::nullopt;
}

json::Decoded<ShippingProfile> ShippingProfile::decode(const QJsonValue& value)
{
    return kShippingProfileFields.decode(value);
}

QJsonObject ShippingProfile::encode() const
{
    return kShippingProfileFields.encode(*this);
}

HostState HostState::make(const QString& userID, const QString& audience, const QString& agentKeychainService,
                          std::optional<ShippingProfile> profile, std::optional<PurchaseKeyEnrollment> enrollment,
                          bool loginCodes)
{
    return {userID, audience, agentKeychainService, std::move(profile), std::move(enrollment), loginCodes};
}

HostState HostState::withLoginCodes(bool on) const
{
    HostState copy = *this;
    copy.login_codes = on;
    return copy;
}

std::expected<PurchaseGate, HostRefusal> HostState::purchaseGate(PressPermitLedger ledger) const
{
    if (!enrollment)
        return std::unexpected(HostRefusal::notEnrolled);
    const QString enrolledUser = enrollment->userID.toString(QUuid::WithoutBraces);
    const auto stateUser = lowerCaseUuid(user_id);
    if (!stateUser || *stateUser != enrolledUser)
        return std::unexpected(HostRefusal::notEnrolled);
    if (enrollment->audience != audience)
        return std::unexpected(HostRefusal::notEnrolled);
    // The host learns the configured cloud API only from the state the application wrote: a loopback
    // audience there means the application runs against a server on this computer.
    const LoopbackAudience loopback = mandate_format::isLoopbackOrigin(audience) ? LoopbackAudience::accepted
                                                                                 : LoopbackAudience::refused;
    return PurchaseGate(*enrollment, std::move(ledger), loopback);
}

json::Decoded<HostState> HostState::decode(const QJsonValue& value)
{
    return kHostStateFields.decode(value);
}

QJsonObject HostState::encode() const
{
    return kHostStateFields.encode(*this);
}

} // namespace orvane
