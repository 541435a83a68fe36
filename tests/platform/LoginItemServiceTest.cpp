/*
 * Tests the desktop entry that starts the app at login. Entries are written into temporary config
 * folders or a temporary home, then read back as raw text and through
 * DesktopWorkspace::entryCommand, the parser that turns an entry into a command. The tests cover
 * the quoting of the executable, the icon, how the enabled state follows the file, a folder that
 * can't be made and where the entry lives.
 */
#include "platform/LoginItemService.h"
#include "platform/core/Bundle.h"
#include "platform/gui/Workspace.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A file that can't be opened reads as empty text, so a missing entry shows up as a missing value
// in the checks that follow.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Gives the raw value of the first line that starts with the key and an equals sign, with no
// unescaping, so Exec does not pick up a TryExec line. A missing key and an empty value both give
// an empty string.
QString entryValue(const QString& text, const QString& key)
{
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return {};
}

// The entry a launcher would run: the exact executable, whatever its path holds, and the login-item argument. A path
// without a reserved character stays bare, since launchers that split at blanks without reading quotes (xdg-open's
// generic mode) would take the quotes for part of the program's name.
TEST(LoginItemService, TheWrittenEntryRunsTheExactExecutable)
{
    QTemporaryDir config;
    // Two layers of escaping meet in the last row. Quoting puts a backslash before a quote,
    // backtick, dollar or backslash, and the entry's string format then doubles each backslash. So
    // a quote is written with two backslashes before it and a single backslash becomes four. A
    // percent sign is doubled because it starts a field code, but needs no quotes by itself.
    const struct {
        QString executable;
        QString exec; // the line as written
    } rows[] = {
        {QStringLiteral("/opt/Nembry.app/Contents/MacOS/Orvane"),
         QStringLiteral("/opt/Nembry.app/Contents/MacOS/Orvane --login-item")},
        {QStringLiteral("/opt/x-1_2+3=4,5@6.app/Orvane"), QStringLiteral("/opt/x-1_2+3=4,5@6.app/Orvane --login-item")},
        {QStringLiteral("/opt/100%u/Orvane"), QStringLiteral("/opt/100%%u/Orvane --login-item")},
        {QStringLiteral("/home/a b/My Apps/Nembry.app/Contents/MacOS/Orvane"),
         QStringLiteral("\"/home/a b/My Apps/Nembry.app/Contents/MacOS/Orvane\" --login-item")},
        {QStringLiteral("/opt/~me/Orvane"), QStringLiteral("\"/opt/~me/Orvane\" --login-item")},
        {QStringLiteral("/tmp/q\"uote `tick` $(touch pwned) back\\slash 100%u/Orvane"),
         QStringLiteral(
             "\"/tmp/q\\\\\"uote \\\\`tick\\\\` \\\\$(touch pwned) back\\\\\\\\slash 100%%u/Orvane\" --login-item")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.executable.toStdString());
        AutostartLoginItemService service(row.executable, config.path());
        ASSERT_TRUE(service.registerItem());
        EXPECT_EQ(service.entryPath(), config.filePath(QStringLiteral("autostart/com.orvane.app.desktop")));
        EXPECT_EQ(entryValue(readAll(service.entryPath()), QStringLiteral("Exec")), row.exec);
        // The line above pins the written bytes; this one proves that parsing them gives back the
        // original path as a single argument.
        EXPECT_EQ(DesktopWorkspace::entryCommand(service.entryPath()),
                  (QStringList{row.executable, QStringLiteral("--login-item")}))
            << qPrintable(readAll(service.entryPath()));
        EXPECT_TRUE(service.isEnabled());
    }
}

// The service the app uses names the icon the build drew into this bundle, so the desktop shows the app's own.
TEST(LoginItemService, TheLiveEntryNamesTheBundlesIcon)
{
    // Has to exist before the service registers, so that the entry lands in the temporary home and
    // not in the user's own autostart folder.
    TempHome home;
    const std::shared_ptr<LoginItemService> service = LoginItemService::live();
    ASSERT_TRUE(service->registerItem());
    const QString text = readAll(home.filePath(QStringLiteral(".config/autostart/com.orvane.app.desktop")));
    const QString icon = entryValue(text, QStringLiteral("Icon"));
    ASSERT_FALSE(icon.isEmpty()) << qPrintable(text);
    // The slash keeps a sibling folder whose name merely begins like the resources folder from
    // matching.
    EXPECT_TRUE(icon.startsWith(Bundle::main().resourcesPath() + u'/')) << qPrintable(icon);
    // An image that can't be loaded has size 0x0, so this also proves that the file exists and
    // decodes.
    EXPECT_EQ(QImage(icon).size(), QSize(256, 256)) << qPrintable(icon);
}

TEST(LoginItemService, StatusFollowsTheEntryAndItsHiddenKey)
{
    QTemporaryDir config;
    AutostartLoginItemService service(QStringLiteral("/opt/Nembry.app/Contents/MacOS/Orvane"), config.path());
    EXPECT_FALSE(service.isEnabled());
    EXPECT_TRUE(service.unregisterItem()) << "nothing to remove is no error";

    ASSERT_TRUE(service.registerItem());
    QFile entry(service.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::Append));
    entry.write("Hidden=true\n");
    // Closing flushes the added line before the service reads the file again.
    entry.close();
    // The file is still there, so the enabled state has to come from its content and not just its
    // existence.
    EXPECT_FALSE(service.isEnabled());

    // If the old file were kept or appended to, the Hidden line would survive and the item would
    // stay disabled.
    ASSERT_TRUE(service.registerItem()) << "registering again writes a fresh entry";
    EXPECT_TRUE(service.isEnabled());
    ASSERT_TRUE(service.unregisterItem());
    EXPECT_FALSE(QFile::exists(service.entryPath()));
    EXPECT_FALSE(service.isEnabled());
}

TEST(LoginItemService, AFileInPlaceOfTheFolderFailsAndLeavesNothingBehind)
{
    QTemporaryDir config;
    // A plain file with the folder's name makes it impossible to create the folder.
    QFile blocker(config.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    AutostartLoginItemService service(QStringLiteral("/opt/Nembry.app/Contents/MacOS/Orvane"), config.path());
    const auto registered = service.registerItem();
    ASSERT_FALSE(registered);
    EXPECT_FALSE(registered.error().isEmpty());
    EXPECT_FALSE(service.isEnabled());
    // Hidden names are listed too, so a leftover temporary file that starts with a dot would show
    // up beside the blocker.
    EXPECT_EQ(QDir(config.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("autostart")});
}

TEST(LoginItemService, TheEntryLivesUnderTheConfigFolderOfTheEnvironment)
{
    TempHome home;
    AutostartLoginItemService service(QStringLiteral("/opt/Nembry.app/Contents/MacOS/Orvane"));
    EXPECT_EQ(service.entryPath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/com.orvane.app.desktop"));
    qunsetenv("XDG_CONFIG_HOME"); // TempHome restores it
    // The same service object now gives another path, so the environment is read on each call and
    // not kept from construction.
    EXPECT_EQ(service.entryPath(), QDir::homePath() + QStringLiteral("/.config/autostart/com.orvane.app.desktop"));
}

} // namespace
} // namespace orvane
