/*
 * Starts the agent as a daemon and judges it by what it leaves outside its own process: the files
 * in its config directory, its log, its output pipe and the way it ends. A test sets its scenario,
 * if it has one, before starting the daemon, because the script shapes the run from its start. It
 * then polls for a condition or waits for the exit instead of sleeping for a fixed time. The first
 * readable heartbeat serves as the sign that the daemon is up, and a later modification time as
 * the sign that it still works.
 */
#include "AgentHarness.h"
#include "QtPrinters.h"
#include "WaitUntil.h"

#include "foundation/json/Json.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>

#include <csignal>

using namespace orvane;
using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// The crash record as the supervisor reads it.
struct CrashRecord {
    qint64 pid = 0;
    // Seconds since the epoch with a fraction, so 1700000000123 ms is 1700000000.123 here.
    double ts = 0;
    QString excType;
    QString agentVersion;
    QList<QString> frames;

    static json::Decoded<CrashRecord> decode(const QJsonValue& v)
    {
        json::ObjectReader r(v);
        CrashRecord c;
        r.read(QStringLiteral("pid"), c.pid);
        r.read(QStringLiteral("ts"), c.ts);
        r.read(QStringLiteral("exc_type"), c.excType);
        r.read(QStringLiteral("agent_version"), c.agentVersion);
        r.read(QStringLiteral("frames"), c.frames);
        return r.finish(std::move(c));
    }
};

// The length check adds to the anchors in the patterns: $ also matches before a final line feed,
// so "abc\n" would match with 3 characters captured out of 4, and is refused here.
bool matchesWhole(const char* pattern, const QString& text)
{
    const QRegularExpression re(QString::fromLatin1(pattern));
    const auto m = re.match(text);
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == text.size();
}

// Holds for the agent version and the exception type: 1 to 120 characters, with no spaces, slashes
// or colons.
constexpr const char* kIdentifierPattern = "^[A-Za-z0-9_.<>-]{1,120}$";
// Three parts joined by colons, the last a number of up to 7 digits. "main.py:run:42" passes,
// while "src/main.py:run:42" fails because a slash is not allowed.
constexpr const char* kFramePattern = "^[A-Za-z0-9_.<>?-]{1,120}:[A-Za-z0-9_.<>?-]{1,120}:\\d{1,7}$";

QJsonObject daemonScenario(const QJsonObject& daemon)
{
    return QJsonObject{{QStringLiteral("daemon"), daemon}};
}

class AgentDaemon : public ::testing::Test {
protected:
    // Waits for a heartbeat that can be read as JSON, not merely for the file to exist, so a test
    // may read its fields afterwards.
    bool waitForHeartbeat()
    {
        return waitUntil([&] { return h.readJson(QStringLiteral("agent_heartbeat.json")).has_value(); });
    }
    // The time must be strictly later than the given one, so pass the file's current modification
    // time to wait for one more write.
    bool waitForNewHeartbeat(qint64 after)
    {
        return waitUntil([&] { return h.modifiedNs(QStringLiteral("agent_heartbeat.json")) > after; });
    }
    // Kills outright, so the daemon gets no chance to stop cleanly. Waiting afterwards keeps the
    // QProcess from being destroyed while its process still runs.
    void stopDaemon(QProcess& p)
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }

    // The daemons are local to the test bodies, so they are destroyed before the harness whose
    // directory they use.
    AgentHarness h;
};

TEST_F(AgentDaemon, WritesItsOwnPidIntoTheHeartbeatAndKeepsTouchingIt)
{
    // A short interval, so that the second beat this test waits for comes soon.
    h.setScenario(daemonScenario({{QStringLiteral("heartbeat_interval_s"), 0.1}}));
    auto daemon = h.startDaemon();
    ASSERT_TRUE(waitForHeartbeat()) << daemon->readAll().constData();

    const QJsonObject beat = *h.readJson(QStringLiteral("agent_heartbeat.json"));
    // The pid must be that of the process started here, not of some parent or wrapper.
    EXPECT_EQ(beat.value(QStringLiteral("pid")).toInteger(), daemon->processId());
    EXPECT_TRUE(matchesWhole(kIdentifierPattern, beat.value(QStringLiteral("agent_version")).toString()));

    const qint64 first = h.modifiedNs(QStringLiteral("agent_heartbeat.json"));
    EXPECT_TRUE(waitForNewHeartbeat(first));

    // The state file is a whole JSON object, and no temporary file is left beside it.
    EXPECT_TRUE(waitUntil([&] { return h.readJson(QStringLiteral("daemon_state.json")).has_value(); }));
    const QJsonObject state = *h.readJson(QStringLiteral("daemon_state.json"));
    EXPECT_EQ(state.value(QStringLiteral("pid")).toInteger(), daemon->processId());
    EXPECT_EQ(state.value(QStringLiteral("status")).toString(), QStringLiteral("running"));
    // Nothing queued, no queue file: the app takes an "offline_queue.json" for records from before
    // accounts were separated and tells the user about them.
    EXPECT_FALSE(h.readJson(QStringLiteral("offline_queue.json")).has_value());
    // Listed after a clean stop: while it runs, a beat's temporary file may be there for an instant.
    daemon->terminate();
    ASSERT_TRUE(daemon->waitForFinished(5000));
    // (Reading the session leaves the lock file, which is never deleted.)
    const QStringList files = QDir(h.configDir()).entryList(QDir::Files);
    // QDir sorts by name, so the expected list is in alphabetical order. The exact comparison also
    // shows that a clean stop leaves no crash record.
    EXPECT_EQ(files, (QStringList{QStringLiteral("agent_heartbeat.json"), QStringLiteral("daemon_state.json"),
                                  QStringLiteral("token.json.lock")}));
}

TEST_F(AgentDaemon, KeepsAnOfflineQueueLeftByAnEarlierRun)
{
    // Written before the daemon starts, so that it is found at startup like a file from an earlier
    // run.
    QFile queue(h.configFile(QStringLiteral("offline_queue.json")));
    ASSERT_TRUE(queue.open(QIODevice::WriteOnly));
    queue.write(R"({"items":[{"kind":"upload","id":"q1"}]})");
    queue.close();

    auto daemon = h.startDaemon();
    ASSERT_TRUE(waitForHeartbeat());
    // Waiting for the state file too puts the check after the daemon has written its own files,
    // and not before it could have touched the queue.
    ASSERT_TRUE(waitUntil([&] { return h.readJson(QStringLiteral("daemon_state.json")).has_value(); }));
    EXPECT_EQ(h.readJson(QStringLiteral("offline_queue.json"))->value(QStringLiteral("items")).toArray().size(), 1);
    stopDaemon(*daemon);
}

TEST_F(AgentDaemon, EndsWithStatusZeroOnSigterm)
{
    auto daemon = h.startDaemon();
    // Signalling earlier could reach the process before it handles SIGTERM, and the default action
    // would then end it as a crash.
    ASSERT_TRUE(waitForHeartbeat());

    daemon->terminate();
    // The supervisor kills a daemon that is still there 5 seconds after SIGTERM.
    ASSERT_TRUE(daemon->waitForFinished(5000));
    // An unhandled SIGTERM would show as a crash exit, so this proves that the daemon caught the
    // signal and left by itself.
    EXPECT_EQ(daemon->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon->exitCode(), 0);
    EXPECT_EQ(h.readJson(QStringLiteral("daemon_state.json"))->value(QStringLiteral("status")).toString(),
              QStringLiteral("stopped"));
    // Its own log, whose tail the diagnostics show.
    QFile log(h.agentLog());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("SIGTERM"));
}

TEST_F(AgentDaemon, ScenarioCanMakeItIgnoreSigterm)
{
    h.setScenario(
        daemonScenario({{QStringLiteral("ignore_sigterm"), true}, {QStringLiteral("heartbeat_interval_s"), 0.1}}));
    auto daemon = h.startDaemon();
    ASSERT_TRUE(waitForHeartbeat());

    daemon->terminate();
    // Still beating after the signal: it was ignored, not merely slow to act.
    const qint64 signalled = h.modifiedNs(QStringLiteral("agent_heartbeat.json"));
    ASSERT_TRUE(waitForNewHeartbeat(signalled));
    // Waits for a second beat, since the first might already have been under way when the signal
    // came.
    ASSERT_TRUE(waitForNewHeartbeat(h.modifiedNs(QStringLiteral("agent_heartbeat.json"))));
    EXPECT_EQ(daemon->state(), QProcess::Running);

    // SIGKILL cannot be ignored, so the scenario does not keep the test from ending the process.
    daemon->kill();
    ASSERT_TRUE(daemon->waitForFinished());
    EXPECT_EQ(daemon->exitStatus(), QProcess::CrashExit);
}

TEST_F(AgentDaemon, ScenarioCanStopTheHeartbeatWhileItKeepsRunning)
{
    // Beats come every 0.05 s until 0.3 s, then the process lives on silently until 1.0 s. That
    // leaves about 0.7 s in which a further beat would show.
    h.setScenario(daemonScenario({
        {QStringLiteral("heartbeat_interval_s"), 0.05},
        {QStringLiteral("stop_heartbeat_after_s"), 0.3},
        {QStringLiteral("crash"), QJsonObject{{QStringLiteral("after_s"), 1.0},
                                              {QStringLiteral("exit_code"), 0},
                                              {QStringLiteral("record"), false}}},
    }));
    auto daemon = h.startDaemon();
    // Opens the log again on each call and gives false while it does not exist yet, so it can be
    // polled from the start.
    const auto logSays = [&](const char* text) {
        QFile log(h.agentLog());
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(text);
    };
    ASSERT_TRUE(waitUntil([&] { return logSays("heartbeat stopped"); }));
    // Read only after the log reports the stop; taken earlier, a last beat could still change it.
    const qint64 lastBeat = h.modifiedNs(QStringLiteral("agent_heartbeat.json"));
    // Keeps the final comparison from passing on two equal zeros.
    ASSERT_NE(lastBeat, 0);

    // Alive until its scripted exit, without one more beat.
    ASSERT_TRUE(daemon->waitForFinished(30000));
    // The scripted exit code is 0, so the log is what shows that the script ended the process.
    EXPECT_TRUE(logSays("crashed"));
    EXPECT_EQ(h.modifiedNs(QStringLiteral("agent_heartbeat.json")), lastBeat);
}

// The crash object goes into the scenario as it is; status and code are what QProcess should then
// report.
struct CrashCase {
    const char* name;
    QJsonObject crash;
    QProcess::ExitStatus status;
    int code; // exit code, or the signal for a crash exit
};

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.name;
}

class AgentDaemonCrash : public AgentDaemon, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(AgentDaemonCrash, EndsAsScriptedAndLeavesACrashRecord)
{
    const CrashCase& c = GetParam();
    h.setScenario(daemonScenario({{QStringLiteral("crash"), c.crash}}));
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    auto daemon = h.startDaemon();
    // Read before the wait, because QProcess gives 0 as the process id once the process has ended.
    const qint64 pid = daemon->processId();
    ASSERT_TRUE(daemon->waitForFinished(30000));
    const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0;

    EXPECT_EQ(daemon->exitStatus(), c.status);
    EXPECT_EQ(daemon->exitCode(), c.code);

    const auto raw = h.readJson(QStringLiteral("agent_crash.json"));
    ASSERT_TRUE(raw.has_value());
    const auto record = CrashRecord::decode(*raw);
    ASSERT_TRUE(record.has_value()) << record.error().description().toStdString();
    EXPECT_EQ(record->pid, pid);
    // One second of slack on each side allows for a coarser time stamp: with a start at 1000.7, a
    // stamp of 1000 still passes, as the limit is 999.7.
    EXPECT_GE(record->ts, before - 1);
    EXPECT_LE(record->ts, after + 1);
    // A script that names no exception type gets RuntimeError; of the cases below, only Signal
    // names one.
    EXPECT_EQ(record->excType, c.crash.value(QStringLiteral("exc_type")).toString(QStringLiteral("RuntimeError")));
    EXPECT_TRUE(matchesWhole(kIdentifierPattern, record->excType));
    EXPECT_TRUE(matchesWhole(kIdentifierPattern, record->agentVersion));
    // With no frames the loop below would check nothing and still pass.
    ASSERT_FALSE(record->frames.isEmpty());
    for (const QString& frame : record->frames)
        EXPECT_TRUE(matchesWhole(kFramePattern, frame)) << frame.toStdString();

    // The traceback on the shared output pipe has the interpreter's shape.
    const QString output = QString::fromUtf8(daemon->readAll());
    EXPECT_TRUE(output.contains(QStringLiteral("Traceback (most recent call last):\n  File \"")));
    // The leading line feed requires the exception type to start a line of its own, as the closing
    // line of a traceback does.
    EXPECT_TRUE(output.contains(QLatin1Char('\n') + record->excType + QStringLiteral(": ")));
}

// For Signal the expected code is the signal number itself. AtOnce gives no delay, so the daemon
// may end before any heartbeat, and the test therefore waits only for the exit.
INSTANTIATE_TEST_SUITE_P(
    Endings, AgentDaemonCrash,
    ::testing::Values(CrashCase{"ExitCode",
                                {{QStringLiteral("after_s"), 0.2}, {QStringLiteral("exit_code"), 3}},
                                QProcess::NormalExit,
                                3},
                      CrashCase{"Signal",
                                {{QStringLiteral("after_s"), 0.2},
                                 {QStringLiteral("signal"), SIGABRT},
                                 {QStringLiteral("exc_type"), QStringLiteral("MemoryError")}},
                                QProcess::CrashExit,
                                SIGABRT},
                      CrashCase{"AtOnce", {{QStringLiteral("exit_code"), 1}}, QProcess::NormalExit, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentDaemon, CrashRecordCanBeLeftOutOrAltered)
{
    // This run comes first because both daemons share the fixture's config directory, where a
    // record left by the other run could be mistaken for one from this run.
    h.setScenario(daemonScenario(
        {{QStringLiteral("crash"), QJsonObject{{QStringLiteral("exit_code"), 2}, {QStringLiteral("record"), false}}}}));
    auto daemon = h.startDaemon();
    ASSERT_TRUE(daemon->waitForFinished(30000));
    EXPECT_EQ(daemon->exitCode(), 2);
    EXPECT_FALSE(QFile::exists(h.configFile(QStringLiteral("agent_crash.json"))));

    // A record of another pid and age, for the supervisor's checks.
    h.setScenario(
        daemonScenario({{QStringLiteral("crash"),
                         QJsonObject{{QStringLiteral("record"),
                                      QJsonObject{{QStringLiteral("pid"), 1}, {QStringLiteral("ts"), 1000.5}}}}}}));
    daemon = h.startDaemon();
    ASSERT_TRUE(daemon->waitForFinished(30000));
    const auto record = h.readJson(QStringLiteral("agent_crash.json"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->value(QStringLiteral("pid")).toInteger(), 1);
    // Exact equality is fine here because 1000.5 has an exact binary form.
    EXPECT_EQ(record->value(QStringLiteral("ts")).toDouble(), 1000.5);
    // The script replaces only the pid and the time; the other fields keep their usual values.
    EXPECT_EQ(record->value(QStringLiteral("exc_type")).toString(), QStringLiteral("RuntimeError"));
}

TEST_F(AgentDaemon, PrintsScriptedOutputOnItsSharedPipe)
{
    h.setScenario(daemonScenario({
        {QStringLiteral("steps"), QJsonArray{QJsonObject{{QStringLiteral("line"), QStringLiteral("first")}},
                                             QJsonObject{{QStringLiteral("invalid_utf8"), true},
                                                         {QStringLiteral("stream"), QStringLiteral("stderr")}},
                                             QJsonObject{{QStringLiteral("sleep_s"), 0.05}},
                                             QJsonObject{{QStringLiteral("bulk_bytes"), 300000}}}},
        {QStringLiteral("crash"), QJsonObject{{QStringLiteral("after_s"), 0.5},
                                              {QStringLiteral("exit_code"), 0},
                                              {QStringLiteral("record"), false}}},
    }));
    auto daemon = h.startDaemon();
    ASSERT_TRUE(daemon->waitForFinished(30000));
    EXPECT_EQ(daemon->exitCode(), 0);
    // Standard output and standard error arrive on the same channel, so the bytes scripted for
    // stderr are found here too.
    const QByteArray out = daemon->readAll();
    EXPECT_TRUE(out.startsWith("first\n"));
    EXPECT_TRUE(out.contains("\xff\xfe"));
    // A lower bound, because other output shares the pipe. The amount exceeds the 64 KiB a Linux
    // pipe holds by default, but waitForFinished keeps reading into QProcess's buffer, so the
    // daemon does not block on a full pipe.
    EXPECT_GE(out.size(), 300000);
}

} // namespace
