#include "BuildPaths.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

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
        ASSERT_TRUE(m_runtime.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // the temporary home
        // The app's single-instance channel, and the info lines that say what it was handed.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.orvane.*.info=true"));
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

    // The running app's own lines: what the script passed on, and its log file in the temporary home.
    QString appSaid()
    {
        QFile log(m_home.filePath(QStringLiteral(".local/state/Orvane/logs/Orvane.log")));
        return output() + (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
    }

    // A copy of the app listens on the runtime folder's channel.
    bool appListens()
    {
        const QDir channel(m_runtime.filePath(QStringLiteral("orvane")));
        const QStringList names = channel.entryList(QDir::System | QDir::NoDotAndDotDot);
        return std::any_of(names.begin(), names.end(), [](const QString& name) {
            bool numeric = false;
            name.toLongLong(&numeric);
            return numeric;
        });
    }

    TempHome m_home;
    QTemporaryDir m_runtime;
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
        // Link's pages are the engine's, on this computer: the run names them, and the app takes them from there.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("Link's pages .* on http://127\\.0\\.0\\.1:[0-9]+\n"))
                        .match(text)
                        .hasMatch())
            << text.toStdString();
        QFile plist(runDirectory() + QStringLiteral("/Nembry.app/Contents/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::ReadOnly));
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("<key>OVLinkWalletHost</key>\\s*<string>127\\.0\\.0\\.1</string>"))
                .match(QString::fromUtf8(plist.readAll()))
                .hasMatch());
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

// The desktop entry the run installs works with the real xdg-open in its generic mode, as on a desktop it does not
// know (openbox and the like): it runs the entry's Exec itself, splitting it at blanks, and the copy it starts hands
// the link to the one running.
TEST_F(RunScript, XdgOpenOnAPlainDesktopHandsALinkToTheRunningCopy)
{
    const QString xdgOpen = QStringLiteral("/usr/bin/xdg-open");
    ASSERT_TRUE(QFileInfo(xdgOpen).isExecutable());
    start(0, false);
    ASSERT_TRUE(waitUntil([&] { return appListens() || m_script.state() == QProcess::NotRunning; }, kLimit));
    ASSERT_TRUE(appListens()) << output().toStdString();

    QFile entry(m_home.filePath(QStringLiteral(".local/share/applications/com.orvane.app.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + runDirectory()
                              + QStringLiteral("/Nembry.app/Contents/MacOS/Orvane %u\n")))
        << text.toStdString();
    // The icon the entry names is in the bundle the run started.
    const QRegularExpressionMatch icon = QRegularExpression(QStringLiteral("\nIcon=(.*)\n")).match(text);
    ASSERT_TRUE(icon.hasMatch()) << text.toStdString();
    EXPECT_TRUE(icon.captured(1).startsWith(runDirectory() + QStringLiteral("/Nembry.app/"))) << text.toStdString();
    EXPECT_EQ(QImage(icon.captured(1)).size(), QSize(256, 256)) << icon.captured(1).toStdString();

    // No desktop is named or detectable, so xdg-open takes its generic path; the throwaway desktops' logging
    // wrappers are off the path.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":none"));
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "DE", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
          "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "WAYLAND_DISPLAY", "BROWSER"})
        environment.remove(QString::fromLatin1(name));
    QProcess open;
    open.setProcessEnvironment(environment);
    open.setProcessChannelMode(QProcess::MergedChannels);
    open.start(xdgOpen, {QStringLiteral("nembry://buy?q=socks")});
    ASSERT_TRUE(open.waitForFinished(60000));
    EXPECT_EQ(open.exitCode(), 0) << open.readAll().toStdString();

    EXPECT_TRUE(
        waitUntil([&] { return appSaid().contains(QLatin1String("URL open: command=buy queryChars=5")); }, kLimit))
        << appSaid().toStdString();
    EXPECT_EQ(m_script.state(), QProcess::Running) << "the running copy kept running";
}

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
