// The agent's Link wallet commands, run for real: the bundled stand-in agent scripted through its
// scenario file.
#include "account/SettingsAccountActions.h"

#include "BuildPaths.h"
#include "platform/ChildProcess.h"

#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Actions = SettingsAccountActions;

QString bundledAgent()
{
    return buildBundleDir() + QStringLiteral("/Contents/Resources/agent/orvane-agent");
}

// A missing or unreadable file gives an empty array. The /proc lookups rely on this: a process
// that ends between the listing and the read simply fails to match instead of stopping the test.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray procFile(pid_t pid, const char* name)
{
    return readFile(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
}

// A child of this process running the agent with `word`, once its exec has finished.
std::optional<pid_t> runningAgent(const QString& word)
{
    // /proc/<pid>/cmdline holds each argument followed by a NUL. Ending the wanted text with that
    // NUL keeps `word` from matching a longer command, and testing only the start leaves later
    // arguments such as --expected-user-id free.
    const QByteArray wanted = QFile::encodeName(bundledAgent()) + '\0' + word.toUtf8() + '\0';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        // Names such as "self" or "sys" are not numbers and are passed over.
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        // "pid (comm) state ppid …"; comm may hold spaces, so read after its closing parenthesis.
        const QByteArray stat = procFile(pid, "stat");
        // Skipping ") " makes fields[0] the state and fields[1] the parent: "41 (a b) S 7 1" gives
        // "S", then "7". For a process that has gone, the text is empty, the split yields one
        // field, and the size check below rejects it.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // Requiring this process as the parent keeps agents started by another test process out of
        // the result.
        if (fields.size() > 1 && fields[1].toInt() == ::getpid() && procFile(pid, "cmdline").startsWith(wanted))
            return pid;
    }
    // No match also serves as "gone" for the kill test: a killed child that is not yet reaped has
    // an empty cmdline, so it is not found either.
    return std::nullopt;
}

struct CommandOutcome {
    int calls = 0;
    bool onMainThread = true;
    std::optional<Actions::FlowError> error;
    bool failed = false;
};

class LinkWalletCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These functions read `environment`, `signedIn` and `home` when they are called, not now.
        // A test can therefore change the members after SetUp, as long as it does so before start.
        deps.agentExecutableCandidates = [] { return QStringList{bundledAgent()}; };
        deps.processEnvironment = [this] { return environment; };
        deps.agentEnvironment = [] { return agentEnvironment(OrvaneProduct::commerce); };
        deps.commandLogPath = [this] { return logPath(); };
        deps.signedInAccount = [this] { return signedIn; };
        environment = QProcessEnvironment::systemEnvironment();
    }

    QString logPath() const { return home.filePath(QStringLiteral("logs/link-wallet.stderr.log")); }

    // `commands` is a JSON object keyed by command word, which is wrapped here as {"commands":
    // {...}}. Call this before start, since the agent learns of the file through the environment.
    // A second call truncates the file and replaces the earlier script.
    void useScenario(const QByteArray& commands)
    {
        const QString path = home.filePath(QStringLiteral("scenario.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"commands": )" + commands + "}");
        file.close();
        environment.insert(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"), path);
    }

    // The completion holds its own reference to the outcome, so a call that arrives after the test
    // has stopped waiting still writes to live memory. `deps` is handed over as it stands at this
    // moment, so limits and candidates must be set first.
    std::shared_ptr<CommandOutcome> start(const QString& word, const std::optional<QString>& userID = kTestUserId)
    {
        auto outcome = std::make_shared<CommandOutcome>();
        Actions::startLinkWalletCommand(
            word, userID,
            [outcome](std::optional<Actions::FlowError> error, bool failed) {
                ++outcome->calls;
                // The flag can only go from true to false: one call on another thread is
                // remembered even if a later one arrives on the main thread.
                outcome->onMainThread = outcome->onMainThread && QThread::currentThread() == qApp->thread();
                outcome->error = std::move(error);
                outcome->failed = failed;
            },
            deps);
        return outcome;
    }

    // Waits for the completion, then gives a stray second one the chance to show.
    static void settle(const CommandOutcome& outcome)
    {
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 30s));
        // The result is ignored because running out of time is the good case here; the count below
        // tells whether a second call came.
        waitUntil([&] { return outcome.calls > 1; }, 50ms);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMainThread);
    }

    static void expectFailed(const CommandOutcome& outcome)
    {
        EXPECT_TRUE(outcome.failed);
        // Exit code 3, death by a signal and a kill after the time limit all have to arrive as
        // this same error, so one helper serves them all.
        EXPECT_EQ(outcome.error, std::optional<Actions::FlowError>(Actions::DeleteError::linkRevocationFailed));
    }

    TempHome home;
    QProcessEnvironment environment;
    std::optional<QString> signedIn = kTestUserId;
    Actions::Deps deps;
};

TEST_F(LinkWalletCommandTest, StartsTheAgentWithItsArgumentsEnvironmentAndTheInheritedFolder)
{
    // A hanging agent stays alive long enough for its /proc entries to be read; the test ends it
    // itself further down.
    useScenario(R"({"revoke-link-wallet": {"hang": true}})");
    // This value has to lose against the one from agentEnvironment, while ORVANE_TEST_KEPT, which
    // nothing overrides, has to reach the child unchanged.
    environment.insert(QStringLiteral("ORVANE_AGENT_KEYRING_SERVICE"), QStringLiteral("inherited.service"));
    environment.insert(QStringLiteral("ORVANE_TEST_KEPT"), QStringLiteral("kept"));
    const auto outcome = start(QStringLiteral("revoke-link-wallet"));

    std::optional<pid_t> pid;
    ASSERT_TRUE(waitUntil([&] { return (pid = runningAgent(QStringLiteral("revoke-link-wallet"))).has_value(); }, 15s));

    // The length is given because the literal contains NULs and would otherwise end at the first
    // one: 1 + 18 + 1 + 18 + 1 = 39 bytes. Comparing the whole command line also rules out extra
    // arguments.
    EXPECT_EQ(procFile(*pid, "cmdline"), QFile::encodeName(bundledAgent())
                                             + QByteArray("\0revoke-link-wallet\0--expected-user-id\0", 39)
                                             + kTestUserId.toUtf8() + '\0');
    const QList<QByteArray> childEnvironment = procFile(*pid, "environ").split('\0');
    EXPECT_TRUE(childEnvironment.contains("ORVANE_TEST_KEPT=kept"));
    EXPECT_TRUE(childEnvironment.contains("ORVANE_AGENT_KEYRING_SERVICE=" + agentKeychainService().toUtf8()));
    EXPECT_TRUE(childEnvironment.contains("ORVANE_PRODUCT=commerce"));
    // Finding the right value above is not enough, as an environment block can carry the same name
    // twice; the inherited entry must be absent.
    EXPECT_EQ(childEnvironment.count("ORVANE_AGENT_KEYRING_SERVICE=inherited.service"), 0);
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(*pid)).symLinkTarget(), QDir::currentPath());
    // Standard output is discarded, while standard error goes to a pipe, from which the command
    // log is filled.
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/fd/1").arg(*pid)).symLinkTarget(), QStringLiteral("/dev/null"));
    EXPECT_TRUE(QFileInfo(QStringLiteral("/proc/%1/fd/2").arg(*pid)).symLinkTarget().contains(QStringLiteral("pipe:")));

    ASSERT_EQ(::kill(*pid, SIGTERM), 0);
    settle(*outcome);
    expectFailed(*outcome);
}

TEST_F(LinkWalletCommandTest, TheExitStatusAloneDecides)
{
    struct Row {
        const char* script;
        bool failed;
    };
    // Output on standard output does not turn exit code 0 into a failure, and ending by signal 15
    // counts as one although there is no exit code to look at.
    const Row rows[] = {
        {R"({"exit_code": 0})", false},
        {R"({"exit_code": 3})", true},
        {R"({"steps": [{"stream": "stdout", "line": "only on standard output"}], "exit_code": 0})", false},
        {R"({"signal": 15})", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        useScenario(QByteArray(R"({"forget-link-wallet": )") + row.script + "}");
        const auto outcome = start(QStringLiteral("forget-link-wallet"));
        settle(*outcome);
        if (row.failed) {
            expectFailed(*outcome);
        } else {
            EXPECT_FALSE(outcome->failed);
            EXPECT_EQ(outcome->error, std::nullopt);
        }
    }
    EXPECT_FALSE(readFile(logPath()).contains("only on standard output"));
}

TEST_F(LinkWalletCommandTest, AChildThatIgnoresTerminationIsKilledAndReportedOnce)
{
    useScenario(R"({"revoke-link-wallet": {"hang": true, "ignore_sigterm": true}})");
    // With these limits the agent gets SIGTERM after about 300 ms, ignores it, and is killed about
    // 200 ms later. The completion must still come just once, although two deadlines pass.
    deps.commandLimits.timeout = 300ms;
    deps.commandLimits.terminationGrace = 200ms;
    const auto outcome = start(QStringLiteral("revoke-link-wallet"));
    settle(*outcome);
    expectFailed(*outcome);
    EXPECT_TRUE(waitUntil([] { return !runningAgent(QStringLiteral("revoke-link-wallet")); }, 10s));
}

TEST_F(LinkWalletCommandTest, WaitingEndsWithSigkillOneGraceAfterAnIgnoredTermination)
{
    useScenario(R"({"revoke-link-wallet": {"hang": true, "ignore_sigterm": true}})");
    auto child = ChildProcess::create(bundledAgent(), {QStringLiteral("revoke-link-wallet")});
    child->setEnvironment(environment);
    child->setStandardOutput(ChildProcess::Stream::null());
    ASSERT_TRUE(child->start());
    // Only once the agent ignores SIGTERM does the wait below show the SIGKILL.
    const auto ignoresTerm = [&] {
        // SigIgn is a hexadecimal mask in which signal n is bit n - 1. SIGTERM is 15, so a mask of
        // 4000 shifted right by 14 leaves 1. The seven characters skipped are "SigIgn:".
        for (const QByteArray& line : procFile(child->pid(), "status").split('\n')) {
            if (line.startsWith("SigIgn:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
        }
        // The suffix gives this return the same type as the one above, which the lambda's deduced
        // return type requires.
        return 0ULL;
    };
    ASSERT_TRUE(waitUntil([&] { return ignoresTerm() != 0; }, 15s));

    // timedOut only says that the limit was passed. The wait that follows collects the child, and
    // its status then shows that SIGKILL ended it and not the earlier SIGTERM.
    EXPECT_EQ(Actions::waitForExit(*child, 50ms, 100ms), Actions::ExitWait::timedOut);
    ASSERT_TRUE(child->waitForExit(10s));
    EXPECT_EQ(child->terminationReason(), TerminationReason::uncaughtSignal);
    EXPECT_EQ(child->terminationStatus(), SIGKILL);

    // A child that is already done is simply reaped.
    auto quick = ChildProcess::create(QStringLiteral("/bin/true"));
    ASSERT_TRUE(quick->start());
    EXPECT_EQ(Actions::waitForExit(*quick, 10s, 100ms), Actions::ExitWait::exited);
}

TEST_F(LinkWalletCommandTest, StandardErrorIsDrainedIntoTheRotatingLog)
{
    // Far more than a pipe holds: an undrained pipe would stall the agent until the time limit.
    useScenario(R"({"revoke-link-wallet": {"steps": [
        {"stream": "stdout", "line": "standard output goes nowhere"},
        {"stream": "stderr", "bulk_bytes": 5000000},
        {"stream": "stdout", "bulk_bytes": 1000000},
        {"stream": "stderr", "line": "last line on standard error"}], "exit_code": 0}})");
    const auto outcome = start(QStringLiteral("revoke-link-wallet"));
    settle(*outcome);
    EXPECT_FALSE(outcome->failed);

    const QString log = logPath();
    // Rotation moves older output to the numbered files, so the line written last has to be in the
    // file without a suffix.
    const QByteArray live = readFile(log);
    EXPECT_TRUE(live.contains("last line on standard error"));
    qint64 total = 0;
    for (const QString& path : {log, log + QStringLiteral(".1"), log + QStringLiteral(".2")}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(QFileInfo::exists(path));
        const QByteArray content = readFile(path);
        EXPECT_LE(content.size(), Actions::kCommandLogMaxBytes + 65536);
        EXPECT_FALSE(content.contains("standard output goes nowhere"));
        total += content.size();
    }
    EXPECT_FALSE(QFileInfo::exists(log + QStringLiteral(".3")));
    // Three files kept: the oldest part of the five megabytes is gone, the rest is all standard error.
    EXPECT_GT(total, 4 * 1000 * 1000);
    // The upper bound is the 5000000 bulk bytes plus a little room for the final 27-character line
    // and its line end. Anything more would mean that other text got in.
    EXPECT_LE(total, 5 * 1000 * 1000 + 64);
}

TEST_F(LinkWalletCommandTest, CommandsThatMayNotRunAreNeverStarted)
{
    // A stand-in for the agent that leaves a mark when it runs.
    const QString mark = home.filePath(QStringLiteral("ran"));
    const QString script = home.filePath(QStringLiteral("bin/orvane-agent"));
    QDir().mkpath(QFileInfo(script).path());
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\ntouch '" + QFile::encodeName(mark) + "'\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString notExecutable = home.filePath(QStringLiteral("plain/orvane-agent"));
    QDir().mkpath(QFileInfo(notExecutable).path());
    QFile(script).copy(notExecutable);
    // This candidate exists and has the same content as the script but no execute permission, so a
    // check for mere existence would wrongly choose it.
    QFile(notExecutable).setPermissions(QFileDevice::ReadOwner);

    struct Row {
        const char* name;
        std::optional<QString> signedIn;
        QStringList candidates;
        bool runs;
    };
    // The first row puts a missing path ahead of the script, so the search has to go on past it.
    // The row with upper-case letters shows that account ids are compared exactly.
    const Row rows[] = {
        {"the expected account", kTestUserId, {home.filePath(QStringLiteral("nowhere/orvane-agent")), script}, true},
        {"nobody signed in", std::nullopt, {script}, false},
        {"another account", QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"), {script}, false},
        {"the same account in other letters", kTestUserId.toUpper(), {script}, false},
        {"no executable candidate",
         kTestUserId,
         {home.filePath(QStringLiteral("nowhere/orvane-agent")), notExecutable},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A mark left by an earlier row would make a command that was refused look as if it had
        // run.
        QFile::remove(mark);
        signedIn = row.signedIn;
        deps.agentExecutableCandidates = [&] { return row.candidates; };
        const auto outcome = start(QStringLiteral("forget-link-wallet"));
        settle(*outcome);
        // A refused command still completes once, as a failure; start passes kTestUserId each
        // time, so only the signed-in account and the candidates vary.
        EXPECT_EQ(outcome->failed, !row.runs);
        EXPECT_EQ(QFileInfo::exists(mark), row.runs);
    }
}

} // namespace
} // namespace orvane
