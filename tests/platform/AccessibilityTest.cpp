#include "platform/Accessibility.h"

#include "FakeAccessibility.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A settings portal on its own bus connection: answers the keys it holds, and an error for the others,
// as a desktop without that setting does.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QHash<QString, QVariant> values; // "namespace key" → value

public slots:
    QDBusVariant Read(const QString& ns, const QString& key)
    {
        const auto it = values.constFind(ns + u' ' + key);
        if (it == values.cend()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key"));
            return {};
        }
        // The portal wraps the value in one more variant than it declares.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*it)));
    }
};

class PortalAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-accessibility-portal"));
        ASSERT_TRUE(m_bus.isConnected());
        ASSERT_TRUE(m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots));
        // A name of our own, so another test's stand-in portal on the same bus never answers in its place.
        service = QStringLiteral("org.orvane.test.AccessibilityPortal.p%1").arg(QCoreApplication::applicationPid());
        ASSERT_TRUE(m_bus.registerService(service));
    }

    void TearDown() override
    {
        if (!m_bus.isConnected())
            return;
        m_bus.unregisterService(service);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-accessibility-portal"));
    }

    void changeSetting(const QString& ns, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << ns << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(m_bus.send(signal));
    }

    FakeSettingsPortal portal;
    QString service;

private:
    QDBusConnection m_bus{QString()};
};

TEST_F(PortalAccessibilityTest, FollowsTheReducedMotionSettingAndTheDesktopsAnimations)
{
    portal.values.insert(QStringLiteral("org.freedesktop.appearance reduced-motion"), 1u);
    // This desktop has no "enable-animations": the read fails and counts as animations on.
    PortalAccessibility accessibility(QDBusConnection::sessionBus(), service);
    QSignalSpy changed(&accessibility, &Accessibility::reduceMotionChanged);
    EXPECT_FALSE(accessibility.reduceMotion()); // until the portal answers
    ASSERT_TRUE(waitUntil([&] { return accessibility.reduceMotion(); }));
    EXPECT_EQ(changed.count(), 1);

    changeSetting(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("reduced-motion"), 0u);
    ASSERT_TRUE(waitUntil([&] { return !accessibility.reduceMotion(); }));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.last(), QList<QVariant>{false});

    // Animations off, then on, flip it and emit once each; other settings change nothing.
    changeSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), false);
    ASSERT_TRUE(waitUntil([&] { return accessibility.reduceMotion(); }));
    changeSetting(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1u);
    changeSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true);
    ASSERT_TRUE(waitUntil([&] { return !accessibility.reduceMotion(); }));
    EXPECT_EQ(changed.count(), 4);
}

TEST(PortalAccessibility, WithoutAPortalMotionIsNotReduced)
{
    PortalAccessibility accessibility(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_FALSE(accessibility.reduceMotion());
}

TEST(Accessibility, AFakeReplacesTheLiveSettingsUntilItGoes)
{
    const auto live = Accessibility::current();
    {
        FakeAccessibility::Installed installed;
        EXPECT_EQ(Accessibility::current(), installed.fake);
        QSignalSpy changed(installed.fake.get(), &Accessibility::reduceMotionChanged);
        installed.fake->setReduceMotion(true);
        installed.fake->setReduceMotion(true);
        EXPECT_TRUE(Accessibility::current()->reduceMotion());
        EXPECT_EQ(changed.count(), 1);
    }
    EXPECT_EQ(Accessibility::current(), live);
}

} // namespace

#include "AccessibilityTest.moc"
