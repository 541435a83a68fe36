/*
 * Checks which notification categories the client offers and what setUpNotifications does with
 * them. Fixture clients run on a replaced environment whose store and centre are fakes, so each
 * row chooses the stored flags and the authorization status, then counts what reached the centre.
 * Setup installs the delegate and categories in every row, and only afterwards do the stored flags
 * and the status decide whether permission is requested. The last test goes through the live
 * environment instead, with a fake centre installed underneath it.
 */
#include "engine/CardNotifications.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/AppTimeZone.h"
#include "platform/core/Bundle.h"
#include "purchases/RestockNotificationHandler.h"

#include "FakeUserNotificationCenter.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Status = UserNotificationAuthorizationStatus;

TEST(CardNotificationCategoriesTest, TheSixCategoriesWithTheirButtons)
{
    const QList<UserNotificationCategory> expected{
        {"RESTOCK_CARD", {{"RESTOCK_NOT_NOW", "Not now", false}, {"RESTOCK_MUTE", "Don't track this", false}}},
        {"RESTOCK_DIGEST", {}},
        {"ASK_CARD", {}},
        {"PERSON_MERGE", {{"MERGE_YES", "Yes", false}, {"MERGE_NO", "No", false}}},
        {"PURCHASE_LINK", {{"PURCHASE_LINK_OPEN", "Open", true}, {"PURCHASE_LINK_NOT_NOW", "Not now", false}}},
        {"EXECUTOR_LOGIN", {{"EXECUTOR_LOGIN_OPEN", "Open", true}}},
    };
    const QList<UserNotificationCategory> categories = EngineClient::notificationCategories();
    // Equal sizes plus exactly one match for each of the distinct expected entries means the lists
    // hold the same categories, whatever their order.
    ASSERT_EQ(categories.size(), expected.size());
    for (const UserNotificationCategory& category : expected) {
        SCOPED_TRACE(category.identifier.toStdString());
        EXPECT_EQ(categories.count(category), 1);
    }
    // Comparing addresses rather than values shows that repeated calls return the same object.
    EXPECT_EQ(&personMergeCategory(), &personMergeCategory()) << "built once and shared";
}

// A client whose bundle has an identifier, with a recording centre and an in-memory store.
class NotificationSetUpTest : public ::testing::Test {
protected:
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<FakeUserNotificationCenter> center = std::make_shared<FakeUserNotificationCenter>();

    std::unique_ptr<EngineClient> makeClient()
    {
        // The store and centre lambdas go through this, so a call sees whichever objects the
        // fixture holds at that moment, and the fixture has to outlive the client.
        EngineClientEnvironment env;
        env.loadSession = [] { return std::optional<AuthSessionSnapshot>(); };
        env.defaults = [this] { return defaults; };
        env.bundleIdentifier = [] { return std::optional<QString>(QStringLiteral("com.orvane.app")); };
        env.notificationCenter = [this] { return std::static_pointer_cast<UserNotificationCenter>(center); };
        return std::make_unique<EngineClient>(QStringLiteral("http://127.0.0.1:9"), false, true, env);
    }
};

TEST_F(NotificationSetUpTest, InstallsTheDelegateRegistersTheCategoriesAndAsksOnlyAnOnboardedRestockUserNeverAsked)
{
    // Undefined marks a key that is to be left unset, which is a different case from storing
    // false.
    const QJsonValue absent(QJsonValue::Undefined);
    const struct {
        const char* name;
        QJsonValue onboarded;
        QJsonValue restockOn;
        Status status;
        // Zero status reads means the stored flags already ruled the request out, so the centre
        // was not even asked for its status.
        int statusReads;
        int requests;
    } rows[] = {
        {"never asked", true, true, Status::notDetermined, 1, 1},
        {"denied before", true, true, Status::denied, 1, 0},
        {"authorized before", true, true, Status::authorized, 1, 0},
        {"provisional", true, true, Status::provisional, 1, 0},
        {"not onboarded", false, true, Status::notDetermined, 0, 0},
        {"onboarding absent", absent, true, Status::notDetermined, 0, 0},
        {"restock off", true, false, Status::notDetermined, 0, 0},
        {"restock absent", true, absent, Status::notDetermined, 0, 0},
        {"restock not a Boolean", true, "true", Status::notDetermined, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh store and centre for each row keep flags and counts from carrying over; both
        // must be replaced before makeClient.
        defaults = Defaults::inMemory();
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(row.status);
        if (!row.onboarded.isUndefined())
            defaults->set("hasCompletedOnboarding", row.onboarded);
        if (!row.restockOn.isUndefined())
            defaults->set("restockNotificationsEnabled", row.restockOn);
        const auto client = makeClient();
        client->setUpNotifications();
        // Two passes let queued callbacks run, and also callbacks that those queue, before the
        // counts are read.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        EXPECT_EQ(center->delegate(), RestockNotificationHandler::shared());
        // Fatal on purpose: first() on the next line needs a non-empty list.
        ASSERT_EQ(center->categorySets().size(), 1);
        EXPECT_EQ(center->categorySets().first(), EngineClient::notificationCategories());
        EXPECT_EQ(center->statusReads(), row.statusReads);
        EXPECT_EQ(center->authorizationRequests(), row.requests);
        EXPECT_TRUE(center->requests().isEmpty());
    }
}

// The application's environment reaches the bundle, the installed centre and the app's zone.
TEST(EngineClientLiveNotificationsTest, TheLiveEnvironmentReachesTheRealServices)
{
    TempHome home;
    // The fake has to be installed before the live environment is asked for its centre.
    FakeUserNotificationCenter::Installed installed;
    const EngineClientEnvironment env = EngineClientEnvironment::live();
    ASSERT_TRUE(Bundle::main().bundleIdentifier().has_value());
    EXPECT_EQ(env.bundleIdentifier(), Bundle::main().bundleIdentifier());
    EXPECT_EQ(env.notificationCenter(), installed.fake);
    EXPECT_EQ(env.systemTimeZone(), QTimeZone::systemTimeZone());

    // The zone is set before the formatter is requested, so the formatter's own zone shows that it
    // follows the app's setting.
    setAppTimeZone(QTimeZone(QByteArrayLiteral("Asia/Tokyo")));
    const auto formatter = env.dateFormatter("yyyy-MM-dd", true);
    EXPECT_EQ(formatter, dateFormatter("yyyy-MM-dd", true)) << "the app's shared formatter";
    EXPECT_EQ(formatter->timeZone().id(), QByteArrayLiteral("Asia/Tokyo"));
    // The app zone outlives this test, so it is put back. The checks above are non-fatal, so this
    // line is reached even when one of them fails.
    setAppTimeZone(std::nullopt);

    // A client on that environment registers with the installed centre and reads the standard store.
    home.defaults()->setBool("hasCompletedOnboarding", true);
    home.defaults()->setBool("restockNotificationsEnabled", true);
    EngineClient client(QStringLiteral("http://127.0.0.1:9"));
    client.setUpNotifications();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(installed.fake->delegate(), RestockNotificationHandler::shared());
    EXPECT_EQ(installed.fake->categorySets().size(), 1);
    // One request needs both flags set to true and a status that is still undetermined, as in the
    // "never asked" row above.
    EXPECT_EQ(installed.fake->authorizationRequests(), 1);
}

} // namespace
} // namespace orvane
