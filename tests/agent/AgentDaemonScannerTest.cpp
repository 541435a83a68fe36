/*
 * Checks how agent processes are picked out of process listings, how a heartbeat file can vouch
 * for one, and when a stale one may be signalled. Process facts reach the scanner through
 * callbacks, so the tests feed it scripted answers instead of real processes; only the symbolic
 * link, heartbeat and candidate tests touch the disk, inside temporary folders. A process is
 * identified by executable path plus start time, because a pid alone can be reused between two
 * looks. Many tests are tables whose rows pin a boundary, so a change to a rule should show up as
 * one named row failing.
 */
#include "agent/AgentDaemonScanner.h"

#include "CapturingLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTimeZone>

#include <csignal>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>

using namespace orvane;

using Scanner = AgentDaemonScanner;
using Identity = ProcessIdentity;

namespace {

// The one accepted path in most tests. An identity built on it qualifies without a heartbeat,
// while any other path needs one.
const QString kCandidate = QStringLiteral("/Applications/Nembry.app/Contents/Resources/agent/orvane-agent");

Identity ident(const QString& path, quint64 start)
{
    return Identity{path, start};
}

} // namespace

TEST(AgentDaemonScannerTest, RecognisesDaemonCommandLines)
{
    const QString python = QStringLiteral("/usr/bin/python3.12");
    // Each row is one call: the command line, the executable path behind the pid, the two flags
    // and the verdict. The python rows show where option parsing must stop: "-X dev" and "-W
    // ignore" swallow the next word, "-um" is a cluster ending in m, while "-c", a script name or
    // "--" makes a later "-m" an argument of the program.
    const struct {
        const char* command;
        // No value stands for an executable that could not be determined. Such a process is
        // refused even when trusted is set, because the command line alone proves nothing.
        std::optional<QString> exe;
        // Trust replaces the candidate path check but not the name check:
        // "/tmp/elsewhere/orvane-agent" passes with it, while "Orvane-Agent" fails on case and
        // node fails on its executable name.
        bool trusted;
        // Matters for run-feature and link-spend-request as the first argument. The row with
        // "--run-feature-like" shows that a mere resemblance leaves the process a daemon.
        bool includeOneShot;
        bool daemon;
    } cases[] = {
        // The bundled executable, by candidate path or by heartbeat trust.
        {"orvane-agent", kCandidate, false, false, true},
        {"/tmp/elsewhere/orvane-agent", QStringLiteral("/tmp/elsewhere/orvane-agent"), false, false, false},
        {"/tmp/elsewhere/orvane-agent", QStringLiteral("/tmp/elsewhere/orvane-agent"), true, false, true},
        {"/tmp/x/Orvane-Agent", QStringLiteral("/tmp/x/Orvane-Agent"), true, false, false},
        {"orvane-agent", std::nullopt, true, false, false},
        // One-shot subcommands count only when the caller asks for them.
        {"orvane-agent run-feature gmail_v1 --contract=2", kCandidate, false, false, false},
        {"orvane-agent run-feature gmail_v1 --contract=2", kCandidate, false, true, true},
        {"orvane-agent link-spend-request --run-id r1", kCandidate, true, false, false},
        {"orvane-agent link-spend-request --run-id r1", kCandidate, true, true, true},
        {"orvane-agent --run-feature-like", kCandidate, false, false, true},
        // A daemon started by hand from the source tree.
        {"python3 -u -m orvane.agent", python, false, false, true},
        {"python -X dev -morvane.agent.daemon", python, false, false, true},
        {"/usr/bin/python3.12 -um orvane.agent", python, false, false, true},
        {"python3 -Wignore -m orvane.agent", python, false, false, true},
        {"python3 -W ignore -m orvane.agent", python, false, false, true},
        {"python3 --verbose -m orvane.agent", python, false, false, true},
        {"python -m orvane.agent.cli", python, false, false, false},
        {"python -c import orvane.agent", python, false, false, false},
        {"python run_agent.py -m orvane.agent", python, false, false, false},
        {"python -- -m orvane.agent", python, false, false, false},
        {"python -m", python, false, false, false},
        {"python3 -m orvane.agent run-feature x", python, false, false, false},
        {"node orvane-agent.js", QStringLiteral("/usr/bin/node"), true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scanner::isAgentDaemonCommand(QString::fromUtf8(c.command), c.exe, {kCandidate}, c.trusted,
                                                c.includeOneShot),
                  c.daemon)
            << c.command;
    }
    // No candidates and no trust: nothing qualifies.
    EXPECT_FALSE(Scanner::isAgentDaemonCommand(QStringLiteral("orvane-agent"), kCandidate, {}, false, false));
}

TEST(AgentDaemonScannerTest, ASymbolicLinkToTheCandidateCountsAsTheCandidate)
{
    // The link is made on the folder, not on the executable, so comparing only the last path
    // component for being a link would miss it. Both directions are checked, since either the
    // running path or the candidate may be the one spelled through the link.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString real = dir.filePath(QStringLiteral("Resources/agent/orvane-agent"));
    // QFile creates files but not folders, so the parent has to exist before the open below.
    QDir().mkpath(dir.filePath(QStringLiteral("Resources/agent")));
    QFile f(real);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString link = dir.filePath(QStringLiteral("Resources/agent-link"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("Resources/agent")), link));

    EXPECT_TRUE(Scanner::isAgentDaemonCommand(QStringLiteral("orvane-agent"), real,
                                              {link + QStringLiteral("/orvane-agent")}, false, false));
    EXPECT_TRUE(Scanner::isAgentDaemonCommand(QStringLiteral("orvane-agent"), link + QStringLiteral("/orvane-agent"),
                                              {real}, false, false));
}

namespace {

// Identities and command lines by pid; a list of answers is consumed one per look.
struct FakeProcesses {
    // A missing pid or an empty list reads as a process that is gone. With several answers each
    // look uses up one and the last repeats: {A, nullopt} gives A once, then nothing from the
    // second look on.
    std::map<qint32, QList<std::optional<Identity>>> identities;
    std::map<qint32, std::optional<QString>> commands;
    // Every pid whose command line was asked for, in order, including those that had none. It lets
    // a test prove that a listing line was dropped before that step.
    QList<qint32> commandLooks;

    Scanner::IdentityProvider identity()
    {
        // The callback holds a pointer to this object and consumes its lists, so the fake must
        // outlive the callback, and a second scan continues where the first one stopped.
        return [this](qint32 pid) -> std::optional<Identity> {
            auto it = identities.find(pid);
            if (it == identities.end() || it->second.isEmpty())
                return std::nullopt;
            return it->second.size() > 1 ? it->second.takeFirst() : it->second.first();
        };
    }
    Scanner::CommandLineProvider commandLine()
    {
        return [this](qint32 pid) -> std::optional<QString> {
            commandLooks.append(pid);
            auto it = commands.find(pid);
            return it == commands.end() ? std::nullopt : it->second;
        };
    }
    // Gives the pid a single, repeating identity. It overwrites whatever was there, so a test that
    // wants several looks must set its own list after this call.
    void daemon(qint32 pid, quint64 start, const QString& command = QStringLiteral("orvane-agent"))
    {
        identities[pid] = {ident(kCandidate, start)};
        commands[pid] = command;
    }
};

// A failed listing and an empty one both come out as an empty list here. Tests that care about the
// difference also check has_value().
QList<qint32> pids(const std::optional<QList<Scanner::DaemonProcess>>& daemons)
{
    QList<qint32> out;
    for (const auto& d : daemons.value_or(QList<Scanner::DaemonProcess>{}))
        out.append(d.pid);
    return out;
}

} // namespace

TEST(AgentDaemonScannerTest, ParsesAListingIntoDaemons)
{
    FakeProcesses p;
    p.daemon(100, 1000);
    p.daemon(200, 2000);
    p.daemon(300, 3000, QStringLiteral("orvane-agent run-feature gmail_v1 --contract=2"));
    // Registered as a perfectly good daemon, so that only the comparison with the application's
    // own pid can keep it out of the result.
    p.daemon(999, 9000); // this application itself
    // The lines mix the shapes the parser must cope with: space and tab indentation, a blank line,
    // a carriage return, pid 100 twice, a word in place of the pid, no pid at all, and a number
    // too large for 32 bits.
    const QString listing = QStringLiteral("    1 /sbin/init\n"
                                           "  100 /Applications/Nembry.app/Contents/Resources/agent/orvane-agent\n"
                                           "\n"
                                           "  999 /Applications/Nembry.app/Contents/MacOS/Orvane --orvane-agent-host\n"
                                           "\t200 orvane-agent\r\n"
                                           "  100 orvane-agent\n"
                                           "  300 orvane-agent run-feature gmail_v1 --contract=2\n"
                                           "  abc orvane-agent\n"
                                           "orvane-agent\n"
                                           "99999999999 orvane-agent\n");
    const auto daemons = Scanner::parseDaemons(listing, 999, {kCandidate}, std::nullopt, p.identity(), p.commandLine(),
                                               {});
    ASSERT_TRUE(daemons.has_value());
    EXPECT_EQ(pids(daemons), (QList<qint32>{100, 200}));
    // The identity is the one the provider returned, not something rebuilt from the listing text;
    // it is what later signalling compares against.
    EXPECT_EQ(daemons->first().identity, ident(kCandidate, 1000));
    // Own pid, the duplicate and lines without a pid are never looked at closely.
    EXPECT_EQ(p.commandLooks, (QList<qint32>{100, 200, 300}));

    // The same fake can serve a second scan because each pid has a single answer that repeats. Pid
    // 300 was examined in the first scan too, but only this option lets it into the result.
    const auto withOneShots = Scanner::parseDaemons(listing, 999, {kCandidate}, std::nullopt, p.identity(),
                                                    p.commandLine(), {.includeOneShot = true});
    EXPECT_EQ(pids(withOneShots), (QList<qint32>{100, 200, 300}));
}

TEST(AgentDaemonScannerTest, APidReusedBetweenTwoLooksIsSkipped)
{
    FakeProcesses p;
    p.daemon(100, 1000);
    // Same path, different start time: 1000 at the first look and 5000 at the second. Comparing
    // paths alone would accept a process other than the one whose command line was read.
    p.identities[100] = {ident(kCandidate, 1000), ident(kCandidate, 5000)};
    p.daemon(200, 2000);
    // Here the process disappears between the looks, which must drop it just like a reused pid.
    // Pid 300 stays the same and shows that the rest of the listing is still processed.
    p.identities[200] = {ident(kCandidate, 2000), std::nullopt};
    p.daemon(300, 3000);
    const auto daemons = Scanner::parseDaemons(QStringLiteral("100 orvane-agent\n200 orvane-agent\n300 orvane-agent"),
                                               1, {kCandidate}, std::nullopt, p.identity(), p.commandLine(), {});
    EXPECT_EQ(pids(daemons), QList<qint32>{300});
}

TEST(AgentDaemonScannerTest, UnreadableCommandLineFailsTheListingOnlyWhenAskedAndTheProcessLives)
{
    const QString listing = QStringLiteral("100 orvane-agent\n200 orvane-agent");
    // An unreadable command line has two explanations. If the second look still finds the same
    // process, the listing is incomplete and may be failed; if the process is gone or has been
    // replaced, there was nothing left to read and the listing stands.
    const struct {
        bool fail;
        QList<std::optional<Identity>> looks; // of pid 100, whose command line cannot be read
        // No value means that the whole listing must fail, which differs from a listing with no
        // daemons in it.
        std::optional<QList<qint32>> expected;
    } cases[] = {
        {false, {ident(kCandidate, 1000)}, QList<qint32>{200}},
        {true, {ident(kCandidate, 1000)}, std::nullopt},
        {true, {ident(kCandidate, 1000), std::nullopt}, QList<qint32>{200}},
        {true, {ident(kCandidate, 1000), ident(kCandidate, 4000)}, QList<qint32>{200}},
    };
    for (const auto& c : cases) {
        // Built anew for each row, because the scan consumes the list of looks.
        FakeProcesses p;
        p.identities[100] = c.looks;
        p.commands[100] = std::nullopt;
        p.daemon(200, 2000);
        const auto daemons = Scanner::parseDaemons(listing, 1, {kCandidate}, std::nullopt, p.identity(),
                                                   p.commandLine(),
                                                   {.includeOneShot = true, .failWhenCommandUnreadable = c.fail});
        if (c.expected)
            EXPECT_EQ(pids(daemons), *c.expected);
        else
            EXPECT_FALSE(daemons.has_value());
    }
}

TEST(AgentDaemonScannerTest, TheHeartbeatVouchesOnlyForAProcessStartedBeforeItWasWritten)
{
    const QString elsewhere = QStringLiteral("/opt/agent/orvane-agent");
    // The process started at 4999. A heartbeat stamped 5000 or 4999 vouches for it, 4998 is too
    // early, and 9000 is late enough but names pid 101 instead of 100.
    const struct {
        std::optional<Scanner::Heartbeat> heartbeat;
        bool daemon;
    } cases[] = {
        {std::nullopt, false},
        {Scanner::Heartbeat{100, 5000}, true},
        {Scanner::Heartbeat{100, 4999}, true},
        {Scanner::Heartbeat{100, 4998}, false},
        {Scanner::Heartbeat{101, 9000}, false},
    };
    for (const auto& c : cases) {
        FakeProcesses p;
        // This path is not among the candidates, so a heartbeat is the only thing that can make
        // the process count.
        p.identities[100] = {ident(elsewhere, 4999)};
        p.commands[100] = elsewhere;
        const auto daemons = Scanner::parseDaemons(QStringLiteral("100 /opt/agent/orvane-agent"), 1, {kCandidate},
                                                   c.heartbeat, p.identity(), p.commandLine(), {});
        EXPECT_EQ(pids(daemons).size(), c.daemon ? 1 : 0) << (c.heartbeat ? c.heartbeat->stamp : 0);
    }
}

TEST(AgentDaemonScannerTest, ReadsOnlyACurrentHeartbeatWithA32BitPid)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("agent_heartbeat.json"));
    // A fixed moment, passed to the reader as its clock, keeps the edge rows exact whatever the
    // real time is.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const struct {
        const char* body;
        // A file time slightly ahead of the clock is tolerated: 1.9 seconds passes and 2.0 does
        // not.
        double mtimeAfterNow; // seconds
        // The pid has to be a JSON number with a whole value that fits 32 signed bits. So 4242.0
        // passes and 4242.5 fails, 2147483648 is one too large, and -7 is accepted because the
        // reader does not judge the sign.
        std::optional<qint32> pid;
    } cases[] = {
        {R"({"pid": 4242, "agent_version": "1.2"})", -30, 4242},
        {R"({"pid": 4242})", 1.9, 4242},
        {R"({"pid": 4242})", 2.0, std::nullopt},
        {R"({"pid": -7})", 0, -7},
        {R"({"pid": 4242.0})", 0, 4242},
        {R"({"pid": 4242.5})", 0, std::nullopt},
        {R"({"pid": 2147483648})", 0, std::nullopt},
        {R"({"pid": "4242"})", 0, std::nullopt},
        {R"({"pid": true})", 0, std::nullopt},
        {R"({"agent_version": "1.2"})", 0, std::nullopt},
        {R"([4242])", 0, std::nullopt},
        {"not json", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.body);
        // Closed before the time is set, since a later flush would move the modification time
        // again.
        f.close();
        // For the 1.9 row this gives 1800000001900000 microseconds, split below into 1800000001
        // seconds and 900000000 nanoseconds. The same number must come back as the stamp, so the
        // time may not be rounded to milliseconds or seconds in a way that loses this.
        const qint64 micros = now.toMSecsSinceEpoch() * 1000 + qint64(c.mtimeAfterNow * 1e6);
        // The first entry is the access time and the second the modification time; both get the
        // same value.
        const timespec times[2] = {{micros / 1000000, (micros % 1000000) * 1000},
                                   {micros / 1000000, (micros % 1000000) * 1000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

        const auto heartbeat = Scanner::readHeartbeat(path, now);
        EXPECT_EQ(heartbeat.has_value(), c.pid.has_value()) << c.body << " at " << c.mtimeAfterNow;
        if (heartbeat && c.pid) {
            EXPECT_EQ(heartbeat->pid, *c.pid) << c.body;
            EXPECT_EQ(heartbeat->stamp, quint64(micros)) << c.body;
        }
    }
    EXPECT_EQ(Scanner::readHeartbeat(dir.filePath(QStringLiteral("missing.json")), now), std::nullopt);
}

TEST(AgentDaemonScannerTest, AgentRunningForUserJudgesEveryAgentLine)
{
    using R = Scanner::AgentRunning;
    // The caller is pid 42 of user 501, and the columns are pid, user id and command. An agent
    // line that cannot be taken apart counts as found, so doubt never reads as "no agent". A
    // non-zero status outranks the output, even if that shows an agent.
    const struct {
        const char* output;
        int status;
        R expected;
    } cases[] = {
        {"  1     0 /sbin/init\n", 0, R::noneFound},
        {"  501   1000 /opt/orvane-agent\n", 0, R::noneFound}, // another user
        {"  502    501 /opt/orvane-agent\n", 0, R::found},     // the same user
        {"   42    501 /opt/orvane-agent\n", 0, R::noneFound}, // the caller itself
        {"  503    501 python -m orvane.agent\n", 0, R::found},
        {"orvane-agent\n", 0, R::found}, // cannot be judged
        {"  x12    501 orvane-agent\n", 0, R::found},
        {"  12    -1 orvane-agent\n", 0, R::found},
        {"  12   501\torvane-agent\n", 0, R::found}, // two parts only
        {"  12    501 /usr/bin/orvane-agent\n", 1, R::listingFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scanner::agentRunningForUser(Scanner::Listing{QString::fromUtf8(c.output), c.status}, 42, 501),
                  c.expected)
            << c.output;
    EXPECT_EQ(Scanner::agentRunningForUser(std::nullopt, 42, 501), R::listingFailed);
}

TEST(AgentDaemonScannerTest, TerminateStaleSignalsOnlyWhileTheIdentityStillMatches)
{
    const Identity listed = ident(kCandidate, 1000);
    const Identity recycled = ident(QStringLiteral("/usr/bin/other"), 7000);
    const struct {
        const char* name;
        // What successive identity looks return. The first comes before SIGTERM, and a later one
        // must still match before SIGKILL is sent; with a grace of 0 the second answer is that
        // final look.
        QList<std::optional<Identity>> looks;
        // In seconds. Zero leaves no waiting, which brings the SIGKILL decision forward without
        // slowing the test.
        double grace;
        QList<int> sentSignals;
        const char* lastLine;
    } cases[] = {
        {"reused before the call", {recycled}, 5, {}, "[AgentManager] PID 77 is gone or was recycled — not signalling"},
        {"gone before the call",
         {std::nullopt},
         5,
         {},
         "[AgentManager] PID 77 is gone or was recycled — not signalling"},
        {"exits in the grace period",
         {listed, std::nullopt},
         5,
         {SIGTERM},
         "[AgentManager] Stale daemon (PID 77) exited during the grace period"},
        {"recycled in the grace period",
         {listed, recycled},
         5,
         {SIGTERM},
         "[AgentManager] Stale daemon (PID 77) exited during the grace period"},
        {"no grace, still there",
         {listed},
         0,
         {SIGTERM, SIGKILL},
         "[AgentManager] Stale daemon (PID 77) still alive after 0.0s — SIGKILL"},
        {"no grace, gone at the end",
         {listed, std::nullopt},
         0,
         {SIGTERM},
         "[AgentManager] PID 77 exited or was recycled during the grace period — skipping SIGKILL"},
    };
    for (const auto& c : cases) {
        // A copy, because the lambda below removes answers and the table is constant.
        QList<std::optional<Identity>> looks = c.looks;
        QList<int> sent;
        CapturingLog log;
        Scanner::terminateStale(
            77, listed, [&](qint32) { return looks.size() > 1 ? looks.takeFirst() : looks.first(); },
            [&](qint32 pid, int sig) {
                // Signals must go to the listed pid itself; a negative number would address a
                // process group.
                EXPECT_EQ(pid, 77);
                sent.append(sig);
            },
            c.grace);
        EXPECT_EQ(sent, c.sentSignals) << c.name;
        // With an empty log the index is -1, for which value() returns an empty string, so the row
        // fails cleanly instead of reading out of range.
        EXPECT_EQ(log.systemLines().value(log.systemLines().size() - 1), QString::fromUtf8(c.lastLine)) << c.name;
    }
}

// What the start ends: the agent processes whose app is gone. A child of this app, or of another running copy of
// it, is supervised; one gone before its parent was read is nothing to end.
TEST(AgentDaemonScannerTest, LeftoversAreTheAgentProcessesNoRunningAppSupervises)
{
    const qint32 own = 500;
    // Pid 15 is left out on purpose: its parent cannot be read, so it counts as already gone. Pid
    // 11 belongs to this app, and 12 to a parent whose executable is named Orvane.
    const QHash<qint32, qint32> parents{{10, 1}, {11, 500}, {12, 600}, {13, 700}, {14, 800}};
    // The copy at 600 lives under another folder, so it can only be recognised by its file name.
    // Pid 800 has no entry, and a parent that cannot be identified does not count as a supervisor.
    const QHash<qint32, QString> programs{{600, "/opt/other/Nembry.app/Contents/MacOS/Orvane"},
                                          {700, "/usr/lib/systemd/systemd"}};
    QList<Scanner::DaemonProcess> daemons;
    for (const qint32 pid : {10, 11, 12, 13, 14, 15})
        daemons.append({pid, Identity{kCandidate, quint64(pid)}});
    const auto parentOf = [&](qint32 pid) -> std::optional<qint32> {
        return parents.contains(pid) ? std::optional(parents.value(pid)) : std::nullopt;
    };
    const auto identityOf = [&](qint32 pid) -> std::optional<Identity> {
        return programs.contains(pid) ? std::optional(Identity{programs.value(pid), 1}) : std::nullopt;
    };
    QList<qint32> left;
    for (const Scanner::DaemonProcess& d : Scanner::leftovers(daemons, own, "Orvane", parentOf, identityOf))
        left.append(d.pid);
    // 10: adopted by init; 13: by the session's reaper; 14: by a parent whose identity cannot be read.
    EXPECT_EQ(left, (QList<qint32>{10, 13, 14}));
}

TEST(AgentDaemonScannerTest, GracePeriodsPrintAsShortestDecimals)
{
    // Whole numbers keep one decimal, as in the "0.0s" of the SIGKILL log line, and 0.1 must not
    // show its binary rounding digits.
    EXPECT_EQ(shortestDecimal(5.0), QStringLiteral("5.0"));
    EXPECT_EQ(shortestDecimal(2), QStringLiteral("2.0"));
    EXPECT_EQ(shortestDecimal(0.5), QStringLiteral("0.5"));
    EXPECT_EQ(shortestDecimal(0.1), QStringLiteral("0.1"));
}

TEST(AgentDaemonScannerTest, CandidateIsTheBundledExecutableElseTheDeveloperBuild)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString resources = dir.filePath(QStringLiteral("Nembry.app/Contents/Resources"));
    // Derived from the project folder by stepping to its sibling: "/src/orvane/app" leads to
    // "/src/orvane/agent/dist". Nothing here creates it, so the developer path is returned without
    // being checked.
    const QString dev = QStringLiteral("/src/orvane/agent/dist/orvane-agent/orvane-agent");
    EXPECT_EQ(Scanner::agentExecutableCandidates(resources, QStringLiteral("/src/orvane/app")), QStringList{dev});
    // Release builds have no project folder: the bundled path only, runnable or not.
    EXPECT_EQ(Scanner::agentExecutableCandidates(resources, std::nullopt),
              QStringList{resources + QStringLiteral("/agent/orvane-agent")});

    QDir().mkpath(resources + QStringLiteral("/agent"));
    const QString bundled = resources + QStringLiteral("/agent/orvane-agent");
    QFile f(bundled);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Present but not executable: still the developer build.
    EXPECT_EQ(Scanner::agentExecutableCandidates(resources, QStringLiteral("/src/orvane/app")), QStringList{dev});
    // The execute bit is all that changes between the check above and the one below, so it alone
    // moves the choice to the bundled file.
    ASSERT_TRUE(QFile::setPermissions(bundled, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The trailing "/." must be cleaned away, since the expected path does not contain it.
    EXPECT_EQ(Scanner::agentExecutableCandidates(resources + QStringLiteral("/."), QStringLiteral("/src/orvane/app")),
              QStringList{bundled});
    EXPECT_EQ(Scanner::agentExecutableCandidates(resources, std::nullopt), QStringList{bundled});
}
