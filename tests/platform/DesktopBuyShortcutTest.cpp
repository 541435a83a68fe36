#include "platform/DesktopBuyShortcut.h"

#include "WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

// GIO names a struct member `signals`, which Qt defines as a keyword: undefined around the header only.
#undef signals
#include <gio/gio.h>
#define signals Q_SIGNALS

#include <gtest/gtest.h>

using namespace orvane;
namespace Shortcut = DesktopBuyShortcut;

namespace {

TEST(DesktopBuyShortcutTest, TheDesktopComesFromTheSessionsDesktopNames)
{
    const struct {
        const char* value;
        Shortcut::Desktop desktop;
    } rows[] = {
        {"KDE", Shortcut::Desktop::plasma},
        {"GNOME", Shortcut::Desktop::gnome},
        {"ubuntu:GNOME", Shortcut::Desktop::gnome},
        {"GNOME-Classic:GNOME", Shortcut::Desktop::gnome},
        {"kde", Shortcut::Desktop::plasma},
        {"XFCE", Shortcut::Desktop::other},
        {"", Shortcut::Desktop::other},
        {"GNOME-Flashback", Shortcut::Desktop::other},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Shortcut::detect(row.value), row.desktop) << row.value;
}

// GNOME's own settings schemas, on a settings backend that lives in this test's process only.
TEST(DesktopBuyShortcutTest, TheGnomeShortcutIsAddedBesideTheUsersOwnAndReadBack)
{
    qputenv("GSETTINGS_BACKEND", "memory");
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, Shortcut::kMediaKeysSchema, TRUE)
                                     : nullptr;
    if (!schema)
        GTEST_SKIP() << "GNOME's keyboard settings schemas are not installed (gnome-settings-daemon-common)";
    g_settings_schema_unref(schema);
    EXPECT_EQ(Shortcut::gnomeBinding()->listed, false);

    // A shortcut of the user's own stays.
    const char* mine = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
    GSettings* keys = g_settings_new(Shortcut::kMediaKeysSchema);
    const gchar* before[] = {mine, nullptr};
    g_settings_set_strv(keys, Shortcut::kCustomKeybindingsKey, before);

    ASSERT_TRUE(Shortcut::addGnomeBinding());
    ASSERT_TRUE(Shortcut::addGnomeBinding()) << "adding again changes nothing";
    const auto binding = Shortcut::gnomeBinding();
    ASSERT_TRUE(binding);
    EXPECT_EQ(*binding, (Shortcut::GnomeBinding{"Buy with Nembry", "xdg-open nembry://buy", "<Super><Shift>b", true}));
    gchar** paths = g_settings_get_strv(keys, Shortcut::kCustomKeybindingsKey);
    QStringList listed;
    for (gchar** path = paths; *path; ++path)
        listed << QString::fromUtf8(*path);
    g_strfreev(paths);
    g_object_unref(keys);
    EXPECT_EQ(listed, (QStringList{mine, Shortcut::kBindingPath}));
}

TEST(DesktopBuyShortcutTest, TheKRunnerFileNamesTheAppsRunnerOnTheBus)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("krunner/dbusplugins/com.orvane.app.buy.desktop"));
    ASSERT_TRUE(Shortcut::writeRunnerFile(path));
    QSettings entry(path, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value("X-KDE-ServiceTypes").toString(), "Plasma/Runner");
    EXPECT_EQ(entry.value("X-Plasma-API").toString(), "DBus");
    EXPECT_EQ(entry.value("X-Plasma-DBusRunner-Service").toString(), Shortcut::kRunnerService);
    EXPECT_EQ(entry.value("X-Plasma-DBusRunner-Path").toString(), Shortcut::kRunnerPath);
    EXPECT_EQ(entry.value("X-KDE-PluginInfo-EnabledByDefault").toString(), "true");
    EXPECT_FALSE(entry.value("X-KDE-PluginInfo-Name").toString().isEmpty());
    // Written again, it replaces the old file.
    ASSERT_TRUE(Shortcut::writeRunnerFile(path));
    EXPECT_EQ(QFileInfo(path).permissions() & QFile::ReadOther, QFile::ReadOther) << "KRunner reads it";
}

// KRunner asks the app over the session bus; when the app is not running, the bus starts it from the user's service
// file. A bus of the test's own reads the file as the session bus does and starts the program it names, in a folder
// whose name holds a space, both quotes, a dollar sign and a backslash.
TEST(DesktopBuyShortcutTest, TheBusStartsTheAppFromItsServiceFileQuietly)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QTemporaryDir folder;
    const QString services = folder.filePath(QStringLiteral("dbus-1/services"));
    const QString program = folder.filePath(QStringLiteral("it's \"Nembry\" $HOME\\x/Orvane"));
    const QString record = folder.filePath(QStringLiteral("started.txt"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Records how it was started and ends at once: without a name of its own the bus reports a failed start.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit 1\n").arg(record).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString serviceFile = services + QStringLiteral("/com.orvane.app.service");
    ASSERT_TRUE(Shortcut::writeActivationFile(program, serviceFile));
    EXPECT_FALSE(Shortcut::activationFile(QStringLiteral("/opt/two\nlines/Orvane"))) << "no line break in a command";

    const QString config = folder.filePath(QStringLiteral("bus.conf"));
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>"
                                  "<type>session</type><listen>unix:tmpdir=%1</listen><servicedir>%2</servicedir>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(folder.path(), services)
                       .toUtf8());
    }
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1"),
                       QStringLiteral("--nofork")});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return bus.canReadLine(); }, std::chrono::seconds(20)));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    {
        QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("activation-test"));
        ASSERT_TRUE(connection.isConnected());
        // As KRunner's first call does: the bus starts the named program with the quiet-start argument.
        QDBusMessage start = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                            QStringLiteral("/org/freedesktop/DBus"),
                                                            QStringLiteral("org.freedesktop.DBus"),
                                                            QStringLiteral("StartServiceByName"));
        start << QString::fromLatin1(Shortcut::kRunnerService) << 0u;
        QDBusPendingCall pending = connection.asyncCall(start);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }, std::chrono::seconds(20)));
        QFile started(record);
        ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << qPrintable(pending.error().message());
        EXPECT_EQ(started.readAll(), QByteArray("--krunner\n"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("activation-test"));
    bus.terminate();
    bus.waitForFinished();
}

// KRunner's side of the bus: it calls Match as the user types and Run on the chosen match.
TEST(DesktopBuyShortcutTest, TheRunnerAnswersMatchAndRunOverTheBus)
{
    if (qgetenv("ORVANE_SECRET_SERVICE_TESTS") != "1")
        GTEST_SKIP() << "needs the private session bus of ./x test";
    QList<QUrl> opened;
    KRunnerBuyRunner runner([&opened](const QUrl& url) { opened.append(url); });
    // The runner sits on a connection of its own, the way the app serves it; this test calls it as KRunner does.
    const QString name = QStringLiteral("krunner-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection own = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    ASSERT_TRUE(own.registerObject(QLatin1String(Shortcut::kRunnerPath), &runner, QDBusConnection::ExportAllSlots));
    const auto call = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(own.baseService(), QLatin1String(Shortcut::kRunnerPath),
                                                              QLatin1String(Shortcut::kRunnerInterface), method);
        message.setArguments(arguments);
        // Asynchronous: the runner answers on this thread's event loop.
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    };

    const QDBusMessage typed = call(QStringLiteral("Match"), {QStringLiteral("Buy running socks ")});
    ASSERT_EQ(typed.type(), QDBusMessage::ReplyMessage) << qPrintable(typed.errorMessage());
    EXPECT_EQ(typed.signature(), QStringLiteral("a(sssida{sv})"));
    const auto matches = qdbus_cast<QList<KRunnerMatch>>(typed.arguments().constFirst());
    ASSERT_EQ(matches.size(), 1);
    EXPECT_EQ(matches[0].text, QStringLiteral("Buy with Nembry"));
    EXPECT_EQ(matches[0].properties.value(QStringLiteral("subtext")).toString(), QStringLiteral("running socks"));
    EXPECT_EQ(matches[0].type, KRunnerBuyRunner::kExactMatch);

    const QDBusMessage other = call(QStringLiteral("Match"), {QStringLiteral("weather in Oslo")});
    EXPECT_TRUE(qdbus_cast<QList<KRunnerMatch>>(other.arguments().constFirst()).isEmpty());
    const QDBusMessage actions = call(QStringLiteral("Actions"), {});
    EXPECT_EQ(actions.signature(), QStringLiteral("a(sss)"));

    EXPECT_EQ(call(QStringLiteral("Run"), {matches[0].id, QString()}).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), QStringLiteral("nembry://buy?q=running%20socks"));

    // "buy" alone opens the box to type in.
    const QDBusMessage bare = call(QStringLiteral("Match"), {QStringLiteral("buy")});
    const auto bareMatches = qdbus_cast<QList<KRunnerMatch>>(bare.arguments().constFirst());
    ASSERT_EQ(bareMatches.size(), 1);
    call(QStringLiteral("Run"), {bareMatches[0].id, QString()});
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("nembry://buy")));

    own.unregisterObject(QLatin1String(Shortcut::kRunnerPath));
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
