/*
 * Checks FreedesktopNotificationCenter against a fake notification service over a real session
 * bus, and against a service name that nobody owns. A request passed to add becomes a call the
 * fake records; the id it returns comes back later and is kept under the request's identifier.
 * Closing and replacing use that id, and signals that carry it become responses for the delegate.
 * Answers arrive through the event loop, so a test has to wait for the id or the completion before
 * it relies on either.
 */
#include "platform/UserNotificationCenter.h"

#include "FakeNotificationsService.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <expected>
#include <optional>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

// Runs on the private session bus of `./x test`; elsewhere it skips rather than touch the user's
// own desktop. The fake service sits on a second connection, under that connection's unique name.
TEST(UserNotificationCenterTest, PostsThroughTheDesktopServiceAndReplacesByIdentifier)
{
    if (qgetenv("ORVANE_SECRET_SERVICE_TESTS") != "1")
        GTEST_SKIP() << "needs the private session bus of ./x test";
    // connectToBus returns the existing connection when a name is already in use, so a fresh UUID
    // makes sure this one is new.
    const QString name = QStringLiteral("orvane-notify-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection serviceConnection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    ASSERT_TRUE(serviceConnection.isConnected());
    FakeNotificationsService service;
    ASSERT_TRUE(serviceConnection.registerObject(QLatin1String(FreedesktopNotificationCenter::kPath), &service,
                                                 QDBusConnection::ExportAllSlots));

    // The centre is given the unique name of the fake's connection, so the fake does not have to
    // claim the well-known name of the desktop's notification service.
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
    // In the notification protocol 0 means a new notification; another value names the one to
    // replace.
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, request.content.title);
    EXPECT_EQ(first.body, request.content.body);
    EXPECT_TRUE(first.actions.isEmpty());
    // This hint comes from defaultSound. The request further down that turns it off must not carry
    // it.
    EXPECT_EQ(first.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    // The desktop takes the app's name and icon from its entry.
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.orvane.app"));
    // In the protocol -1 leaves it to the service how long the notification stays.
    EXPECT_EQ(first.timeout, -1);

    // Once the id is known, the same identifier replaces the shown notification; another does not.
    ASSERT_TRUE(waitUntil([&] { return center.notificationId(request.identifier) == std::optional<uint>(1); }));
    center.add(request);
    UserNotificationRequest other = request;
    other.identifier = QStringLiteral("merge-7");
    other.content.defaultSound = false;
    center.add(other);
    ASSERT_TRUE(waitUntil([&] { return service.calls.size() == 3; }));
    // The calls are expected in the order of add: entry 1 is the repeated request and replaces id
    // 1, entry 2 has a new identifier and replaces nothing.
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
    // Two layers: the outer one is empty until the completion has run, the inner one tells
    // acceptance from a failure with its reason.
    std::optional<std::expected<void, UserNotificationAddError>> result;
    center.add({QStringLiteral("agent-trouble"), {QStringLiteral("t"), QStringLiteral("b"), false, {}}},
               UserNotificationAddCompletion([&](const auto& r) { result = r; }));
    // This wait is meant to run out. No id may appear in those 200 ms, since nobody received the
    // notification.
    EXPECT_FALSE(waitUntil([&] { return center.notificationId(QStringLiteral("agent-trouble")).has_value(); },
                           std::chrono::milliseconds(200)));
    // The caller hears that it was not taken, later and with a reason.
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->has_value());
    EXPECT_FALSE(result->error().description.isEmpty());
}

namespace {

// Keeps the responses in the order they arrive. The thread flag can only go from true to false, so
// one response on a wrong thread is remembered; without responses it stays true and proves
// nothing.
struct RecordingDelegate final : UserNotificationCenterDelegate {
    QList<UserNotificationResponse> responses;
    bool allOnGuiThread = true;

    void didReceive(const UserNotificationResponse& response) override
    {
        responses.append(response);
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
};

// The order of the two actions matters: the service is expected to receive them in this order.
const UserNotificationCategory kRestockCard{
    QStringLiteral("RESTOCK_CARD"),
    {{QStringLiteral("RESTOCK_NOT_NOW"), QStringLiteral("Not now"), false},
     {QStringLiteral("RESTOCK_MUTE"), QStringLiteral("Don't track this"), false}},
};

// The ID ends up in two places: "s1" gives the identifier "restock-s1" and the value of
// restock_suggestion_id. The same ID builds an equal request each time, which lets a test call
// this again for the expected userInfo.
UserNotificationRequest restockRequest(const QString& suggestionID)
{
    UserNotificationRequest request;
    request.identifier = QStringLiteral("restock-") + suggestionID;
    request.content.title = QStringLiteral("Time to reorder?");
    request.content.body = QStringLiteral("Coffee beans are probably running low");
    request.content.defaultSound = true;
    request.content.categoryIdentifier = QStringLiteral("RESTOCK_CARD");
    request.content.userInfo = {{QStringLiteral("restock_suggestion_id"), suggestionID},
                                {QStringLiteral("restock_product_key"), QStringLiteral("beans")}};
    return request;
}

// The fake service on a second connection of the private bus (signals exported), and a centre talking to it.
class NotificationServiceTest : public ::testing::Test {
protected:
    QString connectionName;
    // Empty until SetUp has connected. TearDown reads that as a sign that there is nothing to take
    // down.
    std::optional<QDBusConnection> serviceConnection;
    FakeNotificationsService service;
    // Built only after the fake has its bus address, and replaceable by a test that needs a new
    // centre.
    std::unique_ptr<FreedesktopNotificationCenter> center;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    void SetUp() override
    {
        // Skipping here leaves out the test body, but TearDown still runs and has to cope with
        // members that were never set.
        if (qgetenv("ORVANE_SECRET_SERVICE_TESTS") != "1")
            GTEST_SKIP() << "needs the private session bus of ./x test";
        connectionName = QStringLiteral("orvane-notify-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        serviceConnection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        ASSERT_TRUE(serviceConnection->isConnected());
        // The signals have to be exported too; otherwise an emit on the fake would stay inside the
        // process and not reach the centre over the bus.
        ASSERT_TRUE(
            serviceConnection->registerObject(QLatin1String(FreedesktopNotificationCenter::kPath), &service,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        center = std::make_unique<FreedesktopNotificationCenter>(QDBusConnection::sessionBus(),
                                                                 serviceConnection->baseService());
        center->setDelegate(delegate);
    }

    // The centre goes first, while the service it talks to is still registered. The optional is
    // emptied before disconnectFromBus because a connection stays open as long as a
    // QDBusConnection still refers to it.
    void TearDown() override
    {
        center.reset();
        if (serviceConnection) {
            serviceConnection->unregisterObject(QLatin1String(FreedesktopNotificationCenter::kPath));
            serviceConnection.reset();
            QDBusConnection::disconnectFromBus(connectionName);
        }
    }

    // Shows the request and waits for the service's id.
    uint show(const UserNotificationRequest& request)
    {
        const qsizetype before = service.calls.size();
        center->add(request);
        EXPECT_TRUE(waitUntil([&] { return center->notificationId(request.identifier).has_value(); }));
        EXPECT_EQ(service.calls.size(), before + 1);
        // Gives 0 when no id arrived in time, a value the protocol does not use for a shown
        // notification.
        return center->notificationId(request.identifier).value_or(0);
    }
};

TEST_F(NotificationServiceTest, ANotificationOffersItsCategorysActionsAndATap)
{
    center->setNotificationCategories({kRestockCard, {QStringLiteral("ASK_CARD"), {}}});
    show(restockRequest(QStringLiteral("s1")));
    // The protocol takes a flat list of pairs, each a key followed by its label. The tap is the
    // last pair, with the key "default" and an empty label.
    EXPECT_EQ(service.calls.last().actions,
              (QStringList{"RESTOCK_NOT_NOW", "Not now", "RESTOCK_MUTE", "Don't track this", "default", ""}));

    UserNotificationRequest ask;
    ask.identifier = QStringLiteral("ask-a");
    ask.content.categoryIdentifier = QStringLiteral("ASK_CARD");
    show(ask);
    // A registered category without actions of its own still offers the tap.
    EXPECT_EQ(service.calls.last().actions, (QStringList{"default", ""}));

    // A category registered later replaces the whole set.
    center->setNotificationCategories({{QStringLiteral("ASK_CARD"), {}}});
    show(restockRequest(QStringLiteral("s2")));
    // The request still names RESTOCK_CARD, which is no longer registered: its two buttons are
    // gone and the tap stays.
    EXPECT_EQ(service.calls.last().actions, (QStringList{"default", ""}));

    bool answered = false;
    center->getNotificationCategories([&](const QList<UserNotificationCategory>& categories) {
        answered = true;
        EXPECT_EQ(categories, (QList<UserNotificationCategory>{{QStringLiteral("ASK_CARD"), {}}}));
    });
    EXPECT_FALSE(answered) << "answered later";
    EXPECT_TRUE(waitUntil([&] { return answered; }));
}

TEST_F(NotificationServiceTest, AnInvokedActionReachesTheDelegateWithItsNotification)
{
    center->setNotificationCategories({kRestockCard});
    const uint id = show(restockRequest(QStringLiteral("s1")));
    // Ids the service gave to other applications are not ours.
    emit service.ActionInvoked(id + 100, QStringLiteral("default"));
    // Two actions on one notification: the first must not make the centre forget the id, or the
    // second would be lost.
    emit service.ActionInvoked(id, QStringLiteral("RESTOCK_MUTE"));
    emit service.ActionInvoked(id, QStringLiteral("default"));
    // Three signals were sent and two responses are expected. The foreign one went out first, so
    // had it been accepted it would stand at index 0 and fail the checks below.
    ASSERT_TRUE(waitUntil([&] { return delegate->responses.size() == 2; }));

    const UserNotificationResponse mute = delegate->responses.at(0);
    EXPECT_EQ(mute.notificationIdentifier, QStringLiteral("restock-s1"));
    EXPECT_EQ(mute.actionIdentifier, QStringLiteral("RESTOCK_MUTE"));
    EXPECT_EQ(mute.userInfo, restockRequest(QStringLiteral("s1")).content.userInfo);
    // The bus key "default" is translated into the identifier the app uses for a tap.
    EXPECT_EQ(delegate->responses.at(1).actionIdentifier,
              QLatin1String(UserNotificationResponse::kDefaultActionIdentifier));
    EXPECT_TRUE(delegate->allOnGuiThread);
}

TEST_F(NotificationServiceTest, AfterTheServiceClosesANotificationItsActionsReachNothing)
{
    center->setNotificationCategories({kRestockCard});
    const uint closed = show(restockRequest(QStringLiteral("s1")));
    const uint open = show(restockRequest(QStringLiteral("s2")));
    // In the protocol reason 2 means that the user dismissed the notification.
    emit service.NotificationClosed(closed, 2);
    emit service.ActionInvoked(closed, QStringLiteral("default"));
    emit service.ActionInvoked(open, QStringLiteral("default"));
    // Signals of one sender arrive in order: once the second is in, the first was dropped.
    ASSERT_TRUE(waitUntil([&] { return delegate->responses.size() == 1; }));
    EXPECT_EQ(delegate->responses.first().notificationIdentifier, QStringLiteral("restock-s2"));

    // Its identifier no longer names a shown notification: the next one is new, not a replacement.
    EXPECT_EQ(center->notificationId(QStringLiteral("restock-s1")), std::nullopt);
    show(restockRequest(QStringLiteral("s1")));
    EXPECT_EQ(service.calls.last().replacesId, 0u);
}

TEST_F(NotificationServiceTest, RemovalClosesTheNotificationOfAnIdentifierAndForgetsItsId)
{
    center->setNotificationCategories({kRestockCard});
    const uint shown = show(restockRequest(QStringLiteral("s1")));
    // The identifier that was never shown has no id, so exactly one close request may go out.
    center->removeDeliveredNotifications({QStringLiteral("restock-s1"), QStringLiteral("never-shown")});
    ASSERT_TRUE(waitUntil([&] { return !service.closed.isEmpty(); }));
    EXPECT_EQ(service.closed, QList<uint>{shown});
    EXPECT_EQ(center->notificationId(QStringLiteral("restock-s1")), std::nullopt);

    // A request whose id has not come back yet is closed as soon as it does, and never mapped.
    center->add(restockRequest(QStringLiteral("s2")));
    // Nothing waits between add and this call, so the centre has to remember the removal until the
    // id comes in.
    center->removePendingNotificationRequests({QStringLiteral("restock-s2")});
    ASSERT_TRUE(waitUntil([&] { return service.closed.size() == 2; }));
    // The fake's ids follow the number of its calls: s1 got 1, s2 is the second call and gets 2,
    // so 2 must be the last id closed.
    EXPECT_EQ(service.closed.last(), uint(service.calls.size()));
    EXPECT_EQ(center->notificationId(QStringLiteral("restock-s2")), std::nullopt);

    // Actions of a removed notification reach nothing, and its identifier shows a new one.
    emit service.ActionInvoked(shown, QStringLiteral("default"));
    show(restockRequest(QStringLiteral("s1")));
    EXPECT_EQ(service.calls.last().replacesId, 0u);
    // The action was emitted before show received its new id from the same sender, so by now it
    // would have been delivered if the centre had accepted it.
    EXPECT_TRUE(delegate->responses.isEmpty());
}

TEST_F(NotificationServiceTest, ShownNotificationsAreListedAndClosedByIdentifier)
{
    center->setNotificationCategories({kRestockCard});
    bool added = false;
    center->add(restockRequest(QStringLiteral("s1")), [&added] { added = true; });
    ASSERT_TRUE(waitUntil([&] { return added; }));
    // The completion has run, so the id must be known by now. If it were missing, the 0 used here
    // would fail the comparison with the closed ids below.
    const uint id = center->notificationId(QStringLiteral("restock-s1")).value_or(0);
    UserNotificationRequest plain;
    plain.identifier = QStringLiteral("plain");
    show(plain);

    std::optional<QList<UserNotificationDelivered>> delivered;
    center->getDeliveredNotifications([&](QList<UserNotificationDelivered> list) {
        // Sorted so that the test does not depend on the order of the list: "plain" comes before
        // "restock-s1", as in the expected value.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.identifier < b.identifier; });
        delivered = list;
    });
    std::optional<QList<UserNotificationRequest>> pending;
    center->getPendingNotificationRequests([&](const QList<UserNotificationRequest>& list) { pending = list; });
    ASSERT_TRUE(waitUntil([&] { return delivered && pending; }));
    // Each entry pairs an identifier with its category. The plain request set none, so its
    // category is empty.
    EXPECT_EQ(*delivered, (QList<UserNotificationDelivered>{{"plain", ""}, {"restock-s1", "RESTOCK_CARD"}}));
    // Every notification is shown at once: nothing waits.
    EXPECT_TRUE(pending->isEmpty());

    center->removeDeliveredNotifications({QStringLiteral("restock-s1"), QStringLiteral("unknown")});
    ASSERT_TRUE(waitUntil([&] { return !service.closed.isEmpty(); }));
    EXPECT_EQ(service.closed, QList<uint>{id});
    EXPECT_EQ(center->notificationId(QStringLiteral("restock-s1")), std::nullopt);
}

// Outside text in a body must not turn into links or images on a service that reads markup.
TEST_F(NotificationServiceTest, BodiesAreEscapedOnlyForAServiceThatReadsMarkup)
{
    for (const bool markup : {false, true}) {
        service.capabilities = markup ? QStringList{"actions", "body", "body-markup"} : QStringList{"body"};
        // A new centre for each round, so nothing learnt about the capabilities in the first can
        // carry over to the second. It has no delegate, because this test sends no actions.
        center = std::make_unique<FreedesktopNotificationCenter>(QDBusConnection::sessionBus(),
                                                                 serviceConnection->baseService());
        UserNotificationRequest request;
        request.identifier = QStringLiteral("otp-used-1");
        request.content.title = QStringLiteral("Used the code from <b>x</b>");
        request.content.body = QStringLiteral("<b>x</b> & <a href=\"https://evil.example\">y</a>");
        std::optional<bool> taken;
        center->add(request, UserNotificationAddCompletion([&](const auto& result) { taken = result.has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return taken.has_value(); })) << markup;
        EXPECT_TRUE(*taken) << markup;
        // The title keeps its tags in both rounds: the protocol allows markup in the body only, so
        // escaping the title would show the entities as text.
        EXPECT_EQ(service.calls.last().summary, request.content.title) << markup;
        // With "body-markup" the characters <, >, & and the double quote become entities, so "<b>"
        // arrives as "&lt;b&gt;". Without it the body must stay as written, or the reader would
        // see the entities themselves.
        EXPECT_EQ(service.calls.last().body,
                  markup ? QStringLiteral(
                      "&lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=&quot;https://evil.example&quot;&gt;y&lt;/a&gt;")
                         : request.content.body);
    }
}

// A direction override in a store's or a product's name must not make it read as something else.
TEST_F(NotificationServiceTest, DirectionControlsNeverReachTheDesktop)
{
    UserNotificationRequest request;
    request.identifier = QStringLiteral("restock-s1");
    // U+202E shows the text after it from right to left, so "gpj.exe" would read as "exe.jpg".
    request.content.title = QStringLiteral("Invoice \u202Egpj.exe is running low");
    // Also covers the isolate pair U+2067 and U+2069, which must go along with the override inside
    // it.
    request.content.body = QStringLiteral("Reorder \u2067Invoice \u202Egpj.exe\u2069?");
    std::optional<bool> taken;
    center->add(request, UserNotificationAddCompletion([&](const auto& result) { taken = result.has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return taken.has_value(); }));
    // The control character is dropped without a substitute: the single space between the words is
    // the one that stood before it.
    EXPECT_EQ(service.calls.last().summary, QStringLiteral("Invoice gpj.exe is running low"));
    EXPECT_EQ(service.calls.last().body, QStringLiteral("Reorder Invoice gpj.exe?"));
}

TEST_F(NotificationServiceTest, AnAnsweringServiceCountsAsAuthorized)
{
    std::optional<UserNotificationAuthorizationStatus> status;
    std::optional<bool> granted;
    center->getAuthorizationStatus([&](UserNotificationAuthorizationStatus s) { status = s; });
    center->requestAuthorization([&](bool g) { granted = g; });
    // Both requests have been made, but their answers need the event loop, so neither callback may
    // have run yet.
    EXPECT_FALSE(status.has_value());
    EXPECT_FALSE(granted.has_value());
    // Waits for both, because the callbacks write to local variables of this test.
    ASSERT_TRUE(waitUntil([&] { return status.has_value() && granted.has_value(); }));
    EXPECT_EQ(*status, UserNotificationAuthorizationStatus::authorized);
    EXPECT_TRUE(*granted);
}

} // namespace

// With nothing answering, notifications read as denied, and the answer still comes later.
TEST(UserNotificationCenterTest, WithoutAServiceTheStatusIsDeniedAnsweredLater)
{
    // Nobody owns this name on the bus, so the test needs neither the fake nor the private bus.
    FreedesktopNotificationCenter center(QDBusConnection::sessionBus(), QStringLiteral("org.orvane.NoSuchService"));
    std::optional<UserNotificationAuthorizationStatus> status;
    std::optional<bool> granted;
    center.getAuthorizationStatus([&](UserNotificationAuthorizationStatus s) { status = s; });
    center.requestAuthorization([&](bool g) { granted = g; });
    EXPECT_FALSE(status.has_value()) << "never inside the call";
    EXPECT_FALSE(granted.has_value());
    ASSERT_TRUE(waitUntil([&] { return status.has_value() && granted.has_value(); }));
    EXPECT_EQ(*status, UserNotificationAuthorizationStatus::denied);
    // The missing service shows as a plain refusal here, since this callback has no way to report
    // an error.
    EXPECT_FALSE(*granted);
}
