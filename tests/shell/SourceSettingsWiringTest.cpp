/*
 * Exercises the shared source settings store along two paths: the step that follows a save, and
 * the live shell hooks that load and reset the store. The first uses a fake scheduler and a
 * stubbed lifecycle queue and reads the outcome from the manager's gate; the second reads through
 * a signed-in session with a started engine process. Both touch process-wide objects, so each
 * first asserts or forces the state it starts from.
 */
#include "agent/AgentProcessManager.h"
#include "engine/EngineClient.h"
#include "platform/gui/ActivationPolicy.h"
#include "shell/AppDelegate.h"
#include "shell/ShellServices.h"
#include "sources/SourceSettingsStore.h"

#include "FakeScheduler.h"
#include "LaunchTestSupport.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "engine/SourceSettings.h"
#include "standins/engine/EngineTestKit.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// After a save with a delegate up, its agent manager restarts (a start pending a second later) and only then
// the migration check runs; without a delegate only the check runs.
TEST(SourceSettingsWiring, TheAfterSaveStepRestartsTheDelegatesAgentThenChecksMigrations)
{
    TempHome home;
    // The first call covers the case without a delegate, so one still alive has to stop the test
    // here.
    ASSERT_EQ(AppDelegate::shared(), nullptr);
    QStringList checks;
    SourceSettingsStore::restartAgent([&checks] { checks << QStringLiteral("check"); });
    EXPECT_EQ(checks, QStringList{"check"});

    auto scheduler = std::make_shared<FakeScheduler>();
    AgentProcessManager::Dependencies deps = AgentProcessManager::Dependencies::live();
    deps.scheduler = scheduler;
    deps.lifecycleQueue = [](std::function<void()>) {}; // nothing is launched here
    deps.isAuthenticated = [] { return true; };
    deps.preLaunchSweep = [] {};
    deps.notifications = [] { return std::shared_ptr<UserNotificationCenter>(); };
    auto manager = std::make_shared<AgentProcessManager>(std::move(deps));
    // Read before the restart, so the callback below can tell a raised epoch from the starting
    // one.
    const qint64 epochBefore = manager->lifecycleGate().currentEpoch();

    TracedShell shell;
    ShellServices services = shell.services();
    // The manager has to be in the services before the delegate is built from them.
    services.useAgentManager(manager);
    AppDelegate delegate(services, shell.defaults, shell.scheduler, ActivationPolicy::shared());
    ASSERT_EQ(delegate.agentManager(), manager);

    checks.clear();
    // The callback samples the gate at the moment it runs. If the check came before the restart,
    // the epoch would still equal epochBefore and plain "check" would be recorded.
    SourceSettingsStore::restartAgent([&] {
        const AgentLifecycleGate& gate = manager->lifecycleGate();
        checks << (gate.intent() && gate.currentEpoch() > epochBefore ? QStringLiteral("check after restart")
                                                                      : QStringLiteral("check"));
    });
    EXPECT_EQ(checks, QStringList{"check after restart"});
    QCoreApplication::processEvents();
    EXPECT_EQ(scheduler->nextDue(), std::optional(std::chrono::milliseconds(1000)));
    EXPECT_TRUE(shell.trace.isEmpty()) << shell.trace.join(", ").toStdString();
}

// The live shell hooks load and reset the shared store: a reset empties it and answers a caller waiting on a
// read with none.
TEST(SourceSettingsWiring, TheLiveHooksLoadAndResetTheSharedStore)
{
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon"}));
    engine::test::HttpClient http;
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
    EngineClient& client = EngineClient::shared();
    client.setBaseURL(engine.baseURL());
    ASSERT_TRUE(engine::test::connectToEngine(client, engine));

    const ShellServices live = ShellServices::live();
    SourceSettingsStore& store = SourceSettingsStore::shared();
    live.resetSourceSettings(); // whatever an earlier test left behind
    // The outer optional tells whether the callback ran, the inner one whether it got settings. A
    // single optional could not tell a pending read from one answered with none.
    std::optional<std::optional<SourceSettings>> loaded;
    live.refreshSourceSettings([&loaded](const std::optional<SourceSettings>& settings) { loaded = settings; });
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }, 30s));
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ(store.settings(), *loaded);

    std::optional<std::optional<SourceSettings>> waited;
    // No event loop runs between this refresh and the reset, so the read is still open when the
    // reset has to answer it.
    live.refreshSourceSettings([&waited](const std::optional<SourceSettings>& settings) { waited = settings; });
    ASSERT_TRUE(store.fetching());
    live.resetSourceSettings();
    ASSERT_TRUE(waited.has_value());
    EXPECT_EQ(*waited, std::nullopt);
    EXPECT_EQ(store.settings(), std::nullopt);
    EXPECT_FALSE(store.fetching());
}

} // namespace
} // namespace orvane
