#pragma once

// What the stand-in engine's demo seed holds for its first account, read straight from the seed file
// (for screens programs; header-only, link orvane_app).

#include "BuildPaths.h"
#include "graph/NetworkScoreResponse.h"

#include <QFile>
#include <QJsonDocument>

#include <optional>

namespace orvane {

// The seed file the stand-in engine loads for `./x run` and the end-to-end tests.
inline const QString kDemoSeedPath = buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json");
// The demo account's user id ("demo@nembry.test").
inline const QString kDemoUserId = QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8");

// The whole seed file; none when it cannot be read.
inline std::optional<QJsonDocument> demoSeedDocument()
{
    QFile file(kDemoSeedPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QJsonDocument::fromJson(file.readAll());
}

// The demo account's network score as the stand-in engine serves it.
inline std::optional<NetworkScoreResponse> demoSeedNetworkScore()
{
    const auto seed = demoSeedDocument();
    if (!seed)
        return std::nullopt;
    const auto score = NetworkScoreResponse::decode((*seed)["accounts"][0]["network_score"]);
    return score ? std::optional(*score) : std::nullopt;
}

} // namespace orvane
