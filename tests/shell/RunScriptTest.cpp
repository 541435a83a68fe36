#include "BuildPaths.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ostream>
#include <string>

#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The processes with an argument under `folder`: the engine of a run (its --db) and the app (its
// executable in the bundle copy) when the run's data folder and run folder are inside it.
QList<pid_t> processesUnder(const QString& folder)
{
    QList<pid_t> pids;
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const auto pid = pid_t(name.toInt(&numeric));
        if (!numeric || pid == pid_t(QCoreApplication::applicationPid()))
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(name));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (std::any_of(arguments.begin(), arguments.end(), [&](const QByteArray& a) { return a.startsWith(prefix); }))
            pids.append(pid);
    }
    return pids;
}

bool portIsFree(quint16 port)
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, port);
}

// `./x run` as a user starts it, over the programs this build made, with its data in a temporary
// home: the knobs only pick the port and the run folder and skip the build.
class RunScript : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A failed run leaves nothing behind for the next test.
        if (m_script.state() != QProcess::NotRunning) {
            ::kill(-pid_t(m_script.processId()), SIGKILL);
            m_script.waitForFinished(10000);
        }
        for (const pid_t pid : processesUnder(m_home.path()))
            ::kill(pid, SIGKILL);
    }

    void start(quint16 port, bool appQuitsAtOnce)
    {
        ASSERT_TRUE(m_home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // the temporary home
        environment.insert(QStringLiteral("ORVANE_BUILD_DIR"), buildBinaryDir());
        environment.insert(QStringLiteral("ORVANE_RUN_NO_BUILD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("ORVANE_RUN_PORT"), QString::number(port));
        environment.insert(QStringLiteral("ORVANE_RUN_DIR"), runDirectory());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("ORVANE_STARTUP_PROBE"));
        if (appQuitsAtOnce)
            environment.insert(QStringLiteral("ORVANE_STARTUP_PROBE"), QStringLiteral("1"));
        m_script.setProcessEnvironment(environment);
        m_script.setProcessChannelMode(QProcess::MergedChannels);
        // A process group of its own, as a terminal gives a command: Ctrl-C goes to the whole group.
        m_script.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_script.start(buildSourceDir() + QStringLiteral("/x"), {QStringLiteral("run")});
        ASSERT_TRUE(m_script.waitForStarted(30000));
    }

    QString runDirectory() const { return m_home.filePath(QStringLiteral("run")); }

    QString output()
    {
        m_output += QString::fromUtf8(m_script.readAll());
        return m_output;
    }

    // The port the script reports for its engine, or 0 before it has.
    quint16 reportedPort()
    {
        static const QRegularExpression line(QStringLiteral("local engine on http://127\\.0\\.0\\.1:([0-9]+) "));
        return quint16(line.match(output()).captured(1).toUInt());
    }

    bool finished(std::chrono::milliseconds limit)
    {
        return waitUntil([&] { return m_script.state() == QProcess::NotRunning; }, limit);
    }

    TempHome m_home;
    QProcess m_script;
    QString m_output;
};

// Generous limits: a loaded two-core machine starts the engine and the app slowly.
constexpr auto kLimit = 60s;

enum class RunEnd { AppQuits, TerminateScript, CtrlC };

const char* nameOf(RunEnd end)
{
    switch (end) {
    case RunEnd::AppQuits:
        return "AppQuits";
    case RunEnd::TerminateScript:
        return "TerminateScript";
    case RunEnd::CtrlC:
        return "CtrlC";
    }
    return "";
}

void PrintTo(RunEnd end, std::ostream* out)
{
    *out << nameOf(end);
}

class RunScriptEnds : public RunScript, public ::testing::WithParamInterface<RunEnd> {};

TEST_P(RunScriptEnds, LeavesNeitherTheEngineNorTheAppRunning)
{
    const RunEnd end = GetParam();
    start(0, end == RunEnd::AppQuits);
    // A script that ended without naming its port fails here at once, with what it said.
    waitUntil([&] { return reportedPort() != 0 || m_script.state() == QProcess::NotRunning; }, kLimit);
    const quint16 port = reportedPort();
    ASSERT_NE(port, 0) << (m_script.state() == QProcess::NotRunning
                               ? "ended, exit " + std::to_string(m_script.exitCode())
                               : std::string("still running"))
                       << ":\n"
                       << output().toStdString();

    int expectedExit = 0;
    if (end != RunEnd::AppQuits) {
        // The app is up (its executable is the run's bundle copy) before the run is ended.
        ASSERT_TRUE(waitUntil([&] { return !processesUnder(runDirectory()).isEmpty(); }, kLimit))
            << output().toStdString();
        const auto script = pid_t(m_script.processId());
        if (end == RunEnd::TerminateScript) {
            ASSERT_EQ(::kill(script, SIGTERM), 0);
            expectedExit = 128 + SIGTERM;
        } else {
            ASSERT_EQ(::kill(-script, SIGINT), 0);
            expectedExit = 128 + SIGINT;
        }
    }
    ASSERT_TRUE(finished(kLimit)) << output().toStdString();
    const QString text = output();
    if (end == RunEnd::AppQuits) {
        EXPECT_TRUE(text.contains(QLatin1String("first-idle"))) << "the app ran and quit by itself:\n"
                                                                << text.toStdString();
    }
    EXPECT_EQ(m_script.exitStatus(), QProcess::NormalExit) << text.toStdString();
    EXPECT_EQ(m_script.exitCode(), expectedExit) << text.toStdString();

    // The script waited for both, so the port is free once it is gone. The agent is the app's own child: hit by the
    // same Ctrl-C and stopped by the app's termination pass, it may end a moment after the app.
    EXPECT_TRUE(portIsFree(port)) << port;
    EXPECT_TRUE(waitUntil([&] { return processesUnder(m_home.path()).isEmpty(); }, 10s)) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, RunScriptEnds,
                         ::testing::Values(RunEnd::AppQuits, RunEnd::TerminateScript, RunEnd::CtrlC),
                         [](const ::testing::TestParamInfo<RunEnd>& info) { return std::string(nameOf(info.param)); });

TEST_F(RunScript, ATakenPortIsNamedInOneLine)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    start(other.serverPort(), true);
    ASSERT_TRUE(finished(kLimit)) << output().toStdString();

    const QString text = output().trimmed();
    EXPECT_EQ(m_script.exitCode(), 1);
    EXPECT_EQ(text.count(u'\n'), 0) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("port %1 on 127.0.0.1 is taken by another program").arg(other.serverPort())))
        << text.toStdString();
    EXPECT_EQ(processesUnder(m_home.path()), QList<pid_t>());
    EXPECT_TRUE(other.isListening());
}

} // namespace
} // namespace orvane
