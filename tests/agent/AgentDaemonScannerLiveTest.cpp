/*
 * Checks AgentDaemonScanner against child processes started for the test. The first test puts the
 * test program at a path in a temporary folder, starts it twice and passes the process listing
 * through the parser, with the scanner's own identity and command-line lookups, to see which pids
 * come back for which candidate paths. The second sends real signals through terminateStale and
 * compares them with how the child ended.
 */
#include "agent/AgentDaemonScanner.h"

#include "CapturingLog.h"
#include "ProcessTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>

#include <unistd.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

// Real processes and the real /bin/ps: the listing format and identities of this system.
TEST(AgentDaemonScannerLiveTest, FindsARunningAgentAtTheCandidatePath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString agent = dir.filePath(QStringLiteral("Resources/agent/orvane-agent"));
    ASSERT_TRUE(installTestChild(agent));
    auto daemon = startReadyChild(false, agent);
    auto oneShot = startReadyChild(false, agent); // its command line has no subcommand either

    const auto listing = AgentDaemonScanner::listProcesses(AgentDaemonScanner::listAllArguments());
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->status, 0);
    const auto command = AgentDaemonScanner::commandLine(daemon->pid());
    EXPECT_EQ(command, agent);

    // Neither child's command line has a subcommand, so includeOneShot is set to have both
    // reported.
    const auto daemons = AgentDaemonScanner::parseDaemons(listing->output, static_cast<qint32>(::getpid()), {agent},
                                                          std::nullopt, &AgentDaemonScanner::identity,
                                                          &AgentDaemonScanner::commandLine,
                                                          {.includeOneShot = true, .failWhenCommandUnreadable = true});
    ASSERT_TRUE(daemons.has_value());
    QList<qint32> pids;
    for (const auto& d : *daemons) {
        pids.append(d.pid);
        EXPECT_EQ(d.identity.executablePath, agent);
    }
    EXPECT_TRUE(pids.contains(daemon->pid()));
    EXPECT_TRUE(pids.contains(oneShot->pid()));

    // Elsewhere and without a heartbeat that names it, the same program is not the agent.
    const auto notOurs = AgentDaemonScanner::parseDaemons(listing->output, static_cast<qint32>(::getpid()),
                                                          {dir.filePath(QStringLiteral("other/orvane-agent"))},
                                                          std::nullopt, &AgentDaemonScanner::identity,
                                                          &AgentDaemonScanner::commandLine, {});
    ASSERT_TRUE(notOurs.has_value());
    // An empty list passes too: what matters is that no entry has the path of the running
    // children.
    for (const auto& d : *notOurs)
        EXPECT_NE(d.identity.executablePath, agent);

    // The same user runs it; another user does not.
    const auto withUid = AgentDaemonScanner::listProcesses(AgentDaemonScanner::listWithUidArguments());
    EXPECT_EQ(AgentDaemonScanner::agentRunningForUser(withUid, static_cast<qint32>(::getpid()), ::getuid()),
              AgentDaemonScanner::AgentRunning::found);
}

TEST(AgentDaemonScannerLiveTest, TerminateStaleEndsADaemonThatExitsOrIgnoresTerminate)
{
    // The status is the signal that ends the child: SIGTERM for a plain one, SIGKILL for one that
    // ignores SIGTERM.
    const struct {
        bool ignoreTerm;
        int status;
    } cases[] = {{false, SIGTERM}, {true, SIGKILL}};
    for (const auto& c : cases) {
        auto child = startReadyChild(c.ignoreTerm);
        const auto identity = AgentDaemonScanner::identity(child->pid());
        ASSERT_TRUE(identity.has_value());
        QList<int> sent;
        AgentDaemonScanner::terminateStale(
            child->pid(), *identity, &AgentDaemonScanner::identity,
            [&](qint32 pid, int sig) {
                // Notes the signal and then still sends it, so the order can be checked and the
                // child really ends.
                sent.append(sig);
                AgentDaemonScanner::systemKill(pid, sig);
            },
            1.0);
        // The status can be read only once the child has exited.
        ASSERT_TRUE(child->process->waitForExit(10s));
        EXPECT_EQ(child->process->terminationStatus(), c.status);
        // The child that ignores SIGTERM must get SIGTERM first and then SIGKILL. For the other
        // one a lone SIGTERM shows that no kill is sent after it has gone.
        EXPECT_EQ(sent, c.ignoreTerm ? (QList<int>{SIGTERM, SIGKILL}) : (QList<int>{SIGTERM}));
    }
}
