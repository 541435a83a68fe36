/*
 * Checks how old agent processes are brought to an end and how the outcome is reported.
 * ensureAgentDaemonsGone runs against scripted listings with recording callbacks, so no process is
 * touched. waitThenForceKill and stopAgentChildren act on real helper children, which have
 * reported ready before any signal is sent. ExitingChildren is the registry stopAgentChildren
 * takes its children from. Across these tests a true result means that everything waited for is
 * gone, and the termination status shows which signal ended a child.
 */
#include "agent/StopAgentProcesses.h"

#include "agent/ExitingChildren.h"
#include "platform/ChildProcess.h"

#include "CapturingLog.h"
#include "ProcessTestSupport.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <csignal>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

AgentDaemonScanner::DaemonProcess listedDaemon(qint32 pid, quint64 start,
                                               const QString& path = QStringLiteral("/x/agent/orvane-agent"))
{
    return {pid, ProcessIdentity{path, start}};
}

// A lister that answers from a script, one answer per call, repeating the last.
struct ScriptedLister {
    QList<std::optional<DaemonList>> answers;
    int calls = 0;
    DaemonLister lister()
    {
        // The function keeps a pointer to this object, so the script has to stay in place for as
        // long as the lister is used.
        return [this]() -> std::optional<DaemonList> {
            // With two answers, the fifth call still reads index 1. A test can therefore list only
            // the answers that differ and let the last stand for "no further change".
            const auto answer = answers.value(std::min<qsizetype>(calls, answers.size() - 1));
            ++calls;
            return answer;
        };
    }
};

} // namespace

TEST(StopAgentProcessesTest, EnsureGoneTerminatesOldAgentsAndRechecks)
{
    // Pid 10 is an agent started at 100. Pid 20 runs another executable and started at 300, so it
    // counts as a daemon but must not be terminated.
    const DaemonList two{listedDaemon(10, 100), listedDaemon(20, 300, QStringLiteral("/usr/bin/python3"))};
    const struct {
        const char* name;
        // Only daemons started before this value matter. With 100, pid 10 started exactly at the
        // cut-off and is left alone; with 200, pid 10 is terminated while those started at 300 and
        // 500 are ignored.
        std::optional<quint64> cutoff;
        QList<std::optional<DaemonList>> answers;
        bool result;
        QList<qint32> terminated;
        // One first listing plus up to four re-checks makes at most 5. A re-check that fails does
        // not count as "gone", but a later one can still succeed.
        int listings;
        // The first re-check comes without a pause and each later one after a pause, so 5 listings
        // go with 3 pauses.
        int pauses;
    } cases[] = {
        {"listing failed", std::nullopt, {std::nullopt}, false, {}, 1, 0},
        {"nothing running", std::nullopt, {DaemonList{}}, true, {}, 1, 0},
        {"all started after the cut-off", 100, {two}, true, {}, 1, 0},
        {"gone at the first re-check", std::nullopt, {two, DaemonList{}}, true, {10}, 2, 0},
        {"gone at the third re-check", std::nullopt, {two, two, std::nullopt, DaemonList{}}, true, {10}, 4, 2},
        {"gone only at the last listing", std::nullopt, {two, two, two, two, DaemonList{}}, true, {10}, 5, 3},
        // The python daemon is never terminated here but keeps the answer false while it runs.
        {"other executable stays", std::nullopt, {two, DaemonList{two[1]}}, false, {10}, 5, 3},
        {"last listing failed", std::nullopt, {two, two, two, two, std::nullopt}, false, {10}, 5, 3},
        {"later daemons ignored in re-checks", 200, {two, DaemonList{listedDaemon(30, 500)}}, true, {10}, 2, 0},
    };
    for (const auto& c : cases) {
        ScriptedLister script{c.answers};
        QList<qint32> terminated;
        int pauses = 0;
        // Terminating and pausing are passed in as callbacks, so the test only records them and
        // runs without real delays.
        const bool result = ensureAgentDaemonsGone(
            c.cutoff, script.lister(), [&](qint32 pid, const QString&, quint64) { terminated.append(pid); },
            [&] { ++pauses; });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(terminated, c.terminated) << c.name;
        EXPECT_EQ(script.calls, c.listings) << c.name;
        EXPECT_EQ(pauses, c.pauses) << c.name;
    }
}

TEST(StopAgentProcessesTest, AChildThatExitsWithinTheLimitIsNotKilled)
{
    auto child = startReadyChild(false);
    child->process->terminate(); // whoever registered it already sent SIGTERM
    CapturingLog log;
    EXPECT_TRUE(waitThenForceKill({child->process}, 30));
    // For a child ended by a signal the status is the signal number, so SIGTERM shows that no
    // SIGKILL was needed.
    EXPECT_EQ(child->process->terminationStatus(), SIGTERM);
    EXPECT_TRUE(log.systemLines().isEmpty());
}

TEST(StopAgentProcessesTest, AChildThatIgnoresTerminateIsKilledWhileStillTheSameProcess)
{
    auto child = startReadyChild(true);
    child->process->terminate();
    CapturingLog log;
    // The child ignores SIGTERM, so the short limit is certain to run out. Its identity is the
    // same at both looks, which permits the kill.
    EXPECT_TRUE(waitThenForceKill({child->process}, 0.2, &AgentDaemonScanner::identity, logForceKillBeforeAccountWipe));
    EXPECT_EQ(child->process->terminationStatus(), SIGKILL);
    // The reason is needed beside the status, because a normal exit with code 9 would show the
    // same number as SIGKILL.
    EXPECT_EQ(child->process->terminationReason(), TerminationReason::uncaughtSignal);
    EXPECT_EQ(
        log.systemLines(),
        QStringList{QStringLiteral("[AgentManager] Force killing PID %1 before the account wipe").arg(child->pid())});
}

TEST(StopAgentProcessesTest, AChildWhoseIdentityChangedOrWasUnreadableIsNeverKilled)
{
    auto changed = startReadyChild(true);
    auto unreadable = startReadyChild(true);
    // Read while the child is running, as the base for the altered identity below.
    const ProcessIdentity real = *AgentDaemonScanner::identity(changed->pid());
    std::map<qint32, int> looks;
    const auto provider = [&](qint32 pid) -> std::optional<ProcessIdentity> {
        // Counts the looks at each pid: 0 is the one taken before the wait, later numbers are
        // those at its end. The unreadable child has no first identity, so even a good second look
        // has nothing to be compared with.
        const int n = looks[pid]++;
        if (pid == unreadable->pid())
            return n == 0 ? std::nullopt : AgentDaemonScanner::identity(pid);
        // The pid shows another start time at the end of the limit, as a reused pid would.
        return n == 0 ? real : ProcessIdentity{real.executablePath, real.startTime + 1};
    };
    CapturingLog log;
    // With a limit of 0 the second look follows at once. The result is false because both children
    // are still there.
    EXPECT_FALSE(waitThenForceKill({changed->process, unreadable->process}, 0, provider));
    EXPECT_TRUE(changed->process->isRunning());
    EXPECT_TRUE(unreadable->process->isRunning());
    EXPECT_TRUE(log.systemLines().isEmpty());
}

TEST(StopAgentProcessesTest, StopAgentChildrenReportsOnTheGuiThread)
{
    ExitingChildren registry;
    std::optional<bool> result;
    QThread* completedOn = nullptr;
    QObject context;
    // An empty registry still has to give a completion, otherwise a caller waiting for it would
    // never go on.
    stopAgentChildren(registry, 8, &context, [&](bool allGone) {
        result = allGone;
        completedOn = QThread::currentThread();
    });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result); // nothing registered: nothing to wait for
    EXPECT_EQ(completedOn, QCoreApplication::instance()->thread());

    auto child = startReadyChild(false);
    registry.add(child->process);
    child->process->terminate();
    // Cleared so that the next wait cannot be satisfied by the first answer.
    result.reset();
    stopAgentChildren(registry, 8, &context, [&](bool allGone) { result = allGone; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 15s));
    EXPECT_TRUE(*result);
    // The child went by the SIGTERM sent above, without being killed.
    EXPECT_EQ(child->process->terminationStatus(), SIGTERM);

    // A completion whose context is gone is dropped.
    bool called = false;
    {
        QObject shortLived;
        // `shortLived` is destroyed at the end of this block, while `called` lives on and can
        // still be checked.
        stopAgentChildren(registry, 8, &shortLived, [&](bool) { called = true; });
    }
    QObject marker;
    std::optional<bool> later;
    // Acts as a marker: this stop is requested after the dropped one, so its completion shows that
    // the earlier one has had time to arrive before `called` is checked.
    stopAgentChildren(registry, 8, &marker, [&](bool allGone) { later = allGone; });
    ASSERT_TRUE(waitUntil([&] { return later.has_value(); }));
    EXPECT_FALSE(called);
}

TEST(ExitingChildrenTest, PruneDropsExitedChildrenAndKeepsOrder)
{
    ExitingChildren registry;
    auto first = startReadyChild(false);
    auto second = startReadyChild(false);
    auto third = startReadyChild(false);
    registry.add(first->process);
    registry.add(second->process);
    registry.add(third->process);

    second->process->sendSignal(SIGKILL);
    // Sending the signal is not enough: the child has to be seen as exited before prune() can drop
    // it.
    ASSERT_TRUE(second->process->waitForExit(10s));
    const auto left = registry.prune();
    ASSERT_EQ(left.size(), 2u);
    // The middle entry is gone, and the two left are the same process objects in the order they
    // were added.
    EXPECT_EQ(left[0], first->process);
    EXPECT_EQ(left[1], third->process);

    first->process->sendSignal(SIGKILL);
    ASSERT_TRUE(first->process->waitForExit(10s));
    auto fourth = startReadyChild(false);
    registry.add(fourth->process); // adding prunes too
    const auto now = registry.prune();
    // The first child has exited as well, so the third moves to the front and the new one follows
    // it.
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0], third->process);
    EXPECT_EQ(now[1], fourth->process);
}
