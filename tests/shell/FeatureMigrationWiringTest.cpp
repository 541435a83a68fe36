#include "agent/FeatureMigrationManager.h"
#include "platform/ChildProcess.h"
#include "shell/ShellServices.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <csignal>

namespace orvane {
namespace {

// The launch hook starts the shared manager's two timers once; the second launch call keeps the same pair.
TEST(FeatureMigrationWiring, TheLaunchHookStartsTheSharedManagersTimersOnce)
{
    TempHome home;
    const ShellServices live = ShellServices::live();
    FeatureMigrationManager& manager = FeatureMigrationManager::shared();
    ASSERT_FALSE(manager.timer.isActive() || manager.setupTimer.isActive());

    live.startFeatureMigrationChecks();
    ASSERT_TRUE(manager.timer.isActive() && manager.setupTimer.isActive());
    const TimerHandle timer = manager.timer;
    const TimerHandle setupTimer = manager.setupTimer;
    live.startFeatureMigrationChecks();

    // Copies of one timer share it: cancelling the manager's own stops the ones taken before the second call.
    manager.timer.cancel();
    manager.setupTimer.cancel();
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(setupTimer.isActive());
}

// When the application terminates, the live hook asks the shared manager's run-feature children to stop.
TEST(FeatureMigrationWiring, TheTerminationHookTerminatesTheSharedManagersChildren)
{
    TempHome home;
    const ShellServices live = ShellServices::live();
    FeatureMigrationManager& manager = FeatureMigrationManager::shared();
    auto child = ChildProcess::create(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child->start());
    manager.featureProcesses.push_back(child);

    live.terminateFeatureProcesses();
    EXPECT_TRUE(manager.featureProcesses.empty());
    ASSERT_TRUE(child->waitForExit(std::chrono::seconds(20)));
    EXPECT_EQ(child->terminationReason(), TerminationReason::uncaughtSignal);
    EXPECT_EQ(child->terminationStatus(), SIGTERM);
}

} // namespace
} // namespace orvane
