#pragma once

// The demo account's beliefs and facts exactly as the stand-in engine's routes serve them when seeded at a given
// moment: the seed is loaded into a throwaway database and the routes are asked in-process (for screens programs;
// header-only, link orvane_app, orvane_engine_standin and orvane_test_support).

#include "DemoSeed.h"
#include "EngineService.h"
#include "EngineStore.h"
#include "FakeClock.h"
#include "Seed.h"

#include <QDateTime>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>
#include <optional>

namespace orvane {

struct DemoSeedBeliefReplies {
    QJsonObject beliefs;    // GET /commerce/beliefs
    QJsonObject facts;      // GET /commerce/facts
    QJsonObject staleFacts; // GET /commerce/facts?include_stale=true
};

inline std::optional<DemoSeedBeliefReplies> demoSeedBeliefReplies(const QDateTime& now)
{
    QTemporaryDir dir;
    auto store = engine::EngineStore::open(dir.filePath(QStringLiteral("engine.sqlite")));
    if (!store || !engine::loadSeed(**store, kDemoSeedPath, now.toSecsSinceEpoch()))
        return std::nullopt;
    engine::EngineConfig config;
    config.dataDir = dir.path();
    config.anonKey = QStringLiteral("anon");
    engine::EngineService service(config, std::move(*store), std::make_shared<FakeClock>(now));
    const auto user = service.store().userByEmail(QStringLiteral("demo@nembry.test"));
    if (!user || !*user)
        return std::nullopt;
    const auto tokens = service.startSession(**user);
    if (!tokens)
        return std::nullopt;
    const auto get = [&](const QString& path, const QString& query) {
        engine::EngineRequest request;
        request.method = "GET";
        request.path = path;
        request.query = QUrlQuery(query);
        request.headers.insert("authorization", "Bearer " + tokens->accessToken.toLatin1());
        return service.handle(request).json();
    };
    return DemoSeedBeliefReplies{get(QStringLiteral("/api/v1/commerce/beliefs"), {}),
                                 get(QStringLiteral("/api/v1/commerce/facts"), {}),
                                 get(QStringLiteral("/api/v1/commerce/facts"), QStringLiteral("include_stale=true"))};
}

} // namespace orvane
