#include "sources/SpotlightBuyShortcut.h"

#include "WaitUntil.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

using Desktop = SpotlightBuyShortcut::Desktop;
using Result = std::expected<void, SpotlightBuyShortcut::Failure>;

// Runs an install for the desktop and waits for its one answer, which never comes inside the call.
Result install(SpotlightBuyShortcut::InstallOptions options)
{
    std::optional<Result> result;
    int answers = 0;
    SpotlightBuyShortcut::install(
        [&](Result r) {
            ++answers;
            result = std::move(r);
        },
        std::move(options));
    EXPECT_FALSE(result.has_value()) << "answered inside the call";
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(answers, 1);
    return result.value_or(std::unexpected(SpotlightBuyShortcut::Failure{QStringLiteral("no answer")}));
}

TEST(SpotlightBuyShortcutTest, EachDesktopGetsItsOwnShortcutOrTheStepsToAddOne)
{
    QTemporaryDir folder;
    const QString runnerFile = folder.filePath(QStringLiteral("krunner/dbusplugins/com.orvane.app.buy.desktop"));
    EXPECT_TRUE(install({Desktop::plasma, runnerFile}));
    EXPECT_TRUE(QFileInfo::exists(runnerFile));

    // A folder that cannot be made: a sentence, never the system's error.
    const QString blocked = folder.filePath(QStringLiteral("file"));
    QFile(blocked).open(QIODevice::WriteOnly);
    const Result refused = install({Desktop::plasma, blocked + QStringLiteral("/krunner/entry.desktop")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "Nembry couldn\u2019t add its entry to KRunner: the folder in your home "
                                             "for KRunner\u2019s entries couldn\u2019t be written.");

    const Result elsewhere = install({Desktop::other, {}});
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().description(), "This desktop has no shortcut Nembry can add for you.");
    EXPECT_EQ(SpotlightBuyShortcut::manualInstructions(),
              "In your desktop\u2019s keyboard settings, add a custom shortcut named \u201cBuy with Nembry\u201d that "
              "runs:\nxdg-open nembry://buy\nPressing it opens \u201cWhat do you want to buy?\u201d in Nembry.");
}

TEST(SpotlightBuyShortcutTest, OnGnomeTheShortcutLandsInGnomesSettings)
{
    qputenv("GSETTINGS_BACKEND", "memory");
    const Result added = install({Desktop::gnome, {}});
    if (!DesktopBuyShortcut::gnomeBinding()) {
        // Without GNOME's schemas the install says so instead.
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().description(),
                  "GNOME\u2019s keyboard settings aren\u2019t installed on this computer.");
        GTEST_SKIP() << "GNOME's keyboard settings schemas are not installed (gnome-settings-daemon-common)";
    }
    ASSERT_TRUE(added);
    EXPECT_TRUE(DesktopBuyShortcut::gnomeBinding()->listed);
    EXPECT_EQ(DesktopBuyShortcut::gnomeBinding()->command, "xdg-open nembry://buy");
}

} // namespace
