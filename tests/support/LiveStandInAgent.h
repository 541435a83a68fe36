#pragma once

// The live agent supervisor for end-to-end tests (link orvane_app).

#include "agent/AgentProcessManager.h"
#include "engine/EngineClient.h"

#include <memory>

namespace orvane::testing {

// The live supervisor with the bundle's stand-in agent, signed in as the shared engine client is,
// without the sweep that would end other tests' agents, notifications or systemctl.
inline std::shared_ptr<AgentProcessManager> liveStandInAgentManager()
{
    AgentProcessManager::Dependencies agent = AgentProcessManager::Dependencies::live();
    agent.isAuthenticated = [] { return EngineClient::shared().isAuthenticated(); };
    agent.preLaunchSweep = [] {};
    // Tests run side by side: another test's agent is no leftover of this one.
    agent.endLeftoverProcesses = [] {};
    agent.notifications = [] { return std::shared_ptr<UserNotificationCenter>(); };
    agent.systemctl = [](const QStringList&) { return AgentServiceUnit::CommandResult{0, {}, {}}; };
    return std::make_shared<AgentProcessManager>(std::move(agent));
}

} // namespace orvane::testing
