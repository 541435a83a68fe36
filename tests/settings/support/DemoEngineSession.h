#pragma once

// The real stand-in engine seeded with the demo account, that account signed in in a home of its own, and a client
// connected to it: where the settings pages' end-to-end cases start.
//
//   DemoEngineSession demo;
//   ASSERT_TRUE(demo.start());
//   SettingsView view(*demo.client, nullptr, demo.auth, {});

#include "account/AuthManager.h"
#include "engine/EngineClient.h"

#include "EngineTestKit.h"
#include "TempHome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orvane::testing {

struct DemoEngineSession {
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    std::unique_ptr<EngineClient> client;
    AuthManager auth{[](auto reply) { reply(std::nullopt); }};

    ::testing::AssertionResult start()
    {
        if (!engine.start(
                {"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", engine::test::demoSeedPath()}))
            return ::testing::AssertionFailure() << "the engine did not start";
        engine::test::HttpClient http;
        if (!engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("demo@nembry.test")))
            return ::testing::AssertionFailure() << "the demo account did not sign in";
        client = std::make_unique<EngineClient>(engine.baseURL());
        client->loadAuthState();
        if (!engine::test::connectToEngine(*client, engine))
            return ::testing::AssertionFailure() << "the client did not connect";
        return ::testing::AssertionSuccess();
    }
};

} // namespace orvane::testing
