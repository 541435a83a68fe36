/*
 * Drives an AgentProcessManager through starts, exits, restarts, stops and watchdog checks, and
 * compares the states, log lines and scheduled delays that result. Starts and watchdog checks
 * queue their work: drain() runs it, and advance() moves fake time so that delayed starts and
 * force kills come due. The child processes are real and run in real time, so their heartbeats,
 * output and exits are awaited with waitUntil or waitForExit while the fake clock stands still.
 * Inputs such as candidates and signedIn are set before the manager is made.
 */
#include "AgentManagerFixture.h"

#include "engine/EngineClient.h"
#include "platform/ChildProcess.h"

#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <csignal>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

using Kind = LocalAgentState::Kind;

// Reads one file of a live process from /proc. A process that has gone gives an empty array, the
// same as an empty file, so callers compare with expected content.
QByteArray readProcFile(qint32 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A quiet daemon: a heartbeat at start and then not again for a long while.
const QByteArray kQuietDaemon =
    R"({"daemon": {"heartbeat_interval_s": 1000, "steps": [{"line": "hello from the agent"}]}})";

} // namespace

// Adds to the fixture the two ways a launch can go: an executable that the system refuses to run,
// and a real agent awaited until its heartbeat shows that it has come up.
class AgentProcessManagerTest : public AgentManagerFixture {
protected:
    // An executable file the system cannot run: every launch fails.
    QString unlaunchableAgent()
    {
        // The file gets the execute permission but neither a program header nor an interpreter
        // line, so it passes as a candidate and exec then refuses it. That leads the manager to
        // its launch-failure path (crashed); a path with no file leads to missing instead.
        const QString path = home.filePath(QStringLiteral("bin/orvane-agent"));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a program\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // Starts the agent and returns the launched child once it is running.
    std::shared_ptr<ChildProcess> startAgent()
    {
        manager().start();
        drain();
        // The shared pointer keeps the ChildProcess readable after the manager has let go of it,
        // which the tests need for its pid and exit status.
        auto child = manager().process();
        // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
        // returns a value. A failed launch therefore comes back as null or as a child that is not
        // up, and callers assert on the pointer before using it.
        EXPECT_TRUE(child && child->isRunning());
        // Up once its heartbeat names it (until the exec has finished, /proc shows no arguments).
        EXPECT_TRUE(child
                    && waitUntil(
                        [&] {
                            const auto beat = AgentDaemonScanner::readHeartbeat();
                            return beat && beat->pid == child->pid();
                        },
                        10s));
        return child;
    }
};

TEST_F(AgentProcessManagerTest, LaunchesTheBundledAgentWithItsContract)
{
    useScenario(kQuietDaemon);
    // Three inherited variables with three fates: ORVANE_PORT is dropped, the heartbeat path is
    // replaced by the one under the test's home, and ORVANE_TEST_KEPT passes through.
    baseEnvironment.insert(QStringLiteral("ORVANE_PORT"), QStringLiteral("9999"));
    baseEnvironment.insert(QStringLiteral("ORVANE_AGENT_HEARTBEAT_FILE"), QStringLiteral("/elsewhere"));
    baseEnvironment.insert(QStringLiteral("ORVANE_TEST_KEPT"), QStringLiteral("kept"));
    makeManager();
    auto child = startAgent();
    ASSERT_TRUE(child);
    const qint32 pid = child->pid();

    // No arguments, the executable's folder, the app's environment with the agent's laid over it.
    EXPECT_EQ(readProcFile(pid, "cmdline"), QFile::encodeName(bundledAgent()) + '\0');
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(),
              QFileInfo(bundledAgent()).absolutePath());
    // environ holds NUL-separated NAME=value entries as they were at exec, so splitting gives
    // whole entries and contains() matches name and value exactly.
    const QList<QByteArray> environment = readProcFile(pid, "environ").split('\0');
    EXPECT_TRUE(environment.contains("ORVANE_APP_VERSION=1.2.3"));
    EXPECT_TRUE(environment.contains("ORVANE_TEST_KEPT=kept"));
    EXPECT_TRUE(environment.contains("ORVANE_AGENT_HEARTBEAT_FILE=" + QFile::encodeName(home.configDirectory())
                                     + "/agent_heartbeat.json"));
    for (const QByteArray& entry : environment)
        EXPECT_FALSE(entry.startsWith("ORVANE_PORT=")) << entry.constData();

    EXPECT_EQ(published, (QList<LocalAgentState>{LocalAgentState::starting(), LocalAgentState::running()}));
    EXPECT_EQ(readFile(home.configDirectory() + QStringLiteral("/daemon_version.txt")), "1.2.3");
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] Agent launched (PID %1)").arg(pid)));
    EXPECT_EQ(sweeps, 1);
    ASSERT_TRUE(waitUntil([&] { return readFile(crashLogPath()).contains("hello from the agent"); }));

    // A second start finds it running and launches nothing.
    manager().start();
    drain();
    EXPECT_EQ(manager().process(), child);
    EXPECT_EQ(published.last(), LocalAgentState::running());

    // A stop terminates it; the stand-in ends cleanly and nothing restarts.
    manager().requestStop();
    ASSERT_TRUE(child->waitForExit(5s));
    EXPECT_EQ(child->terminationStatus(), 0);
    advance(10s);
    EXPECT_EQ(manager().process(), nullptr);
    EXPECT_TRUE(crashReports.isEmpty()); // a stop removes the exit handler
}

TEST_F(AgentProcessManagerTest, WithoutAnExecutableEveryStartPublishesMissing)
{
    candidates = {home.filePath(QStringLiteral("nowhere/orvane-agent"))};
    makeManager();
    // The second pass shows that missing is not a final state: a later start looks again and
    // publishes starting and missing once more. The search ends before the sweep, so sweeps stays
    // 0.
    for (int i = 0; i < 2; ++i) {
        manager().start();
        drain();
    }
    EXPECT_EQ(published, (QList<LocalAgentState>{LocalAgentState::starting(), LocalAgentState::missing(),
                                                 LocalAgentState::starting(), LocalAgentState::missing()}));
    EXPECT_EQ(countLogged(QStringLiteral(
                  "[AgentManager] No bundled agent found — dev mode. Run `python -m orvane.agent` manually.")),
              2);
    EXPECT_FALSE(manager().isManaged());
    EXPECT_EQ(sweeps, 0);
}

TEST_F(AgentProcessManagerTest, QASidecarSkipsStartAndWatchdog)
{
    qaSidecar = true;
    makeManager();
    manager().start();
    manager().startWatchdog();
    manager().checkWatchdog();
    drain();
    EXPECT_TRUE(logged(QStringLiteral("[QA sidecar] skipped start()")));
    EXPECT_TRUE(logged(QStringLiteral("[QA sidecar] skipped startWatchdog()")));
    EXPECT_TRUE(logged(QStringLiteral("[QA sidecar] skipped checkWatchdog()")));
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(scheduler->pendingCount(), 0);
    // The gate rejects even its own current epoch, so a start stamped with that epoch would not
    // pass either.
    EXPECT_FALSE(manager().lifecycleGate().isCurrent(manager().lifecycleGate().currentEpoch()));
}

// Crossing starts and stops: the later stop wins at every point of the start.
TEST_F(AgentProcessManagerTest, AStopWinsOverAPendingStart)
{
    makeManager();
    manager().start();
    // The stop comes before drain(), so the start is still queued when it is overtaken. It gives
    // up before publishing starting, which is why no state is recorded at all.
    manager().requestStop();
    drain();
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] Queued start superseded by stop — not launching")));
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(sweeps, 0);
    EXPECT_EQ(manager().process(), nullptr);
}

TEST_F(AgentProcessManagerTest, AStopDuringTheSweepLaunchesNothing)
{
    signedIn = false;
    makeManager();
    // The hook runs inside the start, after starting has been published, so the manager must take
    // a stop from within its own lifecycle work. Being signed out gives the start a definite state
    // to end on: notAuthenticated.
    onSweep = [this] { manager().requestStop(); };
    manager().start();
    drain();
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] Stop arrived during the pre-launch sweep — not launching")));
    EXPECT_EQ(manager().process(), nullptr);
    EXPECT_EQ(published, (QList<LocalAgentState>{LocalAgentState::starting(), LocalAgentState::notAuthenticated()}));
}

TEST_F(AgentProcessManagerTest, AStopDuringTheLaunchStopsTheFreshChild)
{
    useScenario(kQuietDaemon);
    signedIn = false;
    makeManager();
    std::shared_ptr<ChildProcess> launched;
    // The identity is read right after the spawn: the stop lands while the launch is under way.
    identityOf = [this](qint32 pid) {
        // Goes to the gate alone, without the manager's own requestStop(), so the launch itself
        // must notice the stop after the spawn and end the child it has just made.
        manager().lifecycleGate().requestStop();
        return AgentDaemonScanner::identity(pid);
    };
    manager().start();
    drain();
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] Stop arrived during launch — stopping the fresh agent")));
    EXPECT_EQ(manager().process(), nullptr);
    // The fresh child may already be gone by the time of prune(), so both none and one are
    // accepted. If one is left, it must end within the 5 s.
    const auto exiting = manager().exitingChildren().prune();
    ASSERT_LE(exiting.size(), 1u);
    if (!exiting.empty()) {
        EXPECT_TRUE(exiting.front()->waitForExit(5s));
    }
    EXPECT_EQ(published.last(), LocalAgentState::notAuthenticated());
}

// How an exit is handled: clean ends stay down, every other end goes to the restart policy with the
// crash record consumed.
TEST_F(AgentProcessManagerTest, ExitTable)
{
    // status is the exit code when the child ended by itself and the signal number when a signal
    // killed it. Codes 0 and 15 count as clean; code 3 and signal 9 go to the restart policy.
    const struct {
        const char* crash;
        int status;
        bool restarts;
        bool signaled;
    } cases[] = {
        {R"({"after_s": 0, "exit_code": 0, "record": false})", 0, false, false},
        {R"({"after_s": 0, "exit_code": 15, "record": false})", 15, false, false},
        {R"({"after_s": 0, "exit_code": 3})", 3, true, false},
        {R"({"after_s": 0, "signal": 9})", 9, true, true},
    };
    makeManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crash);
        log.clear();
        crashReports.clear();
        const int before = 0;
        // Closes the object around the row's crash part, for example {"daemon": {"crash":
        // {"after_s": 0, "exit_code": 3}}}.
        useScenario(QByteArray(R"({"daemon": {"crash": )") + c.crash + "}}");
        manager().start();
        drain();
        auto child = manager().process();
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->waitForExit(10s));
        const QString exited = QStringLiteral("[AgentManager] Agent exited with code %1").arg(c.status);
        // The exit handler runs on the child's waiter thread: wait for its last step.
        ASSERT_TRUE(waitUntil([&] {
            // The crash report does not mark the end of the handling, so its count alone is not
            // enough. drain() runs what the handler has queued, and a restarting row must also
            // wait for its delayed start to appear in the scheduler.
            if (crashReportCount() != before + 1)
                return false;
            drain();
            return !c.restarts || scheduler->pendingCount() > 0;
        }));
        EXPECT_TRUE(logged(exited));
        drain();
        ASSERT_EQ(crashReports.size(), 1);
        EXPECT_EQ(crashReports.first().pid, child->pid());
        EXPECT_EQ(crashReports.first().file, home.configDirectory() + QStringLiteral("/agent_crash.json"));
        EXPECT_FALSE(QFileInfo::exists(crashReports.first().file));
        EXPECT_EQ(child->terminationReason() == TerminationReason::uncaughtSignal, c.signaled);
        EXPECT_EQ(!systemLines().filter(QStringLiteral("[AgentManager] Restarting agent (attempt ")).isEmpty(),
                  c.restarts);
        if (c.restarts) {
            // The quick restart clears the dead child and starts again 2 s later.
            EXPECT_EQ(manager().process(), nullptr);
            EXPECT_EQ(scheduler->nextDue(), std::optional(2000ms));
        } else {
            EXPECT_EQ(scheduler->pendingCount(), 0);
        }
        // The stop overtakes the pending quick restart, and the 10 s let that start come due and
        // be dropped, so it cannot launch into the next row.
        manager().requestStop();
        advance(10s);
        // A fresh streak for the next row.
        clock->advance(120s);
    }
}

// Launch failures in fake time: three quick restarts 2 s apart, then backoffs of 2, 4, 8 … 300 s,
// one notification for the whole streak and one analytics event per backoff.
TEST_F(AgentProcessManagerTest, RestartSequenceBacksOffAndNotifiesOnce)
{
    candidates = {unlaunchableAgent()};
    makeManager();

    manager().start();
    drain();
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(published.at(1).kind, Kind::crashed);
    EXPECT_FALSE(published.at(1).crashText.isEmpty());
    EXPECT_TRUE(systemLines().filter(QStringLiteral("[AgentManager] Failed to launch agent: ")).size() == 1);

    QStringList backoffs;
    // Round 0 begins after the first failure, which start() above has already caused, so two steps
    // bring it to three restarts. Later rounds begin 2 s before the delayed start and need three
    // steps: the first one runs that start, which fails and brings attempt 1/3.
    for (int round = 0; round < 10; ++round) {
        for (int attempt = (round == 0 ? 2 : 1); attempt <= 3; ++attempt) {
            EXPECT_EQ(scheduler->nextDue(), std::optional(2000ms));
            advance(2s);
        }
        const QStringList restarts = systemLines().filter(QStringLiteral("Restarting agent (attempt"));
        ASSERT_EQ(restarts.size(), 3 * (round + 1)) << round;
        EXPECT_EQ(restarts.mid(3 * round),
                  (QStringList{QStringLiteral("[AgentManager] Restarting agent (attempt 1/3)"),
                               QStringLiteral("[AgentManager] Restarting agent (attempt 2/3)"),
                               QStringLiteral("[AgentManager] Restarting agent (attempt 3/3)")}));
        advance(2s); // the fourth failure
        const QStringList lines = systemLines().filter(QStringLiteral("Max restarts"));
        ASSERT_EQ(lines.size(), round + 1);
        backoffs.append(lines.last().section(QStringLiteral("retrying in "), 1));
        EXPECT_EQ(published.last(), LocalAgentState::crashed(QStringLiteral("restart_backoff")));
        // The advance below stops 2 s short of the delayed start, to match the first step of the
        // next round: a due time of 8 s advances by 6 s, and one of 2 s by nothing. After the last
        // round the start stays pending for the stop at the end.
        const auto due = scheduler->nextDue();
        ASSERT_TRUE(due.has_value());
        // Sit out the backoff; the delayed start resets the count.
        if (round < 9)
            advance(*due - 2000ms);
    }
    // The delay doubles from 2 s with each backoff: the eighth is 256 s, and the ninth would be
    // 512 s but is held at 300 s.
    EXPECT_EQ(backoffs,
              (QStringList{"2.0s", "4.0s", "8.0s", "16.0s", "32.0s", "64.0s", "128.0s", "256.0s", "300.0s", "300.0s"}));

    ASSERT_EQ(notifications->requests().size(), 1);
    const UserNotificationRequest note = notifications->requests().first();
    EXPECT_EQ(note.identifier, QStringLiteral("agent-trouble"));
    EXPECT_EQ(note.content.title, QStringLiteral("Nembry agent is having trouble"));
    EXPECT_EQ(
        note.content.body,
        QStringLiteral(
            "It keeps restarting and will keep retrying automatically. If it persists, check agent.log and agent.crash.log in ~/.local/state/Orvane/logs."));
    EXPECT_EQ(
        systemLines().filter(QStringLiteral("failing repeatedly")),
        QStringList(QStringLiteral(
            "[AgentManager] Agent failing repeatedly; retrying with backoff. See ~/.local/state/Orvane/logs/agent.log and agent.crash.log")));
    EXPECT_TRUE(note.content.defaultSound);

    ASSERT_EQ(events.size(), 10);
    EXPECT_EQ(events.first().first, QStringLiteral("agent_crashed"));
    const QVariantMap properties = events.first().second;
    // The launch failed, so there is no exit code and -1 takes its place. restart_count is 4
    // because the event is sent on the failure that follows the three quick restarts.
    EXPECT_EQ(properties.value(QStringLiteral("exit_code")).toLongLong(), -1);
    EXPECT_EQ(properties.value(QStringLiteral("signaled")), QVariant(false));
    EXPECT_EQ(properties.value(QStringLiteral("restart_count")).toLongLong(), 4);

    // A stop ends the cycle: the pending start is dropped.
    manager().requestStop();
    advance(400s);
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] Pending start cancelled by a later stop")));
}

TEST_F(AgentProcessManagerTest, NoAnalyticsEventWhenAnalyticsIsOff)
{
    analyticsConfigured = false;
    candidates = {unlaunchableAgent()};
    makeManager();
    manager().start();
    drain();
    // The first failure comes from start() and three more from these steps, and the fourth one
    // trips the limit. The exit report and the notification still come once; the analytics event
    // is left out.
    for (int i = 0; i < 3; ++i)
        advance(2s);
    EXPECT_EQ(systemLines().filter(QStringLiteral("Max restarts")).size(), 1);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(exitReports.size(), 1);
    EXPECT_EQ(notifications->requests().size(), 1);
}

TEST_F(AgentProcessManagerTest, AnExitOfAnUnmanagedAgentIsNotRestarted)
{
    makeManager();
    manager().handleAbnormalExit(1, false, {});
    drain();
    EXPECT_TRUE(systemLines().filter(QStringLiteral("Restarting")).isEmpty());
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST_F(AgentProcessManagerTest, VersionStampTable)
{
    const QString path = home.configDirectory() + QStringLiteral("/daemon_version.txt");
    // before is the stamp on disk, with no value meaning no file; an empty line means that nothing
    // may be logged. The second row shows the comparison ignoring a trailing newline: 1.2.3 with a
    // newline equals 1.2.3, so the file keeps its bytes. Without an app version the stamp is
    // 0.0.0, whereas the child's environment says unknown.
    const struct {
        std::optional<QByteArray> before;
        std::optional<QString> version;
        QByteArray after;
        QString line;
    } cases[] = {
        {std::nullopt, QStringLiteral("1.2.3"), "1.2.3", QStringLiteral("[AgentManager] Wrote version stamp: 1.2.3")},
        {QByteArray("1.2.3\n"), QStringLiteral("1.2.3"), "1.2.3\n", QString()},
        {QByteArray("1.0.0"), QStringLiteral("1.2.3"), "1.2.3",
         QStringLiteral("[AgentManager] App version changed: 1.0.0 → 1.2.3")},
        {std::nullopt, std::nullopt, "0.0.0", QStringLiteral("[AgentManager] Wrote version stamp: 0.0.0")},
    };
    for (const auto& c : cases) {
        QFile::remove(path);
        if (c.before) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.before);
        }
        log.clear();
        appVersion = c.version;
        AgentProcessManager manager(dependencies());
        manager.writeVersionStamp();
        EXPECT_EQ(readFile(path), c.after);
        if (c.line.isEmpty()) {
            EXPECT_TRUE(systemLines().isEmpty());
        } else {
            EXPECT_TRUE(systemLines().contains(c.line)) << systemLines().join(u'\n').toStdString();
        }
    }
}

TEST_F(AgentProcessManagerTest, AppVersionIsUnknownWithoutAShortVersion)
{
    useScenario(kQuietDaemon);
    appVersion = std::nullopt;
    makeManager();
    auto child = startAgent();
    ASSERT_TRUE(child);
    EXPECT_TRUE(readProcFile(child->pid(), "environ").split('\0').contains("ORVANE_APP_VERSION=unknown"));
}

// A child that ignores SIGTERM is killed 5 s after the stop, but only while it is still the same
// process.
TEST_F(AgentProcessManagerTest, AChildIgnoringTerminateIsKilledAfterTheGrace)
{
    useScenario(R"({"daemon": {"ignore_sigterm": true, "heartbeat_interval_s": 1000}})");
    makeManager();
    auto child = startAgent();
    ASSERT_TRUE(child);
    manager().stop();
    drain();
    // Fake time has not moved since the stop, so the kill is not due yet. The 300 ms are real time
    // and show that SIGTERM alone did not end the child.
    EXPECT_FALSE(child->waitForExit(300ms));
    advance(4900ms);
    EXPECT_TRUE(child->isRunning());
    advance(100ms);
    ASSERT_TRUE(child->waitForExit(5s));
    EXPECT_EQ(child->terminationStatus(), SIGKILL);
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] Force killing agent (PID %1)").arg(child->pid())));
}

TEST_F(AgentProcessManagerTest, AnIdentityMismatchIsNeverKilled)
{
    useScenario(R"({"daemon": {"ignore_sigterm": true, "heartbeat_interval_s": 1000}})");
    makeManager();
    auto child = startAgent();
    ASSERT_TRUE(child);
    // From now on the pid reads as another process (same path, another start time).
    identityOf = [](qint32 pid) {
        auto identity = AgentDaemonScanner::identity(pid);
        // The pid is looked up truly and then given a start time one off, as if the number had
        // been reused by another process. Pid and path still match, so the start time has to be
        // part of the comparison.
        if (identity)
            identity->startTime += 1;
        return identity;
    };
    manager().stop();
    advance(10s);
    EXPECT_FALSE(child->waitForExit(300ms));
    EXPECT_TRUE(systemLines().filter(QStringLiteral("Force killing")).isEmpty());
    // The manager has left the child alone and the child ignores SIGTERM, so the test must kill it
    // to leave nothing running.
    child->sendSignal(SIGKILL);
    EXPECT_TRUE(child->waitForExit(5s));
}

TEST_F(AgentProcessManagerTest, AccountWipeWithNothingRunningCompletesAtOnce)
{
    makeManager();
    // Stays empty until the callback runs, so a callback that does not come and one that reports
    // false fail in different places.
    std::optional<bool> result;
    manager().stopForAccountWipe({}, 8, [&](bool allGone) { result = allGone; });
    drain();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
}

TEST_F(AgentProcessManagerTest, AccountWipeStopsTheAgentAndWaitsForIt)
{
    useScenario(kQuietDaemon);
    makeManager();
    auto child = startAgent();
    ASSERT_TRUE(child);
    std::optional<bool> result;
    manager().stopForAccountWipe({}, 8, [&](bool allGone) { result = allGone; });
    drain();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 15s));
    EXPECT_TRUE(*result);
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(manager().process(), nullptr);
}

// The watchdog: signed out it only reports; signed in it starts a missing agent and replaces one
// whose heartbeat went stale.
TEST_F(AgentProcessManagerTest, WatchdogWhenSignedOutOnlyReports)
{
    signedIn = false;
    makeManager();
    manager().checkWatchdog();
    drain();
    EXPECT_EQ(published, (QList<LocalAgentState>{LocalAgentState::notAuthenticated()}));
    EXPECT_EQ(manager().process(), nullptr);
    EXPECT_EQ(sweeps, 0);
}

TEST_F(AgentProcessManagerTest, WatchdogTimerIsCreatedOnceAndChecksEveryThirtySeconds)
{
    candidates = {};
    makeManager();
    manager().startWatchdog();
    manager().startWatchdog();
    drain();
    EXPECT_EQ(scheduler->pendingCount(), 1);
    EXPECT_EQ(scheduler->nextDue(), std::optional(30000ms));
    advance(30s);
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] Watchdog: agent process missing, starting")));
    EXPECT_EQ(published, (QList<LocalAgentState>{LocalAgentState::starting(), LocalAgentState::missing()}));
    advance(30s);
    EXPECT_EQ(countLogged(QStringLiteral("[AgentManager] Watchdog: agent process missing, starting")), 2);
}

TEST_F(AgentProcessManagerTest, WatchdogRestartsAStaleAgent)
{
    useScenario(kQuietDaemon);
    makeManager();
    auto first = startAgent();
    ASSERT_TRUE(first);

    manager().checkWatchdog(); // first sight of the heartbeat
    drain();
    EXPECT_EQ(published.last(), LocalAgentState::running());
    // The quiet daemon writes no second heartbeat in this time. At 150 s without a change the
    // agent still counts as running, and 151 s is over the limit; the time is counted on the fake
    // clock from the first sight.
    clock->advance(150s);
    manager().checkWatchdog();
    drain();
    EXPECT_EQ(published.last(), LocalAgentState::running());
    clock->advance(1s);
    manager().checkWatchdog();
    drain();
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] Watchdog: heartbeat stale, restarting agent")));
    EXPECT_TRUE(published.contains(LocalAgentState::stale()));
    EXPECT_TRUE(first->waitForExit(5s));
    EXPECT_EQ(manager().process(), nullptr);

    EXPECT_EQ(scheduler->nextDue(), std::optional(1000ms));
    advance(1s);
    auto second = manager().process();
    ASSERT_TRUE(second && second->isRunning());
    EXPECT_NE(second->pid(), first->pid());
    EXPECT_EQ(published.last(), LocalAgentState::running());
}

// Wired to the engine client, the states land on its observable localAgentState.
TEST_F(AgentProcessManagerTest, PublishesToTheEngineClient)
{
    candidates = {};
    // Declared before the dependencies and the manager, so it outlives both; the wiring is given
    // its address.
    EngineClient client(QStringLiteral("http://127.0.0.1:9"));
    QSignalSpy changes(&client, &EngineClient::localAgentStateChanged);
    auto deps = dependencies();
    deps.publishTo(&client);
    AgentProcessManager manager(deps);
    EXPECT_EQ(client.localAgentState(), LocalAgentState::notAuthenticated());
    manager.start();
    drain();
    EXPECT_EQ(client.localAgentState(), LocalAgentState::missing());
    EXPECT_EQ(changes.size(), 2); // starting, then missing
    manager.start();
    drain();
    EXPECT_EQ(changes.size(), 4);
    EXPECT_TRUE(published.isEmpty()); // nothing went to the fixture's own sink
}

// A restart (the source settings changed) terminates the running agent and starts a new one a second
// later; a stop asked for within that second wins.
TEST_F(AgentProcessManagerTest, RestartStartsAFreshAgentASecondLaterUnlessStopped)
{
    useScenario(kQuietDaemon);
    makeManager();
    auto first = startAgent();
    ASSERT_TRUE(first);

    manager().restart();
    drain();
    ASSERT_TRUE(first->waitForExit(5s));
    EXPECT_EQ(first->terminationStatus(), 0) << "the stand-in ends cleanly only on SIGTERM";
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] Stopping agent (PID %1)...").arg(first->pid())));
    EXPECT_EQ(scheduler->nextDue(), std::optional(1000ms));
    advance(999ms);
    EXPECT_EQ(manager().process(), nullptr);
    advance(1ms);
    auto second = manager().process();
    ASSERT_TRUE(second && second->isRunning());
    EXPECT_NE(second->pid(), first->pid());
    EXPECT_EQ(published.last(), LocalAgentState::running());

    manager().restart();
    drain();
    ASSERT_TRUE(second->waitForExit(5s));
    // The stop falls in the middle of the delay. The start is still scheduled for 1000 ms, comes
    // due during the next advance, which ends at 1500 ms, and is dropped there.
    advance(500ms);
    manager().requestStop();
    advance(1s);
    EXPECT_EQ(manager().process(), nullptr);
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] Pending start cancelled by a later stop")));
    advance(10s); // past the force-kill grace of both stops
    EXPECT_EQ(manager().process(), nullptr);
}
