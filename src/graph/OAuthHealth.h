#pragma once

#include "foundation/json/Json.h"
#include "graph/SourceHealth.h"

#include <QJsonObject>
#include <QList>

namespace orvane {

// The reply of GET /oauth/health: one health record per ingestion source, in the service's order.
struct OAuthHealth {
    QList<SourceHealth> sources;

    bool operator==(const OAuthHealth&) const = default;

    static json::Decoded<OAuthHealth> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
