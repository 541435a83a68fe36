/*
 * Checks how a starting copy decides whether to stay, hand over to a running copy or replace it.
 * Process table, claim, signals, clock and requests all come from FakeSystem, which writes the
 * outside steps into one trace, so an expected trace fixes their order as well as their presence.
 * Choosing the oldest copy and naming a bundle are tested on their own first; the
 * SingleInstanceRule tests then run resolve() and forwardURLs() against a delegate and scripted
 * alert answers. The two results point opposite ways: resolve() is true when this copy goes on,
 * forwardURLs() is true when it hands over. The delegate's handingOff flag outlasts a call and
 * makes resolve() answer false at once, so loops that reuse the delegate clear it.
 */
#include "shell/SingleInstance.h"

#include "platform/gui/ActivationPolicy.h"
#include "shell/AppDelegate.h"

#include "CapturingLog.h"
#include "FakeAlertPresenter.h"
#include "LaunchTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using SingleInstance::Copy;

// Each Copy is written as pid, start time and whether it awaits install. An empty expected value
// means that no copy counts as older.
struct OldestCase {
    const char* name;
    QList<Copy> among;
    std::optional<qint32> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OldestCase. Without it a failure would print the raw bytes.
void PrintTo(const OldestCase& c, std::ostream* os)
{
    *os << c.name;
}

class OldestOlderCopy : public ::testing::TestWithParam<OldestCase> {};

// This process: pid 500, started at 1000.
TEST_P(OldestOlderCopy, KeepsEarlierStartersOnly)
{
    const OldestCase& c = GetParam();
    const std::optional<Copy> found = SingleInstance::oldestOlderCopy(500, 1000, c.among);
    // Only the pid is compared; an empty result stays empty, so "none found" and "wrong copy
    // found" both fail clearly.
    EXPECT_EQ(found ? std::optional(found->pid) : std::nullopt, c.expected) << c.name;
}

// Start time decides first and the pid breaks a tie. In "earliest wins", pids 40 and 20 both
// started at 100, so 20 is chosen; pid 10 is lower but started at 950. The process's own entry is
// never older than itself.
INSTANTIATE_TEST_SUITE_P(
    Table, OldestOlderCopy,
    ::testing::Values(
        OldestCase{"none", {}, std::nullopt}, OldestCase{"only this process", {{500, 1000, false}}, std::nullopt},
        OldestCase{"later starter", {{400, 1001, false}}, std::nullopt},
        OldestCase{"same start, lower pid is older", {{499, 1000, false}}, 499},
        OldestCase{"same start, higher pid is newer", {{501, 1000, false}}, std::nullopt},
        OldestCase{"awaiting install never counts", {{10, 5, true}, {20, 900, false}}, 20},
        OldestCase{"earliest wins", {{30, 900, false}, {40, 100, false}, {20, 100, false}, {10, 950, false}}, 20},
        OldestCase{"only awaiting install", {{10, 5, true}}, std::nullopt}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, and the results must stay
        // unique. "later starter" becomes "later_starter". The cast matters because isalnum() is
        // undefined for negative char values.
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

// Writes the smallest bundle these tests need and returns its path, so a call can be used as a
// value. Without a version the key is left out altogether, not written empty.
QString writeBundle(const QString& path, const std::optional<QString>& version)
{
    // QFile does not create missing folders, so the whole path has to exist before the open.
    QDir().mkpath(path + QStringLiteral("/Contents"));
    QFile plist(path + QStringLiteral("/Contents/Info.plist"));
    EXPECT_TRUE(plist.open(QIODevice::WriteOnly));
    QByteArray xml =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>com.orvane.app</string>";
    if (version)
        xml += "<key>CFBundleShortVersionString</key><string>" + version->toUtf8() + "</string>";
    // The file is closed when plist goes out of scope, so the text is on disk before a caller has
    // describe() read it.
    plist.write(xml + "</dict></plist>");
    return path;
}

TEST(SingleInstanceDescribe, VersionParentAndHome)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString downloads = writeBundle(home + QStringLiteral("/Downloads/Nembry.app"), QStringLiteral("2.3.1"));
    const QString inHome = writeBundle(home + QStringLiteral("/Nembry.app"), QStringLiteral("2.4"));
    const QString noVersion = writeBundle(root.filePath(QStringLiteral("Volumes/Nembry/Nembry.app")), std::nullopt);
    // Gives a sibling folder such as /tmp/x/home2 beside /tmp/x/home. A plain prefix test would
    // shorten it to "~2".
    const QString lookalike = writeBundle(home + QStringLiteral("2/Nembry.app"), QStringLiteral("1.0"));

    // The name loses its ".app", and the place is the folder that holds the bundle, not the bundle
    // itself.
    EXPECT_EQ(SingleInstance::describe(downloads, home), QStringLiteral("Nembry 2.3.1 in ~/Downloads"));
    EXPECT_EQ(SingleInstance::describe(inHome, home), QStringLiteral("Nembry 2.4 in ~"));
    EXPECT_EQ(SingleInstance::describe(noVersion, home),
              QStringLiteral("Nembry in ") + root.filePath(QStringLiteral("Volumes/Nembry")));
    // A folder that only begins like the home folder keeps its path.
    EXPECT_EQ(SingleInstance::describe(lookalike, home), QStringLiteral("Nembry 1.0 in ") + home + QStringLiteral("2"));
    // A bundle that is gone has no version; no bundle at all is the bare name.
    EXPECT_EQ(SingleInstance::describe(root.filePath(QStringLiteral("gone/Nembry.app")), home),
              QStringLiteral("Nembry in ") + root.filePath(QStringLiteral("gone")));
    EXPECT_EQ(SingleInstance::describe(std::nullopt, home), QStringLiteral("Nembry"));
}

// A process table, a channel and a clock under the test's control. This copy is pid 500 of
// /opt/new/Nembry.app, started at 1000; sleeping moves the clock.
struct FakeSystem {
    std::optional<QString> identifier = QStringLiteral("com.orvane.app");
    std::optional<QString> ownBundle = QStringLiteral("/opt/new/Nembry.app");
    // What the process table lists. Start times and liveness are kept apart from it, so a test can
    // list a copy that has no start time.
    QList<RunningApplication> running;
    QMap<qint32, quint64> startTimes{{500, 1000}};
    // Read only by isRunning. A copy that quits leaves this set but stays in the running list.
    QSet<qint32> alive;
    QSet<qint32> ignoresTerminate; // keep running after SIGTERM
    double clock = 0;
    // Start times, liveness checks, sleeps, clock reads and the lookup of a single pid leave no
    // entry here.
    QStringList trace;
    // What the claim answers; unset, the environment has no claim and every check reads the process table.
    std::optional<std::optional<InstanceClaim::Result>> claimAnswer;

    // The callbacks hold a pointer to this object, so it must outlive the environment. They see
    // later changes to the fields, except that whether a claim exists is settled when this is
    // called.
    SingleInstance::Environment environment()
    {
        SingleInstance::Environment env;
        env.bundleIdentifier = [this] { return identifier; };
        env.bundlePath = [this] { return ownBundle; };
        env.currentPid = [] { return 500; };
        env.runningApplications = [this](const QString& id) {
            trace << QStringLiteral("list(%1)").arg(id);
            return running;
        };
        env.startTime = [this](qint32 pid) -> std::optional<quint64> {
            return startTimes.contains(pid) ? std::optional(startTimes.value(pid)) : std::nullopt;
        };
        // A copy that obeys is gone at once, so the first liveness check after the signal already
        // finds it ended.
        env.terminate = [this](qint32 pid) {
            trace << QStringLiteral("SIGTERM %1 at %2").arg(pid).arg(clock);
            if (!ignoresTerminate.contains(pid))
                alive.remove(pid);
        };
        env.forceTerminate = [this](qint32 pid) {
            trace << QStringLiteral("SIGKILL %1 at %2").arg(pid).arg(clock);
            alive.remove(pid);
        };
        env.isRunning = [this](qint32 pid) { return alive.contains(pid); };
        // Moves the fake clock and returns, so a ten-second wait costs no real time yet still
        // reaches its limit.
        env.sleep = [this](double seconds) { clock += seconds; };
        env.monotonicSeconds = [this] { return clock; };
        env.openApplication = [this](const RunningApplication& app, SingleInstance::RequestCompletion done) {
            trace << QStringLiteral("reopen %1").arg(app.pid);
            // Completes before the call returns, with no error text, so a following "quit" has a
            // fixed place in the trace.
            done(std::nullopt);
        };
        env.openURLs = [this](const QList<QUrl>& urls, const RunningApplication& app,
                              SingleInstance::RequestCompletion done) {
            QStringList texts;
            for (const QUrl& url : urls)
                texts << url.toString();
            // All links of one request share one entry, which shows both their order and that they
            // were sent together.
            trace << QStringLiteral("open %1 %2").arg(app.pid).arg(texts.join(u' '));
            done(std::nullopt);
        };
        env.terminateApplication = [this] { trace << QStringLiteral("quit"); };
        env.homePath = [] { return QStringLiteral("/home/ann"); };
        // The outer optional decides whether there is a claim to ask at all; the inner one may
        // still be empty, meaning that the claim was asked and gave no answer.
        if (claimAnswer) {
            env.claim = [this](const QString& id) {
                trace << QStringLiteral("claim(%1)").arg(id);
                return *claimAnswer;
            };
        }
        // Finds one copy by pid and ignores the identifier. It leaves no trace entry, so a "list"
        // entry in a trace means that the whole table was read.
        env.runningApplication = [this](const QString&, qint32 pid) -> std::optional<RunningApplication> {
            for (const RunningApplication& application : std::as_const(running)) {
                if (application.pid == pid)
                    return application;
            }
            return std::nullopt;
        };
        return env;
    }

    // Fills the list, the start times and the live set together, as for a normal running copy.
    void addCopy(qint32 pid, quint64 startTime, const QString& bundle)
    {
        running.append(RunningApplication{pid, bundle, false, {}});
        startTimes.insert(pid, startTime);
        alive.insert(pid);
    }
};

// The delegate is made in the constructor body, when the alert fake is already installed. It is
// the last member, so it is destroyed before the fakes.
struct SingleInstanceRule : ::testing::Test {
    SingleInstanceRule() { delegate = shell.makeDelegate(); }

    TracedShell shell;
    FakeAlertPresenter::Installed alerts;
    FakeSystem system;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(SingleInstanceRule, OtherLaunchReasonsHandOffSilently)
{
    for (const LaunchReason reason : {LaunchReason::login, LaunchReason::update, LaunchReason::other}) {
        FakeSystem fresh;
        fresh.addCopy(300, 900, QStringLiteral("/opt/old/Nembry.app"));
        // The previous round left the flag set, and resolve() would then return false without
        // reading anything.
        delegate->setHandingOff(false);
        // One log for each round, so the exact comparison below sees a single message.
        CapturingLog log({QStringLiteral("com.orvane.SingleInstance")});

        EXPECT_FALSE(SingleInstance::resolve(reason, *delegate, fresh.environment()));

        EXPECT_TRUE(delegate->handingOff());
        // There is no "reopen" entry: on these launch reasons the running copy is not asked to
        // show itself.
        EXPECT_EQ(fresh.trace, (QStringList{QStringLiteral("list(com.orvane.app)"), QStringLiteral("quit")}));
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("older copy pid 300 running; launch reason %1, handOff")
                                                  .arg(launchReasonText(reason))});
    }
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
}

TEST_F(SingleInstanceRule, AUserStartNextToAnotherBundleAsksAndOpenRunningCopyHandsOver)
{
    system.addCopy(300, 900, QStringLiteral("/opt/old/Nembry.app"));
    // Answers are button indexes in the order the alert lists them, so 0 is "Open Running Copy".
    alerts.fake->answers = {0};
    CapturingLog log({QStringLiteral("com.orvane.SingleInstance")});

    EXPECT_FALSE(SingleInstance::resolve(LaunchReason::user, *delegate, system.environment()));

    ASSERT_EQ(alerts.fake->shown.size(), 1);
    const Alert& alert = alerts.fake->shown.first();
    EXPECT_EQ(alert.messageText, QStringLiteral("Nembry is already running"));
    // The test writes no bundles at these paths, so neither description carries a version. Both
    // lie outside the fake home folder and keep their full path.
    EXPECT_EQ(alert.informativeText,
              QStringLiteral(
                  "Nembry in /opt/old is open. This copy is Nembry in /opt/new. Only one copy can run at a time, "
                  "because both use the same data on this computer."));
    EXPECT_EQ(alert.buttons,
              (QStringList{QStringLiteral("Open Running Copy"), QStringLiteral("Use This Copy Instead")}));
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("older copy pid 300 running; launch reason user, ask")});
    // Sends "reopen" to the running copy, then quits.
    EXPECT_EQ(system.trace, (QStringList{QStringLiteral("list(com.orvane.app)"), QStringLiteral("reopen 300"),
                                         QStringLiteral("quit")}));
    EXPECT_TRUE(delegate->handingOff());
    // Asking must not leave this copy as a regular application once the alert is gone.
    EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicy::Policy::accessory);
}

TEST_F(SingleInstanceRule, UseThisCopyForcesTheOlderCopyAfterTenSecondsAndContinues)
{
    system.addCopy(300, 900, QStringLiteral("/opt/old/Nembry.app"));
    // Makes SIGTERM have no effect, so only the forced kill can end the copy.
    system.ignoresTerminate.insert(300);
    alerts.fake->answers = {1};
    CapturingLog log({QStringLiteral("com.orvane.SingleInstance")});

    EXPECT_TRUE(SingleInstance::resolve(LaunchReason::user, *delegate, system.environment()));

    EXPECT_FALSE(delegate->handingOff());
    // The list, SIGTERM and SIGKILL, and no "quit", because this copy goes on.
    ASSERT_EQ(system.trace.size(), 3);
    EXPECT_EQ(system.trace.at(1), QStringLiteral("SIGTERM 300 at 0"));
    // The probes every 0.1 s use up the ten seconds (within float steps) before the kill.
    EXPECT_TRUE(system.trace.at(2).startsWith(QStringLiteral("SIGKILL 300 at "))) << system.trace.at(2).toStdString();
    // Split at spaces, "SIGKILL 300 at 10" has the time as part 3. A step of 0.1 has no exact
    // binary value, so the sum may pass ten one step early or late; 0.11 allows for one step plus
    // rounding.
    EXPECT_NEAR(system.trace.at(2).section(u' ', 3).toDouble(), 10.0, 0.11);
    EXPECT_TRUE(log.messages().contains(QStringLiteral("pid 300 did not quit in 10 s; force-quitting")));
    EXPECT_FALSE(system.alive.contains(300));
}

TEST_F(SingleInstanceRule, ACopyThatQuitsOnTheRequestIsNotForced)
{
    system.addCopy(300, 900, QStringLiteral("/opt/old/Nembry.app"));
    alerts.fake->answers = {1};

    EXPECT_TRUE(SingleInstance::resolve(LaunchReason::user, *delegate, system.environment()));
    EXPECT_EQ(system.trace, (QStringList{QStringLiteral("list(com.orvane.app)"), QStringLiteral("SIGTERM 300 at 0")}));
    // The clock has not moved, so the copy was checked before the first sleep.
    EXPECT_EQ(system.clock, 0);
}

TEST_F(SingleInstanceRule, ADismissedAlertIsNotTheSecondButton)
{
    system.addCopy(300, 900, QStringLiteral("/opt/old/Nembry.app"));
    // An alert closed without a button answers -1. It must count as handing over, since the second
    // button would end the running copy.
    alerts.fake->answers = {-1};
    EXPECT_FALSE(SingleInstance::resolve(LaunchReason::user, *delegate, system.environment()));
    EXPECT_TRUE(system.trace.contains(QStringLiteral("reopen 300")));
}

TEST_F(SingleInstanceRule, ASecondStartOfTheSameBundleReopensTheRunningCopyWithoutAsking)
{
    QTemporaryDir root;
    const QString bundle = root.filePath(QStringLiteral("Nembry.app"));
    QDir().mkpath(bundle);
    system.ownBundle = bundle;
    // The same folder with a trailing slash: a plain text comparison would take it for another
    // bundle and ask.
    system.addCopy(300, 900, bundle + QStringLiteral("/"));

    EXPECT_FALSE(SingleInstance::resolve(LaunchReason::user, *delegate, system.environment()));
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
    EXPECT_EQ(system.trace, (QStringList{QStringLiteral("list(com.orvane.app)"), QStringLiteral("reopen 300"),
                                         QStringLiteral("quit")}));
}

TEST_F(SingleInstanceRule, NoOlderCopyOrAlreadyHandingOffNeverAsks)
{
    // Later starters, unidentifiable and awaiting-install copies leave this copy alone.
    system.addCopy(600, 2000, QStringLiteral("/opt/later/Nembry.app"));
    // Started at 10, long before this copy, so only its place on a mounted volume keeps it from
    // winning.
    system.addCopy(700, 10, QStringLiteral("/Volumes/Nembry/Nembry.app"));
    system.running.append(RunningApplication{800, QStringLiteral("/opt/x/Nembry.app"), false, {}}); // no start time
    system.addCopy(900, 10, QStringLiteral("/opt/gone/Nembry.app"));
    // Also old enough to win, but marked as ended.
    system.running.last().isTerminated = true;
    EXPECT_TRUE(SingleInstance::resolve(LaunchReason::user, *delegate, system.environment()));
    EXPECT_FALSE(delegate->handingOff());

    // Without a bundle identifier, or when this process cannot be identified, the rule stands aside.
    system.addCopy(300, 900, QStringLiteral("/opt/old/Nembry.app"));
    // Copied before environment() is called, so the callbacks point at the changed copy and not at
    // the fixture's system.
    FakeSystem noIdentifier = system;
    noIdentifier.identifier.reset();
    EXPECT_TRUE(SingleInstance::resolve(LaunchReason::user, *delegate, noIdentifier.environment()));
    FakeSystem unidentified = system;
    // Without its own start time this process cannot be ordered against the others, and it goes on
    // although pid 300 is older.
    unidentified.startTimes.remove(500);
    EXPECT_TRUE(SingleInstance::resolve(LaunchReason::user, *delegate, unidentified.environment()));

    // Once handing off, the answer is false without looking.
    delegate->setHandingOff(true);
    // Emptied so that the check below proves this call did nothing at all, not even a second
    // "quit".
    system.trace.clear();
    EXPECT_FALSE(SingleInstance::resolve(LaunchReason::user, *delegate, system.environment()));
    EXPECT_TRUE(system.trace.isEmpty());
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
}

// The claim answers first: taken at once, no other copy runs and the process table is never read.
TEST_F(SingleInstanceRule, AClaimTakenAtOnceMeansNoOtherCopyWithoutReadingTheProcessTable)
{
    // The table would name this older copy if it were read, so going on shows that the claim alone
    // decided.
    system.addCopy(300, 900, QStringLiteral("/opt/old/Nembry.app"));
    // The first value says whether this copy holds the claim, the second is the holder's pid, here
    // its own.
    system.claimAnswer = InstanceClaim::Result{true, 500};

    EXPECT_TRUE(SingleInstance::resolve(LaunchReason::user, *delegate, system.environment()));
    EXPECT_FALSE(
        SingleInstance::forwardURLs({QUrl(QStringLiteral("nembry://graph"))}, *delegate, system.environment()));

    EXPECT_FALSE(delegate->handingOff());
    // One entry for each of the two calls: forwardURLs() asks the claim again and does not rely on
    // the answer resolve() got.
    EXPECT_EQ(system.trace,
              (QStringList{QStringLiteral("claim(com.orvane.app)"), QStringLiteral("claim(com.orvane.app)")}));
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
}

// A held claim names the running copy, also one that started a moment after this one but claimed first:
// of two copies started together exactly one stays.
TEST_F(SingleInstanceRule, AHeldClaimHandsOverToItsHolderWithoutReadingTheProcessTable)
{
    QTemporaryDir root;
    const QString bundle = root.filePath(QStringLiteral("Nembry.app"));
    QDir().mkpath(bundle);
    system.ownBundle = bundle;
    // Pid 600 started at 2000, after this copy at 1000, so by start times alone it would be
    // ignored. As the holder it still wins.
    for (const auto& [pid, startTime] : {std::pair<qint32, quint64>{300, 900}, std::pair<qint32, quint64>{600, 2000}}) {
        SCOPED_TRACE(pid);
        // The copy carries over the bundle path, so holder and starter are the same bundle and no
        // question is asked.
        FakeSystem fresh = system;
        fresh.addCopy(pid, startTime, bundle);
        fresh.claimAnswer = InstanceClaim::Result{false, pid};
        delegate->setHandingOff(false);

        EXPECT_FALSE(SingleInstance::resolve(LaunchReason::user, *delegate, fresh.environment()));

        EXPECT_EQ(fresh.trace, (QStringList{QStringLiteral("claim(com.orvane.app)"),
                                            QStringLiteral("reopen %1").arg(pid), QStringLiteral("quit")}));
    }
    EXPECT_TRUE(alerts.fake->shown.isEmpty());
}

// When the claim cannot tell (no channel folder, a holder that has not written its pid yet, a pid that is no
// copy of this application or one awaiting install), the process table decides as before.
TEST_F(SingleInstanceRule, AClaimThatCannotTellLeavesTheDecisionToTheProcessTable)
{
    struct Row {
        const char* name;
        std::optional<InstanceClaim::Result> answer;
    };
    // Pid 800 is not among the running copies, and pid 700 runs from a mounted volume, so neither
    // is accepted as a holder.
    const Row rows[] = {
        {"no claim", std::nullopt},
        {"holder unknown", InstanceClaim::Result{false, std::nullopt}},
        {"holder is another program", InstanceClaim::Result{false, 800}},
        {"holder awaits install", InstanceClaim::Result{false, 700}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSystem fresh;
        // The copy the process table should settle on in each row, once the claim has not helped.
        fresh.addCopy(300, 900, QStringLiteral("/opt/old/Nembry.app"));
        fresh.addCopy(700, 10, QStringLiteral("/Volumes/Nembry/Nembry.app"));
        // Assigning an empty inner optional still sets the outer one, so "no claim" is asked and
        // gives no answer. Assigning std::nullopt directly would remove the claim callback, and
        // the first trace entry with it.
        fresh.claimAnswer = row.answer;
        delegate->setHandingOff(false);

        // A login start hands off without an alert, so no answer has to be scripted.
        EXPECT_FALSE(SingleInstance::resolve(LaunchReason::login, *delegate, fresh.environment()));

        EXPECT_EQ(fresh.trace, (QStringList{QStringLiteral("claim(com.orvane.app)"),
                                            QStringLiteral("list(com.orvane.app)"), QStringLiteral("quit")}));
    }
}

// "Use This Copy Instead": the replaced copy's claim ends with it, and this copy takes it.
TEST_F(SingleInstanceRule, UsingThisCopyInsteadClaimsOnceTheOlderCopyHasQuit)
{
    system.addCopy(300, 900, QStringLiteral("/opt/old/Nembry.app"));
    // The fake gives this same answer both times, so the test rests on when the claim is asked,
    // not on what the second request returns.
    system.claimAnswer = InstanceClaim::Result{false, 300};
    alerts.fake->answers = {1};

    EXPECT_TRUE(SingleInstance::resolve(LaunchReason::user, *delegate, system.environment()));

    EXPECT_FALSE(delegate->handingOff());
    // The second claim comes after SIGTERM: while the older copy lives it still holds the claim,
    // so asking sooner could not succeed.
    EXPECT_EQ(system.trace, (QStringList{QStringLiteral("claim(com.orvane.app)"), QStringLiteral("SIGTERM 300 at 0"),
                                         QStringLiteral("claim(com.orvane.app)")}));
}

TEST_F(SingleInstanceRule, ForwardedUrlsKeepTheirOrderAndNembryBecomesOrvane)
{
    system.addCopy(300, 900, QStringLiteral("/opt/old/Nembry.app"));
    // Covers both spellings of the scheme that is rewritten, one that is already right, a web
    // address and a text with no scheme. The last three must arrive unchanged.
    const QList<QUrl> urls{QUrl(QStringLiteral("nembry://buy?q=socks")), QUrl(QStringLiteral("NEMBRY://graph")),
                           QUrl(QStringLiteral("https://example.com/a")), QUrl(QStringLiteral("orvane://reconnect")),
                           QUrl(QStringLiteral("plain"))};

    EXPECT_TRUE(SingleInstance::forwardURLs(urls, *delegate, system.environment()));

    EXPECT_TRUE(delegate->handingOff());
    // Entry 0 is the table read, so this is the first step after the older copy was found.
    EXPECT_EQ(system.trace.at(1), QStringLiteral("open 300 orvane://buy?q=socks orvane://graph https://example.com/a "
                                                 "orvane://reconnect plain"));
    EXPECT_EQ(system.trace.at(2), QStringLiteral("quit"));
    // A later start-up pass answers false without looking again.
    EXPECT_FALSE(SingleInstance::resolve(LaunchReason::other, *delegate, system.environment()));
    // Still the list, the open and the quit: the later pass added nothing.
    EXPECT_EQ(system.trace.size(), 3);
}

TEST_F(SingleInstanceRule, AFailedForwardIsLoggedAndThisCopyStillQuits)
{
    system.addCopy(300, 900, QStringLiteral("/opt/old/Nembry.app"));
    // Only the open request is replaced; the other callbacks still write to the fixture's trace.
    SingleInstance::Environment env = system.environment();
    env.openURLs = [](const QList<QUrl>&, const RunningApplication&, SingleInstance::RequestCompletion done) {
        // A text passed to the completion means failure; the fake's normal answer is empty.
        done(QStringLiteral("connection refused"));
    };
    CapturingLog log({QStringLiteral("com.orvane.SingleInstance")});

    // True even though the request failed: the result says that this copy gives way, not that the
    // link arrived.
    EXPECT_TRUE(SingleInstance::forwardURLs({QUrl(QStringLiteral("nembry://graph"))}, *delegate, env));
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("forwarding a link failed: connection refused")});
    EXPECT_EQ(system.trace.last(), QStringLiteral("quit"));
}

TEST_F(SingleInstanceRule, WithoutAnOlderCopyForwardingAnswersFalseAndSetsNothing)
{
    EXPECT_FALSE(
        SingleInstance::forwardURLs({QUrl(QStringLiteral("nembry://graph"))}, *delegate, system.environment()));
    // An older copy without a bundle cannot be handed URLs either.
    system.running.append(RunningApplication{300, std::nullopt, false, {}});
    // With a start time the copy does count as older, so the missing bundle is the only thing left
    // to rule it out.
    system.startTimes.insert(300, 900);
    EXPECT_FALSE(
        SingleInstance::forwardURLs({QUrl(QStringLiteral("nembry://graph"))}, *delegate, system.environment()));
    EXPECT_FALSE(delegate->handingOff());
    // "reopen" contains "open" as well, so this excludes both kinds of request.
    EXPECT_FALSE(system.trace.join(u' ').contains(QLatin1String("open")));
}

} // namespace
} // namespace orvane
