#pragma once

#include "HttpTypes.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace orvane::engine {

// Who may call a route: anyone, or only a caller with a valid access token.
enum class Access { Public, Bearer };

// What a route expects as its body: nothing (a body is ignored) or one JSON object.
enum class BodyKind { Ignored, JsonObject };

// The signed-in caller, from a verified access token.
struct Caller {
    QString userId;
    QString email;
    QString sessionId;
};

struct RouteCall {
    const EngineRequest& request;
    QHash<QString, QString> params; // path parameters, percent-decoded
    QJsonObject body;               // the parsed body of a BodyKind::JsonObject route
    std::optional<Caller> caller;   // set for Access::Bearer routes
};

using RouteHandler = std::function<EngineReply(const RouteCall&)>;

struct Route {
    QByteArray method; // "GET", "POST", …
    QString pattern;   // "/api/v1/persons/{id}": literal segments and {name} parameters
    Access access = Access::Bearer;
    BodyKind body = BodyKind::Ignored;
    RouteHandler handler;
    // The route answers a repeated Idempotency-Key itself (feedback says "duplicate"), not the replay store.
    bool ownsIdempotencyKeys = false;
};

// The one table of routes; every endpoint adds itself here.
class RouteTable {
public:
    void add(Route route);

    struct Match {
        const Route* route = nullptr;
        QHash<QString, QString> params;
        QList<QByteArray> allowedMethods; // filled when the path exists under other methods
    };
    Match match(const QByteArray& method, const QString& path) const;

    const std::vector<Route>& routes() const { return m_routes; }

private:
    std::vector<Route> m_routes;
};

} // namespace orvane::engine
