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

    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        EngineClientEnvironment env;
        env.scheduler = scheduler;
        env.clock = clock;
        env.loadSession = [this] {
            auto seen = loadSessionSnapshot();
            if (afterNextRead)
                std::exchange(afterNextRead, {})();
            return seen;
        };
        env.defaults = [this] { return home.defaults(); };
        env.notifications = &bus;
        const RequestPipelineSettings settings = client->pipelineSettings();
        client = std::make_unique<EngineClient>(server.baseURL(), false, false, env);
        client->setPipelineSettings(settings);
    }

    // Another sign-in: a new local session.
    void switchSession()
    {
        const auto before = loadSessionSnapshot();
        signIn();
        ASSERT_NE(before->localSessionID, loadSessionSnapshot()->localSessionID);
    }
};

} // namespace orvane::testing
