/*
 * Checks the folders Paths derives from the home directory and the XDG variables, and the
 * fallbacks when a variable is of no use. Each test creates a TempHome before it asks for a path,
 * then changes the environment of the running process. The answers have to follow at once, so
 * Paths cannot keep a folder from an earlier call.
 */
#include "platform/core/Paths.h"

#include "QtPrinters.h"
#include "TempHome.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(PathsTest, FoldersFollowTheXdgVariables)
{
    TempHome home;
    const QString h = home.path();
    EXPECT_EQ(Paths::homeDirectory(), h);
    EXPECT_EQ(Paths::logsDirectory(), h + QStringLiteral("/.local/state/Orvane/logs"));
    EXPECT_EQ(Paths::applicationSupportDirectory(), h + QStringLiteral("/.local/share/Orvane"));
    EXPECT_EQ(Paths::chromeNativeMessagingHostsDirectories(),
              (QStringList{h + QStringLiteral("/.config/google-chrome/NativeMessagingHosts"),
                           h + QStringLiteral("/.config/chromium/NativeMessagingHosts")}));
    EXPECT_EQ(Paths::launchAgentsDirectory(), h + QStringLiteral("/.config/systemd/user"));

    // The trailing slash is deliberate: the expected logs folder has a single slash between
    // "state" and "Orvane".
    qputenv("XDG_STATE_HOME", "/srv/state/");
    qputenv("XDG_DATA_HOME", "/srv/data");
    qputenv("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(Paths::logsDirectory(), QStringLiteral("/srv/state/Orvane/logs"));
    EXPECT_EQ(Paths::applicationSupportDirectory(), QStringLiteral("/srv/data/Orvane"));
    // value(1) gives an empty string if the list is too short, so that shows as a mismatch rather
    // than a crash.
    EXPECT_EQ(Paths::chromeNativeMessagingHostsDirectories().value(1),
              QStringLiteral("/srv/config/chromium/NativeMessagingHosts"));
    EXPECT_EQ(Paths::launchAgentsDirectory(), QStringLiteral("/srv/config/systemd/user"));
}

TEST(PathsTest, EmptyOrRelativeXdgVariablesFallBackToHome)
{
    TempHome home;
    const QString h = home.path();
    // One variable for each way of naming no usable folder: set but empty, relative, and not set
    // at all.
    qputenv("XDG_STATE_HOME", "");
    qputenv("XDG_DATA_HOME", "relative/data");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Paths::logsDirectory(), h + QStringLiteral("/.local/state/Orvane/logs"));
    EXPECT_EQ(Paths::applicationSupportDirectory(), h + QStringLiteral("/.local/share/Orvane"));
    EXPECT_EQ(Paths::launchAgentsDirectory(), h + QStringLiteral("/.config/systemd/user"));
}

} // namespace
