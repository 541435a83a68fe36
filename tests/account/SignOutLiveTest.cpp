// The local sign-out as the application wires it: the shared engine client signed in to the real
// stand-in engine, an application delegate whose live agent supervisor runs the bundled stand-in
// agent, and the login keychain held in memory.
#include "account/SettingsAccountActions.h"

#include "agent/AgentDaemonScanner.h"
#include "agent/AgentProcessManager.h"
#include "config/Configuration.h"
#include "engine/EmailCodeSignInClient.h"
#include "engine/EngineClient.h"
#include "foundation/time/Scheduler.h"
#include "platform/ChildProcess.h"
#include "platform/gui/ActivationPolicy.h"
#include "shell/AppDelegate.h"
#include "shell/ShellServices.h"

#include "FakeScheduler.h"
#include "InMemoryLoginKeychain.h"
#include "LiveStandInAgent.h"
#include "SignedInStandInEngine.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(SignOutLive, LeavesNoSessionNoAgentAndNoCodeAttempt)
{
    TempHome home;
    InMemoryLoginKeychain login;
    testing::SignedInStandInEngine standIn;
    ASSERT_TRUE(standIn.start());
    EngineClient& client = EngineClient::shared();

    ShellServices services = ShellServices::live();
    services.useAgentManager(testing::liveStandInAgentManager());
    AppDelegate delegate(services, home.defaults(), std::make_shared<FakeScheduler>(), ActivationPolicy::shared());
    const std::shared_ptr<AgentProcessManager> manager = delegate.agentManager();
    ASSERT_EQ(manager, services.agentManager);

    manager->start();
    ASSERT_TRUE(waitUntil([&] { return manager->process() && manager->process()->isRunning(); }, 30s));
    const std::shared_ptr<ChildProcess> child = manager->process();
    const std::optional<ProcessIdentity> identity = AgentDaemonScanner::identity(child->pid());
    ASSERT_TRUE(identity.has_value());

    // A code sign-in under way.
    client.emailCodeSignIn().sendCode(QStringLiteral("demo@nembry.test"), [](std::expected<void, QString>) {});
    ASSERT_TRUE(client.emailCodeSignIn().currentAttempt().has_value());

    std::optional<SettingsAccountActions::SignOutResult> outcome;
    SettingsAccountActions::signOutLocally(client, &delegate,
                                           [&outcome](SettingsAccountActions::SignOutResult r) { outcome = r; });
    // Signed out at once; the answer follows the keyring's half.
    EXPECT_FALSE(QFileInfo::exists(configDirectory() + QStringLiteral("/token.json")));
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 20s));
    EXPECT_TRUE(*outcome) << outcome->error().description().toStdString();

    EXPECT_FALSE(QFileInfo::exists(configDirectory() + QStringLiteral("/token.json")));
    EXPECT_FALSE(client.isAuthenticated());
    EXPECT_FALSE(client.emailCodeSignIn().currentAttempt().has_value());
    EXPECT_FALSE(manager->lifecycleGate().intent());
    EXPECT_TRUE(waitUntil([&] { return AgentDaemonScanner::identity(child->pid()) != identity; }, 20s))
        << "the agent process is gone";
}

} // namespace
} // namespace orvane
