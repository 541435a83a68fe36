/*
 * Checks how a stored appearance text and two desktop flags become the colours in use. Both are
 * first resolved as plain values, then applied through the shared controller, which the palette
 * and the application's colours follow. That controller outlives each test, so the fixture puts it
 * back. The last test runs a fake portal and the reader under test as two clients of a private
 * bus, both served by the one event loop.
 */
#include "uikit/AppAppearance.h"

#include "foundation/defaults/Defaults.h"

#include "IsolatedBus.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::IsolatedBus;

namespace {

class AppAppearanceTest : public ::testing::Test {
protected:
    // The controller is shared by the whole process: a dark choice or desktop state left behind
    // would change what the next test starts from.
    void TearDown() override
    {
        AppearanceController::shared().setSystemState(false, false);
        AppearanceController::shared().setChoice(AppAppearance::system);
    }
};

TEST_F(AppAppearanceTest, StoredTextsAndCases)
{
    EXPECT_EQ(allAppAppearances(),
              (QList<AppAppearance>{AppAppearance::system, AppAppearance::light, AppAppearance::dark}));
    EXPECT_EQ(rawValue(AppAppearance::dark), QStringLiteral("dark"));

    auto defaults = Defaults::inMemory();
    EXPECT_EQ(storedAppAppearance(*defaults), AppAppearance::system);
    struct Case {
        QJsonValue stored;
        AppAppearance expected;
    };
    // Matching is exact: "Dark" with a capital and a boolean both read as system, without an
    // error. Every row overwrites the same key, so no row depends on the one before it.
    const Case cases[] = {
        {QStringLiteral("light"), AppAppearance::light},   {QStringLiteral("dark"), AppAppearance::dark},
        {QStringLiteral("system"), AppAppearance::system}, {QStringLiteral("Dark"), AppAppearance::system},
        {QStringLiteral(""), AppAppearance::system},       {true, AppAppearance::system},
    };
    for (const auto& c : cases) {
        defaults->set(QStringLiteral("appearance"), c.stored);
        EXPECT_EQ(storedAppAppearance(*defaults), c.expected) << c.stored.toVariant().toString().toStdString();
    }
}

TEST_F(AppAppearanceTest, ResolutionTable)
{
    struct Case {
        AppAppearance choice;
        bool systemDark;
        bool highContrast;
        Appearance expected;
    };
    // High contrast does not pick light or dark, it selects the variant of whichever was resolved:
    // a dark choice on a light desktop gives highContrastDark. The choice beats the desktop's
    // mode, so light stays light with systemDark true.
    const Case cases[] = {
        {AppAppearance::system, false, false, Appearance::light},
        {AppAppearance::system, true, false, Appearance::dark},
        {AppAppearance::light, true, false, Appearance::light},
        {AppAppearance::dark, false, false, Appearance::dark},
        {AppAppearance::dark, false, true, Appearance::highContrastDark},
        {AppAppearance::system, false, true, Appearance::highContrastLight},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveAppearance(c.choice, c.systemDark, c.highContrast), c.expected);
}

TEST_F(AppAppearanceTest, ApplyForcesAndReleasesTheAppearance)
{
    auto defaults = Defaults::inMemory();
    AppearanceController& controller = AppearanceController::shared();
    controller.setSystemState(false, false);
    QSignalSpy changed(&controller, &AppearanceController::changed);

    defaults->setString(QStringLiteral("appearance"), QStringLiteral("dark"));
    applyAppAppearance(*defaults);
    EXPECT_EQ(controller.effective(), Appearance::dark);
    EXPECT_EQ(currentAppearance(), Appearance::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), OVPalette::paper().resolve(Appearance::dark));
    // A forced appearance ignores the desktop's mode.
    controller.setSystemState(false, false);
    EXPECT_EQ(controller.effective(), Appearance::dark);

    // Back to system: a later change of the desktop's mode shows at once.
    defaults->setString(QStringLiteral("appearance"), QStringLiteral("system"));
    applyAppAppearance(*defaults);
    EXPECT_EQ(controller.effective(), Appearance::light);
    controller.setSystemState(true, false);
    EXPECT_EQ(controller.effective(), Appearance::dark);
    EXPECT_EQ(OVPalette::ink().color(), OVPalette::ink().resolve(Appearance::dark));
    // Light to dark by the choice, dark to light on release, light to dark by the desktop: three
    // changes. The repeated setSystemState under the forced choice adds none, since the effective
    // appearance stays the same.
    EXPECT_EQ(changed.count(), 3);

    // Applying the same choice again changes nothing.
    applyAppAppearance(*defaults);
    EXPECT_EQ(changed.count(), 3);
}

} // namespace

namespace {

// A stand-in for the desktop's settings portal, on its own bus connection.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // In the portal's convention 1 asks for dark, and a contrast of 0 states no preference, so the
    // first reads must give dark without high contrast.
    uint colorScheme = 1;
    uint contrast = 0;

public slots:
    // Exported over D-Bus as a slot, so its name and argument types are what a caller must match.
    // Any key but color-scheme is answered with the contrast, whatever the namespace.
    QDBusVariant Read(const QString& ns, const QString& key)
    {
        const uint v = key == u"color-scheme" ? colorScheme : contrast;
        Q_UNUSED(ns);
        // The portal wraps the value in one more variant than it declares.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(v)));
    }
};

// On a bus of the test's own, where no portal of the machine can be started in the fake's place.
TEST(DesktopAppearancePortal, ReadsAndFollowsTheColourSchemeAndContrast)
{
    // Declared first so that it is destroyed last, after the connections that use it.
    const IsolatedBus bus;
    ASSERT_EQ(bus.problem(), std::nullopt);
    QDBusConnection fakeBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-portal"));
    QDBusConnection appBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("app"));
    ASSERT_TRUE(fakeBus.isConnected());
    ASSERT_TRUE(appBus.isConnected());
    FakeSettingsPortal fake;
    ASSERT_TRUE(fakeBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fakeBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    {
        DesktopAppearancePortal portal(appBus);
        QSignalSpy changed(&portal, &DesktopAppearancePortal::changed);
        // Two reports, one for each setting read. Waiting for both matters for highContrast, which
        // would also be false before its answer arrived.
        EXPECT_TRUE(waitUntil([&] { return changed.count() >= 2; }));
        EXPECT_TRUE(portal.prefersDark());
        EXPECT_FALSE(portal.highContrast());

        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("contrast")
               << QVariant::fromValue(QDBusVariant(1u));
        ASSERT_TRUE(fakeBus.send(signal));
        EXPECT_TRUE(waitUntil([&] { return portal.highContrast(); }));
        EXPECT_TRUE(portal.prefersDark());
        ASSERT_FALSE(changed.isEmpty());
        // The arguments are the full state, dark first and then contrast, so a change of one
        // setting repeats the other.
        EXPECT_EQ(changed.last(), (QList<QVariant>{true, true}));
    }

    // Without a portal on the bus nothing is reported, and nothing is started in its place.
    fakeBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    {
        DesktopAppearancePortal portal(appBus);
        QSignalSpy changed(&portal, &DesktopAppearancePortal::changed);
        QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("GetId"));
        // Both reads were sent before this call, so their errors are back by the time its answer is.
        EXPECT_EQ(appBus.call(ping).type(), QDBusMessage::ReplyMessage);
        // The call waits for its own answer only; replies to the earlier reads may still be queued
        // and need the event loop before the spy is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(changed.isEmpty());
        EXPECT_FALSE(portal.prefersDark());
    }

    // This drops the names from Qt's registry. The connections close once the local handles are
    // gone too, which happens before the bus is destroyed.
    QDBusConnection::disconnectFromBus(QStringLiteral("app"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

} // namespace

#include "AppearanceTest.moc"
