#include "account/AccountLocalWipe.h"
#include "agent/AgentDaemonScanner.h"
#include "agent/AgentProcessManager.h"
#include "platform/ChildProcess.h"

#include "CapturingLog.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <memory>
#include <unistd.h>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// The live wiring, signed in, without notifications or the service unit.
AgentProcessManager::Dependencies liveDependencies()
{
    auto deps = AgentProcessManager::Dependencies::live();
    deps.isAuthenticated = [] { return true; };
    // Other tests run stand-in agents from the same bundle at the same time: no sweep here.
    deps.preLaunchSweep = [] {};
    deps.notifications = [] { return std::shared_ptr<UserNotificationCenter>(); };
    deps.systemctl = [](const QStringList&) { return AgentServiceUnit::CommandResult{0, {}, {}}; };
    return deps;
}

} // namespace

// The manager on its live wiring (real timers, clock and lifecycle queue) with the stand-in agent
// from the bundle: the agent comes up with a fresh heartbeat, and one killed with SIGKILL comes back.
TEST(AgentProcessManagerEndToEndTest, KeepsTheBundledAgentRunning)
{
    TempHome home;
    ASSERT_TRUE(home.isValid());
    AgentProcessManager manager(liveDependencies());

    manager.startWatchdog();
    manager.start();
    const auto heartbeatPid = [] {
        const auto beat = AgentDaemonScanner::readHeartbeat();
        return beat ? beat->pid : 0;
    };
    // The manager reports running on its own check of the heartbeat, which may come a moment after it.
    const auto running = [&] { return manager.localAgentState() == LocalAgentState::running(); };
    ASSERT_TRUE(
        waitUntil([&] { return manager.process() && heartbeatPid() == manager.process()->pid() && running(); }, 20s));
    auto first = manager.process();
    EXPECT_TRUE(QFileInfo(AgentDaemonScanner::agentExecutableCandidates().first()).isExecutable());

    ::kill(first->pid(), SIGKILL);
    ASSERT_TRUE(first->waitForExit(5s));
    // The quick restart comes 2 s later with a new child that writes its own heartbeat.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto now = manager.process();
            return now && now != first && now->isRunning() && heartbeatPid() == now->pid() && running();
        },
        20s));

    auto second = manager.process();
    manager.requestStop();
    EXPECT_TRUE(second->waitForExit(10s));
}

// The manager removes the files of the old layout before the launch. Other tests run stand-in agents
// for this user at the same moment, so the removal's agent check sees only this test's own agent.
TEST(AgentProcessManagerEndToEndTest, RemovesLegacyFilesBeforeStartingTheAgent)
{
    TempHome home;
    ASSERT_TRUE(home.isValid());
    const QString legacy = home.configDirectory() + QStringLiteral("/excluded_peers.json");
    {
        QFile file(legacy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto deps = liveDependencies();
    // Runs on the manager's lifecycle queue; before the first start this test has no agent of its own.
    auto checks = std::make_shared<std::atomic<int>>(0);
    deps.removeLegacyFiles = [checks](const QString& folder) {
        QList<AgentProcessManager::LegacyFileFailure> failures;
        const auto ownAgent = [checks] {
            ++*checks;
            return AgentDaemonScanner::AgentRunning::noneFound;
        };
        for (const AccountLocalWipe::Failure& failure :
             AccountLocalWipe::removeLegacyFilesBeforeAgentStart(folder, ownAgent))
            failures.append({failure.path, failure.reason});
        return failures;
    };
    AgentProcessManager manager(deps);
    CapturingLog log;

    manager.start();
    ASSERT_TRUE(waitUntil([&] { return manager.process() && manager.process()->isRunning(); }, 20s));
    const std::shared_ptr<ChildProcess> started = manager.process();
    EXPECT_GE(checks->load(), 1) << "the agent was checked for before the removal";
    EXPECT_FALSE(QFile::exists(legacy)) << "removed before the agent started";
    EXPECT_TRUE(log.systemLines().contains(QStringLiteral("[Orvane] removed legacy excluded_peers.json")));
    manager.requestStop();
    ASSERT_TRUE(started->waitForExit(10s));
}
