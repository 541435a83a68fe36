#pragma once

#include "session/PipelineFixture.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "foundation/notify/NotificationBus.h"

#include <functional>
#include <memory>

namespace orvane::testing {

// A signed-in client, not started, over the fixture's server on fake time. Its session reads go through a hook, so a
// test can change the session right after one particular read (a reply's read on arrival).
class HookedClientFixture : public PipelineFixture {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    NotificationBus bus;
    std::function<void()> afterNextRead;
    // What the client's session reads give instead of the session file, when set (a session the file would refuse).
    std::optional<std::optional<AuthSessionSnapshot>> sessionOverride;

    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        EngineClientEnvironment env;
        env.scheduler = scheduler;
        env.clock = clock;
        env.loadSession = [this] {
            auto seen = sessionOverride ? *sessionOverride : loadSessionSnapshot();
            if (afterNextRead)
                std::exchange(afterNextRead, {})();
            return seen;
        };
        env.defaults = [this] { return home.defaults(); };
        env.notifications = &bus;
        adjust(env);
        const RequestPipelineSettings settings = client->pipelineSettings();
        client = std::make_unique<EngineClient>(server.baseURL(), false, false, env);
        client->setPipelineSettings(settings);
    }

    // Lets a fixture add to the client's environment before the client is made.
    virtual void adjust(EngineClientEnvironment&) {}

    // Another sign-in: a new local session.
    void switchSession()
    {
        const auto before = loadSessionSnapshot();
        signIn();
        ASSERT_NE(before->localSessionID, loadSessionSnapshot()->localSessionID);
    }
};

} // namespace orvane::testing
