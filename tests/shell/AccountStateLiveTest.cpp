#include "account/DiscoveryConsent.h"
#include "agent/AgentProcessManager.h"
#include "agent/FeatureMigrationManager.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/time/Scheduler.h"
#include "platform/ChildProcess.h"
#include "platform/gui/ActivationPolicy.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"
#include "shell/AppDelegate.h"
#include "shell/RetiredCleanups.h"
#include "shell/ShellServices.h"

#include "FakeLoginItemService.h"
#include "FakeScheduler.h"
#include "LiveStandInAgent.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// How many consent requests the engine database at `path` recorded for `userID`; -1 when it cannot be read.
int consentRequests(const QString& path, const QString& userID)
{
    const QString name = QUuid::createUuid().toString();
    int requests = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT requests FROM discovery_consents WHERE user_id = ?"));
            q.addBindValue(userID);
            if (q.exec())
                requests = q.next() ? q.value(0).toInt() : 0;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return requests;
}

// The launch of a signed-in, onboarded user whose consent was accepted on this Mac, over the live services
// and the real engine: the consent goes out once and the engine records it; the auth-state notification
// stops the bundled stand-in agent on a sign-out and starts it again on a sign-in.
TEST(AccountStateLive, TheLaunchDeliversTheConsentAndAuthChangesDriveTheAgent)
{
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    const QString dbPath = data.filePath(QStringLiteral("engine.sqlite"));
    ASSERT_TRUE(engine.start({QStringLiteral("--db"), dbPath, QStringLiteral("--anon-key"), QStringLiteral("anon")}));
    engine::test::HttpClient http;
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("demo@nembry.test")));
    EngineClient& client = EngineClient::shared();
    client.setBaseURL(engine.baseURL());
    ASSERT_TRUE(engine::test::connectToEngine(client, engine));
    const std::optional<QString> userID = currentSessionAccount();
    ASSERT_TRUE(userID.has_value());

    const std::shared_ptr<Defaults> defaults = home.defaults();
    defaults->setBool(QString::fromLatin1(kHasCompletedOnboardingKey), true);
    // The retired key's sweep would reach the session keyring; it has its own tests.
    defaults->setBool(QString::fromLatin1(kDeviceKeyCleanupDoneKey), true);
    addDiscoveryConsentAccount(*userID, QString::fromLatin1(kDiscoveryConsentAcceptedAccountsKey), *defaults);
    FakeLoginItemService::Installed loginItem;

    ShellServices services = ShellServices::live();
    // The test program is no bundle: the steps that may end a launch let it go on, and no updater starts.
    services.bundlePath = [] { return QStringLiteral("/opt/orvane-tests/shell_tests"); };
    services.resolveSingleInstance = [](LaunchReason) { return true; };
    services.relocateIfNeeded = [](LaunchReason) { return false; };
    services.useAgentManager(testing::liveStandInAgentManager());
    const std::shared_ptr<AgentProcessManager> manager = services.agentManager;

    // The launch starts the shared feature-migration manager's timers, which live as long as the process. Stop
    // them when the test ends, so later tests in this process meet the manager as a fresh launch does.
    struct StopMigrationTimers {
        ~StopMigrationTimers()
        {
            FeatureMigrationManager::shared().timer.cancel();
            FeatureMigrationManager::shared().setupTimer.cancel();
        }
    } stopMigrationTimers;
    ActivationPolicy::shared().set(ActivationPolicy::Policy::accessory);
    AppDelegate delegate(services, defaults, std::make_shared<FakeScheduler>(), ActivationPolicy::shared());
    delegate.applicationDidFinishLaunching();

    const QString synced = QString::fromLatin1(kDiscoveryConsentSyncedAccountsKey);
    ASSERT_TRUE(waitUntil([&] { return discoveryConsentAccounts(synced, *defaults).contains(*userID); }, 30s));
    EXPECT_EQ(consentRequests(dbPath, *userID), 1);

    const auto running = [&] { return manager->process() && manager->process()->isRunning(); };
    ASSERT_TRUE(waitUntil(running, 30s));
    const std::shared_ptr<ChildProcess> first = manager->process();

    NotificationBus::defaultBus().post(QString::fromLatin1(kAuthStateChangedNotification), {{"authenticated", false}});
    EXPECT_EQ(client.localAgentState(), LocalAgentState::notAuthenticated());
    ASSERT_TRUE(first->waitForExit(20s));

    NotificationBus::defaultBus().post(QString::fromLatin1(kAuthStateChangedNotification), {{"authenticated", true}});
    ASSERT_TRUE(waitUntil([&] { return running() && manager->process() != first; }, 30s));

    // The sign-in synced again, and found the consent delivered.
    EXPECT_EQ(consentRequests(dbPath, *userID), 1);
    const std::shared_ptr<ChildProcess> second = manager->process();
    manager->requestStop();
    EXPECT_TRUE(second->waitForExit(20s));
}

} // namespace
} // namespace orvane
