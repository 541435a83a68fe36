#include "platform/UserNotificationCenter.h"

#include "FakeNotificationsService.h"
#include "WaitUntil.h"

#include <QDBusConnection>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

// Runs on the private session bus of `./x test`; elsewhere it skips rather than touch the user's
// own desktop. The fake service sits on a second connection, under that connection's unique name.
TEST(UserNotificationCenterTest, PostsThroughTheDesktopServiceAndReplacesByIdentifier)
{
    if (qgetenv("ORVANE_SECRET_SERVICE_TESTS") != "1")
        GTEST_SKIP() << "needs the private session bus of ./x test";
    const QString name = QStringLiteral("orvane-notify-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection serviceConnection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    ASSERT_TRUE(serviceConnection.isConnected());
    FakeNotificationsService service;
    ASSERT_TRUE(serviceConnection.registerObject(QLatin1String(FreedesktopNotificationCenter::kPath), &service,
                                                 QDBusConnection::ExportAllSlots));

    FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), serviceConnection.baseService());
    UserNotificationRequest request;
    request.identifier = QStringLiteral("agent-trouble");
    request.content.title = QStringLiteral("Nembry agent is having trouble");
    request.content.body = QStringLiteral("It keeps restarting.");
    request.content.defaultSound = true;
    center.add(request);
    ASSERT_TRUE(waitUntil([&] { return service.calls.size() == 1; }));
    const auto first = service.calls.first();
    EXPECT_EQ(first.applicationName, QStringLiteral("Nembry"));
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, request.content.title);
    EXPECT_EQ(first.body, request.content.body);
    EXPECT_TRUE(first.actions.isEmpty());
    EXPECT_EQ(first.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_EQ(first.timeout, -1);

    // Once the id is known, the same identifier replaces the shown notification; another does not.
    ASSERT_TRUE(waitUntil([&] { return center.notificationId(request.identifier) == std::optional<uint>(1); }));
    center.add(request);
    UserNotificationRequest other = request;
    other.identifier = QStringLiteral("merge-7");
    other.content.defaultSound = false;
    center.add(other);
    ASSERT_TRUE(waitUntil([&] { return service.calls.size() == 3; }));
    EXPECT_EQ(service.calls.at(1).replacesId, 1u);
    EXPECT_EQ(service.calls.at(2).replacesId, 0u);
    EXPECT_FALSE(service.calls.at(2).hints.contains(QStringLiteral("sound-name")));

    serviceConnection.unregisterObject(QLatin1String(FreedesktopNotificationCenter::kPath));
    QDBusConnection::disconnectFromBus(name);
}

// Without a service on the bus nothing blocks and nothing is thrown at the caller.
TEST(UserNotificationCenterTest, AMissingServiceIsIgnored)
{
    FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), QStringLiteral("org.orvane.NoSuchService"));
    center.add({ QStringLiteral("agent-trouble"), { QStringLiteral("t"), QStringLiteral("b"), false, {} } });
    EXPECT_FALSE(waitUntil([&] { return center.notificationId(QStringLiteral("agent-trouble")).has_value(); },
                           std::chrono::milliseconds(200)));
}
