#pragma once

#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

namespace orvane {

// One checkout run as the server created it. `id` addresses every later call on the run.
struct CommerceRun {
    QString id;
    QString intentId;
    QString state; // see CommerceRunState
    QString safetyStatus;

    static json::Decoded<CommerceRun> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// Reply to starting a run.
struct CommerceRunResponse {
    CommerceRun run;

    static json::Decoded<CommerceRunResponse> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

} // namespace orvane
