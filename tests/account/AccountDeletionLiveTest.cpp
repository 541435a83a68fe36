// The account deletion as the application wires it: the shared engine client signed in to the real
// stand-in engine (whose deletion runs as a job), an application delegate whose agent supervisor runs
// the bundled stand-in agent, and the login keychain held in memory.
#include "account/SettingsAccountActions.h"

#include "agent/AgentDaemonScanner.h"
#include "agent/AgentProcessManager.h"
#include "agent/StopAgentProcesses.h"
#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Actions = SettingsAccountActions;

TEST(AccountDeletionLive, DeletesOnTheServerStopsTheAgentAndWipesThisMac)
{
    TempHome home;
    InMemoryLoginKeychain login;
    testing::SignedInStandInEngine standIn;
    ASSERT_TRUE(standIn.start());
    EngineClient& client = EngineClient::shared();

    const AccountIdentity identity = currentAccountIdentity();
    ASSERT_TRUE(identity.userID && identity.ownerNamespace);
    const QString ownerFolder = configDirectory() + QStringLiteral("/owners/") + *identity.ownerNamespace;
    ASSERT_TRUE(QDir().mkpath(ownerFolder));
    QFile owned(ownerFolder + QStringLiteral("/graph.json"));
    ASSERT_TRUE(owned.open(QIODevice::WriteOnly));
    owned.close();

    ShellServices services = ShellServices::live();
    services.useAgentManager(testing::liveStandInAgentManager());
    AppDelegate delegate(services, home.defaults(), std::make_shared<FakeScheduler>(), ActivationPolicy::shared());
    const std::shared_ptr<AgentProcessManager> manager = delegate.agentManager();
    manager->start();
    ASSERT_TRUE(waitUntil([&] { return manager->process() && manager->process()->isRunning(); }, 30s));
    const qint32 agentPid = manager->process()->pid();
    const std::optional<ProcessIdentity> agent = AgentDaemonScanner::identity(agentPid);
    ASSERT_TRUE(agent.has_value());

    // Other tests' stand-in agents run beside this one: the wipe sees only this test's agent.
    Actions::WipeProcessAccess access = Actions::WipeProcessAccess::live();
    access.listDaemons = [agentPid]() -> std::optional<DaemonList> {
        std::optional<DaemonList> all = listAgentDaemons();
        if (all)
            all->removeIf([agentPid](const AgentDaemonScanner::DaemonProcess& d) { return d.pid != agentPid; });
        return all;
    };
    Actions::DeletionDeps deps = Actions::DeletionDeps::live();
    deps.wipeAfterDeletion = [access](EngineClient& engine, AppActions* passed, const AccountIdentity& deleted,
                                      quint64 startedAt, Actions::WipeCompletion done) {
        Actions::WipeDeps wipe = Actions::WipeDeps::live();
        wipe.makeSteps = [access, defaults = wipe.defaults](EngineClient& e, AppActions* d, const AccountIdentity& a,
                                                            quint64 s, quint64 w) {
            return Actions::liveWipeSteps(e, d, a, s, w, defaults, access);
        };
        Actions::wipeAfterDeletion(engine, passed, deleted, startedAt, std::move(done), wipe);
    };

    std::optional<std::expected<Actions::DeleteAccountOutcome, Actions::DeleteError>> outcome;
    Actions::deleteAccount(
        client, &delegate, false, [&](auto result) { outcome = result; }, deps);
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 60s));

    ASSERT_TRUE(outcome->has_value()) << outcome->error().description().toStdString();
    // The job was polled to done. The stand-in agent keeps its poll state and queue under the names of the
    // layout from before per-account storage; once it has written them, the wipe keeps them (their owner
    // can't be told) and reports only those.
    using Outcome = Actions::DeleteAccountOutcome;
    if (const auto* incomplete = std::get_if<Outcome::LocalCopyIncomplete>(&(*outcome)->value)) {
        EXPECT_TRUE(incomplete->serverConfirmed);
        EXPECT_TRUE(incomplete->wipe.keptOnly);
        EXPECT_FALSE(incomplete->linkRevocationUnconfirmed);
        for (const QString& kept : incomplete->wipe.remaining)
            EXPECT_TRUE(kept.endsWith(QStringLiteral("/offline_queue.json"))
                        || kept.endsWith(QStringLiteral("/daemon_state.json")))
                << kept.toStdString();
    } else {
        EXPECT_EQ(**outcome, (Outcome{Outcome::Closed{false, false}}));
    }
    EXPECT_FALSE(QFileInfo::exists(configDirectory() + QStringLiteral("/token.json")));
    EXPECT_FALSE(QFileInfo::exists(ownerFolder));
    const QJsonValue pending = home.defaults()->value(QString::fromLatin1(kAccountLocalWipePendingKey));
    EXPECT_TRUE(pending.isUndefined() || pending.toArray().isEmpty()) << "no wipe marker is left";
    EXPECT_FALSE(client.isAuthenticated());
    EXPECT_TRUE(waitUntil([&] { return AgentDaemonScanner::identity(agentPid) != agent; }, 20s))
        << "the agent process is gone";
}

} // namespace
} // namespace orvane
