/*
 * Reads and writes the shipping details as JSON through one table of nine required texts, which
 * also shapes the body sent to save them.
 */
#include "commerce/CommerceShippingProfile.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kCommerceShippingProfileFields = json::fields<CommerceShippingProfile>(
    json::required("email", &CommerceShippingProfile::email),
    json::required("first_name", &CommerceShippingProfile::firstName),
    json::required("last_name", &CommerceShippingProfile::lastName),
    json::required("address1", &CommerceShippingProfile::address1),
    json::required("address2", &CommerceShippingProfile::address2),
    json::required("city", &CommerceShippingProfile::city),
    json::required("province", &CommerceShippingProfile::province),
    json::required("country", &CommerceShippingProfile::country), json::required("zip", &CommerceShippingProfile::zip));

} // namespace

// The body is tied to `encode()`: a key renamed, added or made optional in the table changes what
// the server receives too, and the body must keep all nine members.
QJsonObject CommerceShippingProfile::requestBody() const
{
    // The stored form already writes every field.
    return encode();
}

json::Decoded<CommerceShippingProfile> CommerceShippingProfile::decode(const QJsonValue& value)
{
    return kCommerceShippingProfileFields.decode(value);
}

QJsonObject CommerceShippingProfile::encode() const
{
    return kCommerceShippingProfileFields.encode(*this);
}

} // namespace orvane
