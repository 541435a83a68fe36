#include "graph/OAuthHealth.h"

namespace orvane {

json::Decoded<OAuthHealth> OAuthHealth::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    OAuthHealth health;
    r.read("sources", health.sources);
    return r.finish(std::move(health));
}

QJsonObject OAuthHealth::encode() const
{
    QJsonObject o;
    json::put(o, "sources", sources);
    return o;
}

} // namespace orvane
