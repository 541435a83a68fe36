/*
 * Drives PermissionsManager through a struct of replaceable callbacks, so that disk access,
 * notification status, the relaunch waiter and termination are answered by the fixture instead of
 * the system. A test sets the fixture's fields, builds a manager from dependencies(), then moves
 * the fake scheduler or the Qt event loop along and reads the manager's state. Disk access is
 * checked straight after a call or tick, while notification answers arrive later and have to be
 * waited for. The live tests at the end use the real dependencies, one of them with a notification
 * service registered on the session bus.
 */
#include "platform/gui/PermissionsManager.h"

#include "CapturingLog.h"
#include "FakeNotificationsService.h"
#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"
#include "WaitUntil.h"
#include "platform/FullDiskAccess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Answers with whatever the flag holds at the moment of the call and keeps each home path it was
// asked about, so a test can check both the result and the number of reads.
class FakeFullDiskAccess final : public FullDiskAccess {
public:
    bool isGranted(const QString& home) override
    {
        homes << home;
        return granted;
    }
    bool granted = false;
    QStringList homes;
};

class PermissionsManagerTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture and read its fields when they are called, so a test may
    // change access, center or bundleIdentifier after the struct is built. The fixture must
    // therefore outlive any manager made from it.
    PermissionsManager::Dependencies dependencies()
    {
        PermissionsManager::Dependencies d;
        d.scheduler = scheduler;
        d.home = [] { return QStringLiteral("/home/someone"); };
        d.fullDiskAccess = [this] { return access; };
        d.notifications = [this] { return center; };
        d.bundleIdentifier = [this] { return bundleIdentifier; };
        d.bundlePath = [] { return QStringLiteral("/opt/Nembry.app"); };
        d.currentPid = [] { return pid_t(4242); };
        // The attempt is recorded before the scripted result is returned, so a start that fails
        // still shows up in waiters.
        d.startWaiter = [this](pid_t pid, const QString& bundle) {
            waiters << QStringLiteral("%1 %2").arg(pid).arg(bundle);
            return waiterStarts;
        };
        d.terminateApplication = [this] { ++terminations; };
        return d;
    }

    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<FakeFullDiskAccess> access = std::make_shared<FakeFullDiskAccess>();
    std::shared_ptr<FakeUserNotificationCenter> center = std::make_shared<FakeUserNotificationCenter>();
    std::optional<QString> bundleIdentifier = QStringLiteral("com.orvane.app");
    bool waiterStarts = true;
    QStringList waiters;
    int terminations = 0;
};

TEST_F(PermissionsManagerTest, PollingPicksUpAChangeOnTheNextTickAndStops)
{
    PermissionsManager manager(dependencies());
    // Building the manager reads nothing that counts as granted: both flags are false until
    // polling or a request brings an answer.
    EXPECT_FALSE(manager.fullDiskAccessGranted());
    EXPECT_FALSE(manager.notificationsGranted());

    access->granted = true;
    manager.startPolling();
    EXPECT_TRUE(manager.fullDiskAccessGranted()) << "read at once";
    // Exactly one entry: startPolling made a single read, with the home that the dependency
    // supplied.
    EXPECT_EQ(access->homes, QStringList{QStringLiteral("/home/someone")});
    ASSERT_TRUE(manager.isPolling());

    // Both answers change between ticks, in opposite directions. The polling period is two
    // seconds, so at 1999 ms the old value must still stand and one more millisecond brings the
    // new one.
    access->granted = false;
    center->setAuthorizationStatus(UserNotificationAuthorizationStatus::provisional);
    scheduler->advance(1999ms);
    EXPECT_TRUE(manager.fullDiskAccessGranted());
    scheduler->advance(1ms);
    EXPECT_FALSE(manager.fullDiskAccessGranted());
    // Provisional authorization counts as granted. The status comes back through a callback, so
    // the test waits for it instead of reading it right after the tick.
    ASSERT_TRUE(waitUntil([&] { return manager.notificationsGranted(); }));

    manager.stopPolling();
    EXPECT_FALSE(manager.isPolling());
    // Turned on after the stop so that a leftover tick would be visible: ten seconds covers five
    // polling periods, and the flag must stay false through them.
    access->granted = true;
    scheduler->advance(10s);
    EXPECT_FALSE(manager.fullDiskAccessGranted());
    manager.startPolling();
    EXPECT_TRUE(manager.fullDiskAccessGranted()) << "a stopped manager starts again";
}

TEST_F(PermissionsManagerTest, WithoutABundleIdentifierNotificationsAreNeverAsked)
{
    bundleIdentifier.reset();
    // The centre would say authorized if it were asked, so notificationsGranted() staying false
    // shows that neither the first read, the request nor the tick at two seconds used its status.
    center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
    PermissionsManager manager(dependencies());
    manager.startPolling();
    manager.requestNotifications();
    QCoreApplication::processEvents();
    scheduler->advance(2s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager.notificationsGranted());
    EXPECT_EQ(center->authorizationRequests(), 0);
}

TEST_F(PermissionsManagerTest, RequestingAsksOnlyWhenNeverAsked)
{
    // In each row, grants is the answer the centre gives to a request, and the fields after it are
    // what must follow. For a denied status, grants is true yet requests is 0: the manager does
    // not ask again, logs one line about the settings and reports a refusal.
    const struct {
        UserNotificationAuthorizationStatus status;
        bool grants;
        int requests;
        bool granted;
        int settingsLines;
        bool refused;
    } cases[] = {
        {UserNotificationAuthorizationStatus::notDetermined, true, 1, true, 0, false},
        {UserNotificationAuthorizationStatus::notDetermined, false, 1, false, 0, true},
        {UserNotificationAuthorizationStatus::denied, true, 0, false, 1, true},
        {UserNotificationAuthorizationStatus::authorized, true, 0, true, 0, false},
    };
    for (const auto& c : cases) {
        // A new centre per row starts its request count from zero; the manager built below picks
        // it up because the callback reads the field.
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(c.status);
        center->setGrantsAuthorization(c.grants);
        PermissionsManager manager(dependencies());
        CapturingLog log({QStringLiteral("none")});
        int changes = 0;
        QObject::connect(&manager, &PermissionsManager::changed, [&] { ++changes; });
        manager.requestNotifications();
        // The answer arrives through the centre; wait for the last step of each path.
        ASSERT_TRUE(waitUntil([&] {
            // Both flags start out false and each row expects exactly one of them to be true, so
            // this cannot hold before the answer has arrived.
            return manager.notificationsGranted() == c.granted && manager.notificationsRefused() == c.refused
                   && (c.granted || !log.systemLines().isEmpty() || center->authorizationRequests() == c.requests);
        }));
        // Further turns of the event loop give a surplus request or change signal time to arrive
        // before the exact counts are checked.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(center->authorizationRequests(), c.requests);
        EXPECT_EQ(manager.notificationsGranted(), c.granted);
        EXPECT_EQ(manager.notificationsRefused(), c.refused);
        // Granted or refused: one change each.
        EXPECT_EQ(changes, (c.granted ? 1 : 0) + (c.refused ? 1 : 0));
        EXPECT_EQ(log.systemLines().filter(QStringLiteral("notification settings")).size(), c.settingsLines);
    }
}

TEST_F(PermissionsManagerTest, SettingsPagesLogOnceAndOpenNothing)
{
    PermissionsManager manager(dependencies());
    CapturingLog log({QStringLiteral("none")});
    manager.openFullDiskAccessSettings();
    manager.openFullDiskAccessSettings();
    // Two calls leave a single line, so the message is logged once per manager and not once per
    // click.
    EXPECT_EQ(log.systemLines(),
              QStringList{QStringLiteral("[Orvane] no Full Disk Access settings page on this system")});
}

TEST_F(PermissionsManagerTest, RelaunchQuitsOnlyOnceTheWaiterRuns)
{
    // With true the waiter starts and the application is terminated once. With false it must stay
    // running, since nothing would open it again, and the failure is logged instead.
    for (const bool starts : {true, false}) {
        waiterStarts = starts;
        waiters.clear();
        terminations = 0;
        PermissionsManager manager(dependencies());
        CapturingLog log({QStringLiteral("none")});
        manager.relaunch();
        // The waiter gets the pid of the running process, which it has to outwait, and the path of
        // the bundle to open afterwards.
        EXPECT_EQ(waiters, QStringList{QStringLiteral("4242 /opt/Nembry.app")});
        EXPECT_EQ(terminations, starts ? 1 : 0);
        EXPECT_EQ(log.systemLines().filter(QStringLiteral("[Orvane] could not start relaunch: ")).size(),
                  starts ? 0 : 1);
    }
}

TEST(PermissionsManagerLive, FullDiskAccessIsGrantedOnThisSystem)
{
    // Uses the real probe and the real home folder, first directly and then through a manager with
    // its default dependencies.
    EXPECT_TRUE(PermissionsManager::probeFullDiskAccess(QDir::homePath()));
    PermissionsManager manager;
    manager.startPolling();
    EXPECT_TRUE(manager.fullDiskAccessGranted());
    manager.stopPolling();
}

// Notifications count as granted while the desktop service answers on the bus.
TEST(PermissionsManagerLive, NotificationsFollowTheDesktopService)
{
    // The test registers an object on the session bus, so it runs only where the variable
    // announces a bus meant for that.
    if (qgetenv("ORVANE_SECRET_SERVICE_TESTS") != "1")
        GTEST_SKIP() << "needs the private session bus of ./x test";
    const QString name = QStringLiteral("orvane-permissions-test-")
                         + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A connection of its own gives the service a bus name apart from that of sessionBus(), which
    // the manager's side uses. Qt keeps connections by name, so the random part avoids picking up
    // an existing one.
    QDBusConnection serviceConnection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    ASSERT_TRUE(serviceConnection.isConnected());
    testing::FakeNotificationsService service;
    ASSERT_TRUE(serviceConnection.registerObject(QLatin1String(FreedesktopNotificationCenter::kPath), &service,
                                                 QDBusConnection::ExportAllSlots));

    // The unique name of the connection above has the fake service behind it, so status becomes
    // granted; the second name has no owner, so it must not.
    for (const QString& serviceName : {serviceConnection.baseService(), QStringLiteral("org.orvane.NoSuchService")}) {
        auto desktop = std::make_shared<FreedesktopNotificationCenter>(QDBusConnection::sessionBus(), serviceName);
        PermissionsManager::Dependencies d = PermissionsManager::Dependencies::live();
        d.notifications = [desktop] { return desktop; };
        // Set explicitly because a manager without a bundle identifier does not ask for
        // notification status at all, which would make the second round pass for the wrong reason.
        d.bundleIdentifier = [] { return std::optional(QStringLiteral("com.orvane.app")); };
        PermissionsManager manager(d);
        manager.refreshNotificationStatus();
        if (serviceName == serviceConnection.baseService()) {
            EXPECT_TRUE(waitUntil([&] { return manager.notificationsGranted(); }));
            continue;
        }
        // A probe sent after the manager's is answered after it.
        bool answered = false;
        desktop->getAuthorizationStatus([&](UserNotificationAuthorizationStatus) { answered = true; });
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(manager.notificationsGranted());
    }
    // Qt holds the named connection until it is dropped by that same name; the QDBusConnection
    // object going out of scope would not close it.
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
} // namespace orvane
