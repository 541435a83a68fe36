/*
 * Checks what installing the buy shortcut answers and leaves behind, desktop by desktop. Both
 * tests go through one helper that turns the callback into a return value: it starts the install,
 * checks that no answer came inside the call, waits, and hands back the success sentence or the
 * failure. The KRunner case writes to a temporary folder and reads the service file back, while
 * the GNOME case reads the settings back through DesktopBuyShortcut. Sentences are compared word
 * for word, so a change of wording in the app has to be made here too.
 */
#include "sources/SpotlightBuyShortcut.h"

#include "WaitUntil.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

using Desktop = SpotlightBuyShortcut::Desktop;
using Result = std::expected<QString, SpotlightBuyShortcut::Failure>;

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
    // These are EXPECT checks because the ASSERT forms return without a value, which does not
    // compile in a function that returns a Result.
    EXPECT_FALSE(result.has_value()) << "answered inside the call";
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(answers, 1);
    // If the wait ran out, the optional is still empty; the caller then gets an ordinary failure
    // reading "no answer" and its own checks report it.
    return result.value_or(std::unexpected(SpotlightBuyShortcut::Failure{QStringLiteral("no answer")}));
}

TEST(SpotlightBuyShortcutTest, EachDesktopGetsItsOwnShortcutOrTheStepsToAddOne)
{
    QTemporaryDir folder;
    // Neither krunner/dbusplugins nor dbus-1/services exists in the new folder, so the install has
    // to make the parent folders too.
    const QString runnerFile = folder.filePath(QStringLiteral("krunner/dbusplugins/com.orvane.app.buy.desktop"));
    const QString serviceFile = folder.filePath(QStringLiteral("dbus-1/services/com.orvane.app.service"));
    const QString app = QStringLiteral("/opt/Nembry.app/Contents/MacOS/Orvane");
    const Result added = install({Desktop::plasma, runnerFile, serviceFile, app});
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, "Added to KRunner. Press Alt+Space, type \u201cbuy\u201d and the product, then Return. KRunner "
                      "starts Nembry when it isn\u2019t running.");
    EXPECT_TRUE(QFileInfo::exists(runnerFile));
    QFile service(serviceFile);
    ASSERT_TRUE(service.open(QIODevice::ReadOnly));
    EXPECT_EQ(service.readAll(), "[D-BUS Service]\nName=com.orvane.app\nExec='" + app.toUtf8() + "' --krunner\n");

    // The entry is there but nothing can start the app for it: the sentence says it answers only while it runs.
    const QString blockedService = folder.filePath(QStringLiteral("runner"));
    // Opening for writing creates a plain file, and a folder cannot be made beneath a file. The
    // service file therefore fails while the entry, whose path is good, still counts as added.
    QFile(blockedService).open(QIODevice::WriteOnly);
    const Result runningOnly = install(
        {Desktop::plasma, runnerFile, blockedService + QStringLiteral("/dbus-1/services/x.service"), app});
    ASSERT_TRUE(runningOnly);
    EXPECT_TRUE(runningOnly->endsWith(" It answers only while Nembry is running.")) << qPrintable(*runningOnly);

    // A folder that cannot be made: a sentence, never the system's error.
    const QString blocked = folder.filePath(QStringLiteral("file"));
    QFile(blocked).open(QIODevice::WriteOnly);
    const Result refused = install(
        {Desktop::plasma, blocked + QStringLiteral("/krunner/entry.desktop"), serviceFile, app});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "Nembry couldn\u2019t add its entry to KRunner: the folder in your home "
                                             "for KRunner\u2019s entries couldn\u2019t be written.");

    const Result elsewhere = install({Desktop::other, {}, {}, {}});
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().description(), "This desktop has no shortcut Nembry can add for you.");
    EXPECT_EQ(SpotlightBuyShortcut::manualInstructions(),
              "In your desktop\u2019s keyboard settings, add a custom shortcut named \u201cBuy with Nembry\u201d that "
              "runs:\nxdg-open nembry://buy\nPressing it opens \u201cWhat do you want to buy?\u201d in Nembry.");
}

TEST(SpotlightBuyShortcutTest, OnGnomeTheShortcutLandsInGnomesSettings)
{
    // The memory backend keeps GSettings writes inside this process, away from the user's own
    // settings. It has to be chosen before the install first touches GSettings.
    qputenv("GSETTINGS_BACKEND", "memory");
    const Result added = install({Desktop::gnome, {}, {}, {}});
    // The binding is empty when the schemas are missing. The failure sentence is still checked
    // before the skip, so this branch tests something too.
    if (!DesktopBuyShortcut::gnomeBinding()) {
        // Without GNOME's schemas the install says so instead.
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().description(),
                  "GNOME\u2019s keyboard settings aren\u2019t installed on this computer.");
        GTEST_SKIP() << "GNOME's keyboard settings schemas are not installed (gnome-settings-daemon-common)";
    }
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, "Added. Press Super+Shift+B anywhere to open \u201cWhat do you want to buy?\u201d in Nembry.");
    EXPECT_TRUE(DesktopBuyShortcut::gnomeBinding()->listed);
    EXPECT_EQ(DesktopBuyShortcut::gnomeBinding()->command, "xdg-open nembry://buy");
}

} // namespace
