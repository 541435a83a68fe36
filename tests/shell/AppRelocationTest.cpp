/*
 * Tests how a bundle with the legacy name moves to the new one: first the decision taken from
 * path, target and writability, then the launch step that acts on it, then the version text used
 * in its log lines. Bundles and moves are real, inside temporary folders, while the relaunch, the
 * quit, the clock and the pid are faked and recorded. The fixture's lambdas read its members at
 * call time, so a test may change bundle, defaults or waiterStarts between calls. The file manager
 * is held by value, so a test that needs another one assigns env.fileManager.
 */
#include "shell/AppRelocation.h"

#include "CapturingLog.h"
#include "FakeLoginItemService.h"
#include "LaunchTestSupport.h"
#include "TestBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

const QString kCategory = QStringLiteral("com.orvane.Relocation");
const QVariantMap kRunningInfo{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.9")},
                               {QStringLiteral("CFBundleVersion"), QStringLiteral("41")}};

// Keeps the live file operations and replaces the writability answer alone, so a case for an
// unwritable folder does not depend on real permissions, which would not stop a test run as root.
AppRelocation::FileManager withWritability(bool writable)
{
    AppRelocation::FileManager fm = AppRelocation::FileManager::live();
    fm.isWritable = [writable](const QString&) { return writable; };
    return fm;
}

TEST(AppRelocationPlan, OnlyTheExactLegacyNameMovesAndOnlyToAFreeName)
{
    using AppRelocation::Plan;
    using AppRelocation::Reason;
    // What already occupies the new name next to the bundle. A plain file blocks the move just as
    // a folder does.
    enum class Beside { nothing, folder, file };
    const struct {
        const char* name;
        Beside beside;
        bool writable;
        std::optional<Reason> stays; // none: moves
    } cases[] = {
        {"Nembry.app", Beside::nothing, true, Reason::notLegacyName},
        {"orvane.app", Beside::nothing, true, Reason::notLegacyName},
        {"ORVANE.APP", Beside::nothing, true, Reason::notLegacyName},
        {"Orvane 2.app", Beside::nothing, true, Reason::notLegacyName},
        {"Orvane", Beside::nothing, true, Reason::notLegacyName},
        {"Orvane.app", Beside::folder, true, Reason::targetExists},
        {"Orvane.app", Beside::file, true, Reason::targetExists},
        {"Orvane.app", Beside::file, false, Reason::targetExists},
        {"Orvane.app", Beside::nothing, false, Reason::parentNotWritable},
        {"Orvane.app", Beside::nothing, true, std::nullopt},
    };
    // The cases also fix the order of the checks: with a file beside it and an unwritable parent,
    // the expected reason is targetExists, so the occupied name is reported ahead of the
    // permission.
    for (const auto& c : cases) {
        // A new root for each case, so that a target made for one case does not block the next.
        QTemporaryDir root;
        const QString bundle = writeTestBundle(root.path(), QLatin1String(c.name), kRunningInfo);
        const QString target = root.filePath(QStringLiteral("Nembry.app"));
        if (c.beside == Beside::folder)
            QDir().mkpath(target);
        if (c.beside == Beside::file) {
            // Opening for writing creates an empty file, which is enough to occupy the name.
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const Plan expected = c.stays ? Plan::stay(*c.stays) : Plan::move(target);
        EXPECT_EQ(AppRelocation::plan(bundle, withWritability(c.writable)), expected) << c.name;
        // A trailing slash and dot segments name the same bundle.
        EXPECT_EQ(AppRelocation::plan(root.path() + QStringLiteral("/./") + QLatin1String(c.name) + u'/',
                                      withWritability(c.writable)),
                  expected)
            << c.name;
    }
}

TEST(AppRelocationPlan, ReasonsKeepTheirRawValues)
{
    using AppRelocation::Reason;
    // Checks both directions, so a reason turned into text comes back as the same reason.
    for (const auto& [reason, raw] :
         {std::pair{Reason::notLegacyName, "notLegacyName"}, std::pair{Reason::targetExists, "targetExists"},
          std::pair{Reason::parentNotWritable, "parentNotWritable"}}) {
        EXPECT_EQ(AppRelocation::rawValue(reason), QLatin1String(raw));
        EXPECT_EQ(AppRelocation::reasonFromRawValue(QLatin1String(raw)), reason);
    }
    // A word that is no reason and one in the wrong case both give nothing: the match is exact.
    EXPECT_EQ(AppRelocation::reasonFromRawValue(QStringLiteral("move")), std::nullopt);
    EXPECT_EQ(AppRelocation::reasonFromRawValue(QStringLiteral("TargetExists")), std::nullopt);
    // Plans compare their target as well, so the equality checks on plans above also prove the
    // destination path.
    EXPECT_NE(AppRelocation::Plan::move(QStringLiteral("/a/Nembry.app")),
              AppRelocation::Plan::move(QStringLiteral("/b/Nembry.app")));
}

// The launch step with every outside effect faked; the bundles and moves are real, in a temp folder.
class AppRelocationLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        delegate = shell.makeDelegate();
        bundle = writeTestBundle(root.path(), QStringLiteral("Orvane.app"), kRunningInfo);
        target = root.filePath(QStringLiteral("Nembry.app"));
        // These lambdas capture this and look the member up on each call; a test can replace
        // defaults or bundle after SetUp and the next relocate() uses the new value.
        env.isQASidecar = [this] { return qaSidecar; };
        env.bundlePath = [this] { return bundle; };
        env.defaults = [this] { return defaults; };
        env.loginItems = [this] { return loginItems; };
        env.fileManager = withWritability(true);
        env.now = [] { return 1'800'000'123.5; };
        env.currentPid = [] { return pid_t(4242); };
        // Records the path to start and the pid to wait for as one text, such as "<target> after
        // 4242". Returning false plays a waiter that could not be started.
        env.relaunch = [this](const QString& path, pid_t pid) {
            relaunches << QStringLiteral("%1 after %2").arg(path).arg(pid);
            return waiterStarts;
        };
        env.terminateApplication = [this] { ++terminations; };
    }

    // True means this copy is quitting and handing over; false means it goes on running, whether
    // it had nothing to move, could not move or undid the move.
    bool relocate(LaunchReason reason = LaunchReason::user)
    {
        return AppRelocation::relocateIfNeeded(reason, *delegate, env);
    }

    // Declared ahead of the delegate made from it, so it is destroyed after the delegate.
    TracedShell shell;
    std::unique_ptr<AppDelegate> delegate;
    QTemporaryDir root;
    QString bundle;
    QString target;
    bool qaSidecar = false;
    bool waiterStarts = true;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<FakeLoginItemService> loginItems = std::make_shared<FakeLoginItemService>();
    QStringList relaunches;
    int terminations = 0;
    AppRelocation::Environment env;
};

const QString kReregister = QLatin1String(kRelocationReregistersLoginItemKey);
const QString kMark = QLatin1String(kUpdateRelaunchMarkedAtKey);

TEST_F(AppRelocationLaunch, TheQASidecarDoesNothingAtAll)
{
    // The bundle has the legacy name, its target is free and the login item mark is set, so both
    // the move and the registration would have work to do. The sidecar must skip them without a
    // log line.
    qaSidecar = true;
    loginItems->enabled = true;
    defaults->setBool(kReregister, true);
    CapturingLog log({kCategory});
    EXPECT_FALSE(relocate());
    EXPECT_EQ(loginItems->registerCalls, 0);
    EXPECT_EQ(defaults->boolValue(kReregister), true);
    EXPECT_TRUE(QFileInfo::exists(bundle));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(relaunches.isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(AppRelocationLaunch, AMoveMarksWhatTheRelaunchedCopyNeedsAndQuits)
{
    const struct {
        LaunchReason reason;
        bool loginItemEnabled;
    } cases[] = {{LaunchReason::user, true}, {LaunchReason::login, false}, {LaunchReason::other, true}};
    // The three cases separate the two marks: user with a login item leaves the login item mark
    // alone, login without one leaves the relaunch time alone, and other with a login item leaves
    // both.
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(launchReasonText(c.reason)));
        QTemporaryDir folder;
        bundle = writeTestBundle(folder.path(), QStringLiteral("Orvane.app"), kRunningInfo);
        target = folder.filePath(QStringLiteral("Nembry.app"));
        // New defaults for each case, since a mark left by the case before would make the checks
        // for an absent key fail.
        defaults = Defaults::inMemory();
        loginItems->enabled = c.loginItemEnabled;
        relaunches.clear();
        terminations = 0;
        // A successful move leaves the delegate handing off, so the flag is cleared before the
        // next case.
        delegate->setHandingOff(false);
        CapturingLog log({kCategory});

        EXPECT_TRUE(relocate(c.reason));
        EXPECT_FALSE(QFileInfo::exists(bundle));
        EXPECT_TRUE(QFileInfo(target + QStringLiteral("/Contents/Info.plist")).isFile());
        // With the login item off the key must be absent, not stored as false.
        EXPECT_EQ(defaults->boolValue(kReregister), c.loginItemEnabled ? std::optional(true) : std::nullopt);
        // A launch by the user stores no time; the other reasons store the faked clock's
        // 1800000123.5.
        EXPECT_EQ(defaults->doubleValue(kMark),
                  c.reason == LaunchReason::user ? std::nullopt : std::optional(1'800'000'123.5));
        EXPECT_EQ(relaunches, QStringList{target + QStringLiteral(" after 4242")});
        EXPECT_TRUE(delegate->handingOff());
        EXPECT_EQ(terminations, 1);
        EXPECT_TRUE(log.contains(QStringLiteral("moved %1 to %2").arg(bundle, target)));
    }
}

TEST_F(AppRelocationLaunch, AWaiterThatCannotStartUndoesTheMove)
{
    // The waiter is started after the move, so its failure has to put the bundle back. Afterwards
    // it is as if nothing had happened: old path, no marks, no hand-off and no quit.
    waiterStarts = false;
    loginItems->enabled = true;
    EXPECT_FALSE(relocate(LaunchReason::login));
    EXPECT_TRUE(QFileInfo(bundle + QStringLiteral("/Contents/Info.plist")).isFile());
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(defaults->contains(kReregister));
    EXPECT_FALSE(defaults->contains(kMark));
    EXPECT_FALSE(delegate->handingOff());
    EXPECT_EQ(terminations, 0);
}

TEST_F(AppRelocationLaunch, WhenTheMoveBackFailsTooThisCopyQuits)
{
    waiterStarts = false;
    // Counts the moves: the first is the rename and goes through, the second is the way back and
    // fails.
    int moves = 0;
    // The real operation is copied before the member is replaced; calling through
    // env.fileManager.moveItem inside the new lambda would call the lambda itself.
    const auto realMove = env.fileManager.moveItem;
    env.fileManager.moveItem = [&](const QString& from, const QString& to) -> std::expected<void, QString> {
        if (++moves == 2)
            return std::unexpected(QStringLiteral("Device or resource busy"));
        return realMove(from, to);
    };
    CapturingLog log({kCategory});
    // The result is true although no waiter runs: the bundle now lies at the new path and this
    // copy, started from the old one, must quit instead of going on.
    EXPECT_TRUE(relocate(LaunchReason::login));
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_FALSE(defaults->contains(kMark));
    EXPECT_TRUE(delegate->handingOff());
    EXPECT_EQ(terminations, 1);
    const auto lines = log.lines();
    const auto fault = std::find_if(lines.cbegin(), lines.cend(),
                                    [](const CapturingLog::Line& line) { return line.level == QtCriticalMsg; });
    ASSERT_NE(fault, lines.cend());
    EXPECT_EQ(fault->message, QStringLiteral("could not move %1 back; quitting").arg(target));
    // The failed move is the one back, so its destination in the log is the legacy path.
    EXPECT_TRUE(log.contains(QStringLiteral("move to %1 failed: Device or resource busy").arg(bundle)));
}

TEST_F(AppRelocationLaunch, AFailedMoveKeepsThisCopyRunning)
{
    env.fileManager.moveItem = [](const QString&, const QString&) -> std::expected<void, QString> {
        return std::unexpected(QStringLiteral("Permission denied"));
    };
    // A login launch with the login item enabled would set both marks after a successful move, so
    // their absence shows that a failed move leaves neither behind.
    loginItems->enabled = true;
    EXPECT_FALSE(relocate(LaunchReason::login));
    EXPECT_FALSE(defaults->contains(kReregister));
    EXPECT_FALSE(defaults->contains(kMark));
    EXPECT_TRUE(relaunches.isEmpty());
}

// A bundle with another name stays without a word. For the legacy name the reason is logged, and
// when the target exists a second line compares both versions. The neighbour's CFBundleVersion is
// the number 7, not a string, and it has no short version, so it reads "? (?)"; a plain file in
// its place reads "unreadable".
TEST_F(AppRelocationLaunch, StayingLogsOnlyForALegacyNameThatCannotMove)
{
    const struct {
        const char* name;
        std::optional<QVariantMap> besideInfo; // a bundle named Nembry.app beside it
        bool besideIsFile;
        bool writable;
        QStringList lines;
    } cases[] = {
        {"Nembry.app", std::nullopt, false, true, {}},
        {"orvane.app", std::nullopt, false, true, {}},
        {"Orvane.app",
         QVariantMap{{QStringLiteral("CFBundleVersion"), 7}},
         false,
         true,
         {QStringLiteral("staying at %1: targetExists"), QStringLiteral("Nembry.app is ? (?); this copy is 1.9 (41)")}},
        {"Orvane.app",
         std::nullopt,
         true,
         true,
         {QStringLiteral("staying at %1: targetExists"),
          QStringLiteral("Nembry.app is unreadable; this copy is 1.9 (41)")}},
        {"Orvane.app", std::nullopt, false, false, {QStringLiteral("staying at %1: parentNotWritable")}},
    };
    for (const auto& c : cases) {
        QTemporaryDir folder;
        bundle = writeTestBundle(folder.path(), QLatin1String(c.name), kRunningInfo);
        if (c.besideInfo)
            writeTestBundle(folder.path(), QStringLiteral("Nembry.app"), c.besideInfo);
        if (c.besideIsFile) {
            QFile file(folder.filePath(QStringLiteral("Nembry.app")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        env.fileManager = withWritability(c.writable);
        CapturingLog log({kCategory});
        EXPECT_FALSE(relocate()) << c.name;
        QStringList expected;
        // Lines with a placeholder get this case's bundle path; the version line has none and is
        // compared as it stands.
        for (const QString& line : c.lines)
            expected << (line.contains(u'%') ? line.arg(bundle) : line);
        EXPECT_EQ(log.messages(), expected) << c.name;
        EXPECT_TRUE(QFileInfo::exists(bundle));
    }
}

TEST_F(AppRelocationLaunch, TheReregisterMarkIsConsumedOnceWhateverTheOutcome)
{
    // The bundle already has the new name, so no move takes place and the registration is the one
    // thing left to do.
    bundle = writeTestBundle(root.path(), QStringLiteral("Nembry.app"), kRunningInfo);
    for (const std::optional<QString>& failure :
         {std::optional(QStringLiteral("not allowed")), std::optional<QString>()}) {
        loginItems->failure = failure;
        loginItems->registerCalls = 0;
        defaults->setBool(kReregister, true);
        CapturingLog log({kCategory});
        // The second call finds the mark gone, so there is one registration and one log line for
        // the two calls. This holds after a failure too: it is logged and not tried again at the
        // next launch.
        EXPECT_FALSE(relocate());
        EXPECT_FALSE(relocate());
        EXPECT_EQ(loginItems->registerCalls, 1);
        EXPECT_FALSE(defaults->contains(kReregister));
        EXPECT_EQ(log.messages(),
                  QStringList{failure ? QStringLiteral("login item registration after the move failed: not allowed")
                                      : QStringLiteral("login item registered again from the new path")});
    }
}

TEST(AppRelocationVersion, DescribesEachValueOrTheWholeBundleAsUnreadable)
{
    QTemporaryDir root;
    const auto describe = [&](const QString& name, const std::optional<QVariantMap>& info) {
        return AppRelocation::versionDescription(writeTestBundle(root.path(), name, info));
    };
    EXPECT_EQ(describe(QStringLiteral("A.app"), kRunningInfo), QStringLiteral("1.9 (41)"));
    // A missing value becomes a question mark on its own and leaves the other readable; the
    // bundle's name plays no part.
    EXPECT_EQ(describe(QStringLiteral("B.app"),
                       QVariantMap{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0")},
                                   {QStringLiteral("CFBundleName"), QStringLiteral("Nembry")}}),
              QStringLiteral("2.0 (?)"));
    // The short version is the number 3 here, and a value that is not a string counts as missing.
    EXPECT_EQ(describe(QStringLiteral("C.app"), QVariantMap{{QStringLiteral("CFBundleShortVersionString"), 3},
                                                            {QStringLiteral("CFBundleVersion"), QStringLiteral("9")}}),
              QStringLiteral("? (9)"));
    // Without its info the whole bundle is unreadable, the same text as for a path where there is
    // no bundle.
    EXPECT_EQ(describe(QStringLiteral("D.app"), std::nullopt), QStringLiteral("unreadable"));
    EXPECT_EQ(AppRelocation::versionDescription(root.filePath(QStringLiteral("Missing.app"))),
              QStringLiteral("unreadable"));
}

} // namespace
} // namespace orvane
