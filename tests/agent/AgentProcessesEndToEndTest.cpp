#include "agent/AgentDaemonScanner.h"
#include "agent/PipeLogPump.h"
#include "agent/RotatingLogWriter.h"
#include "agent/StopAgentProcesses.h"
#include "config/Configuration.h"
#include "platform/ChildProcess.h"
#include "platform/core/Paths.h"

#include "TempHome.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>

#include <unistd.h>

using namespace orvane;
using namespace std::chrono_literals;

// The stand-in agent from the bundle, launched through the child-process seam with its output in
// a rotating log, found by a real process listing and stopped by the standard terminator.
TEST(AgentProcessesEndToEndTest, TheBundledAgentIsListedLoggedAndStopped)
{
    TempHome home;
    ASSERT_TRUE(home.isValid());
    const QStringList candidates = AgentDaemonScanner::agentExecutableCandidates();
    ASSERT_EQ(candidates.size(), 1);
    const QString agent = candidates.first();
    ASSERT_TRUE(QFileInfo(agent).isExecutable()) << "the stand-in agent is not built at " << agent.toStdString();

    // The agent answers SIGTERM with a clean exit; one that ignores it is killed after the grace period.
    const struct {
        bool ignoreSigterm;
        int status;
        TerminationReason reason;
    } cases[] = {{false, 0, TerminationReason::exit}, {true, SIGKILL, TerminationReason::uncaughtSignal}};
    for (const auto& c : cases) {
        const QString scenario = home.filePath(QStringLiteral("scenario.json"));
        QFile file(scenario);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArrayLiteral(R"({"daemon": {"ignore_sigterm": )") + (c.ignoreSigterm ? "true" : "false")
                   + QByteArrayLiteral(R"(, "steps": [{"line": "hello from the agent"}]}})"));
        file.close();
        QFile::remove(AgentDaemonScanner::heartbeatPath());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        overlayEnvironment(env, agentEnvironment(std::nullopt));
        // Set after the overlay, so that the agent's own variables cannot replace it.
        env.insert(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"), scenario);

        const QString logPath = Paths::logsDirectory() + QStringLiteral("/agent.crash.log");
        auto writer = std::make_shared<RotatingLogWriter>(logPath, RotatingLogWriter::kDefaultMaxBytes,
                                                          RotatingLogWriter::kDefaultKeep, false);
        ASSERT_TRUE(writer->isOpen());
        auto pipe = makePipe();
        ASSERT_TRUE(pipe.has_value());
        PipeLogPump pump(*pipe, writer);

        auto child = ChildProcess::create(agent);
        child->setWorkingDirectory(QFileInfo(agent).path());
        child->setEnvironment(env);
        // Both streams share the pump's one write end, so normal output and errors land in the
        // same log.
        child->setStandardOutput(ChildProcess::Stream::descriptor(pump.writeFd()));
        child->setStandardError(ChildProcess::Stream::descriptor(pump.writeFd()));
        std::atomic<int> exits = 0;
        // The handler may run on another thread, hence the atomic. It refers to a local of this
        // loop body, so the wait for exits to reach 1 below also keeps the counter alive until the
        // handler has run.
        child->setExitHandler([&](ChildProcess&) { ++exits; });
        ASSERT_TRUE(child->start().has_value());
        const qint32 pid = child->pid();

        // Up once its heartbeat names it.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto beat = AgentDaemonScanner::readHeartbeat();
                return beat && beat->pid == pid;
            },
            15s));

        // Other copies of the stand-in (parallel tests of this build) are left alone.
        const DaemonLister mine = [&]() -> std::optional<DaemonList> {
            // A listing that failed is passed on as no value and not as an empty list, which would
            // read as no agents left.
            const auto all = listAgentDaemons();
            if (!all)
                return std::nullopt;
            DaemonList out;
            for (const auto& d : *all) {
                if (d.pid == pid)
                    out.append(d);
            }
            return out;
        };
        const auto listed = mine();
        ASSERT_TRUE(listed.has_value());
        ASSERT_EQ(listed->size(), 1);
        EXPECT_EQ(listed->first().identity, AgentDaemonScanner::identity(pid));
        EXPECT_EQ(AgentDaemonScanner::agentRunningForUser(static_cast<qint32>(::getpid()), ::getuid()),
                  AgentDaemonScanner::AgentRunning::found);

        EXPECT_TRUE(ensureAgentDaemonsGone(std::nullopt, mine, &standardDaemonTerminator, &standardDaemonPause));
        // The listing can be empty before the exit handler has run, so the status is read after
        // this wait.
        ASSERT_TRUE(waitUntil([&] { return exits.load() == 1; }));
        EXPECT_EQ(child->terminationStatus(), c.status);
        EXPECT_EQ(child->terminationReason(), c.reason);

        // Closing the pump and waiting for it lets the last output through to the writer; closing
        // the writer first could lose the line looked for below.
        pump.close();
        ASSERT_TRUE(pump.waitDone(std::chrono::steady_clock::now() + 5s));
        writer->close();
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("hello from the agent"));
    }
}
