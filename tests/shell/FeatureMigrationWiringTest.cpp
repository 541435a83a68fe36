#include "agent/FeatureMigrationManager.h"
#include "shell/ShellServices.h"

#include "TempHome.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace orvane
