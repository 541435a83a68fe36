#pragma once

#include "engine/EngineClient.h"

#include "EngineTestKit.h"

#include <QTemporaryDir>

namespace orvane::testing {

// The real stand-in engine with the demo account signed in: its session saved in the current home
// and the shared engine client connected to it. Construct it inside a TempHome.
struct SignedInStandInEngine {
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;

    bool start()
    {
        if (!engine.start({QStringLiteral("--db"), data.filePath(QStringLiteral("engine.sqlite")),
                           QStringLiteral("--anon-key"), QStringLiteral("anon")}))
            return false;
        if (!engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("demo@nembry.test")))
            return false;
        EngineClient& client = EngineClient::shared();
        client.setBaseURL(engine.baseURL());
        return engine::test::connectToEngine(client, engine);
    }
};

} // namespace orvane::testing
