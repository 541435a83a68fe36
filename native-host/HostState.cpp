#include "HostState.h"

#include "HostKeychainAccess.h"

namespace orvane {

using json::ObjectReader;
using json::put;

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

json::Decoded<ShippingProfile> ShippingProfile::decode(const QJsonValue& v)
{
    ObjectReader r(v);
    ShippingProfile p;
    r.read(QStringLiteral("email"), p.email);
    r.read(QStringLiteral("first_name"), p.first_name);
    r.read(QStringLiteral("last_name"), p.last_name);
    r.read(QStringLiteral("address1"), p.address1);
    r.read(QStringLiteral("address2"), p.address2);
    r.read(QStringLiteral("city"), p.city);
    r.read(QStringLiteral("province"), p.province);
    r.read(QStringLiteral("country"), p.country);
    r.read(QStringLiteral("zip"), p.zip);
    return r.finish(std::move(p));
}

QJsonObject ShippingProfile::encode() const
{
    QJsonObject o;
    put(o, QStringLiteral("email"), email);
    put(o, QStringLiteral("first_name"), first_name);
    put(o, QStringLiteral("last_name"), last_name);
    put(o, QStringLiteral("address1"), address1);
    put(o, QStringLiteral("address2"), address2);
    put(o, QStringLiteral("city"), city);
    put(o, QStringLiteral("province"), province);
    put(o, QStringLiteral("country"), country);
    put(o, QStringLiteral("zip"), zip);
    return o;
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
    return PurchaseGate(*enrollment, std::move(ledger));
}

json::Decoded<HostState> HostState::decode(const QJsonValue& v)
{
    ObjectReader r(v);
    HostState s;
    r.read(QStringLiteral("user_id"), s.user_id);
    r.read(QStringLiteral("audience"), s.audience);
    r.read(QStringLiteral("agent_keychain_service"), s.agent_keychain_service);
    r.read(QStringLiteral("profile"), s.profile);
    r.read(QStringLiteral("enrollment"), s.enrollment);
    r.read(QStringLiteral("login_codes"), s.login_codes);
    return r.finish(std::move(s));
}

QJsonObject HostState::encode() const
{
    QJsonObject o;
    put(o, QStringLiteral("user_id"), user_id);
    put(o, QStringLiteral("audience"), audience);
    put(o, QStringLiteral("agent_keychain_service"), agent_keychain_service);
    put(o, QStringLiteral("profile"), profile);
    put(o, QStringLiteral("enrollment"), enrollment);
    put(o, QStringLiteral("login_codes"), login_codes);
    return o;
}

} // namespace orvane
