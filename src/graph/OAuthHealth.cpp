/*
 * Decodes and encodes the health reply through one shared field table, so both directions use the
 * same "sources" key.
 */
#include "graph/OAuthHealth.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kOAuthHealthFields = json::fields<OAuthHealth>(json::required("sources", &OAuthHealth::sources));

} // namespace

json::Decoded<OAuthHealth> OAuthHealth::decode(const QJsonValue& value)
{
    return kOAuthHealthFields.decode(value);
}

QJsonObject OAuthHealth::encode() const
{
    return kOAuthHealthFields.encode(*this);
}

} // namespace orvane
