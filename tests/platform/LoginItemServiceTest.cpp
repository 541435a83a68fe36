#include "platform/LoginItemService.h"
#include "platform/gui/Workspace.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The entry a launcher would run: the exact executable, whatever its path holds, and the login-item argument.
TEST(LoginItemService, TheWrittenEntryRunsTheExactExecutable)
{
    QTemporaryDir config;
    const QStringList executables{
        QStringLiteral("/opt/Nembry.app/Contents/MacOS/Orvane"),
        QStringLiteral("/home/a b/My Apps/Nembry.app/Contents/MacOS/Orvane"),
        QStringLiteral("/tmp/q\"uote `tick` $(touch pwned) back\\slash 100%u/Orvane"),
    };
    for (const QString& executable : executables) {
        AutostartLoginItemService service(executable, config.path());
        ASSERT_TRUE(service.registerItem()) << qPrintable(executable);
        EXPECT_EQ(service.entryPath(), config.filePath(QStringLiteral("autostart/com.orvane.app.desktop")));
        EXPECT_EQ(DesktopWorkspace::entryCommand(service.entryPath()),
                  (QStringList{executable, QStringLiteral("--login-item")}))
            << qPrintable(readAll(service.entryPath()));
        EXPECT_TRUE(service.isEnabled());
    }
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
    entry.close();
    EXPECT_FALSE(service.isEnabled());

    ASSERT_TRUE(service.registerItem()) << "registering again writes a fresh entry";
    EXPECT_TRUE(service.isEnabled());
    ASSERT_TRUE(service.unregisterItem());
    EXPECT_FALSE(QFile::exists(service.entryPath()));
    EXPECT_FALSE(service.isEnabled());
}

TEST(LoginItemService, AFileInPlaceOfTheFolderFailsAndLeavesNothingBehind)
{
    QTemporaryDir config;
    QFile blocker(config.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    AutostartLoginItemService service(QStringLiteral("/opt/Nembry.app/Contents/MacOS/Orvane"), config.path());
    const auto registered = service.registerItem();
    ASSERT_FALSE(registered);
    EXPECT_FALSE(registered.error().isEmpty());
    EXPECT_FALSE(service.isEnabled());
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
    EXPECT_EQ(service.entryPath(), QDir::homePath() + QStringLiteral("/.config/autostart/com.orvane.app.desktop"));
}

} // namespace
} // namespace orvane
