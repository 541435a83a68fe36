/*
 * Ends agent processes in two ways. Children this process holds are given time to exit, then
 * killed if they still run and are still the same process; that wait goes to a pool thread and the
 * result comes back through the event loop. Daemons known only from a process listing are filtered
 * by start time, terminated, and listed again until none is left or the tries run out. Both ways
 * identify a process by executable path and start time, because a pid alone can be reused.
 */
#include "agent/StopAgentProcesses.h"

#include "agent/ExitingChildren.h"
#include "foundation/log/Log.h"
#include "foundation/queue/HandOff.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace orvane {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A negative limit counts as zero, which makes the deadline the present moment.
SteadyClock::time_point deadlineAfter(double seconds)
{
    return SteadyClock::now()
           + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

// The children share one deadline, so the limit covers the whole group: three children with 5
// seconds wait about 5 in total, not 15.
void waitAll(const std::vector<std::shared_ptr<ChildProcess>>& children, SteadyClock::time_point deadline)
{
    for (const auto& child : children)
        child->waitForExitUntil(deadline);
}

bool noneRunning(const std::vector<std::shared_ptr<ChildProcess>>& children)
{
    for (const auto& child : children) {
        if (child->isRunning())
            return false;
    }
    return true;
}

// The comparison is strict: with a cutoff of 500, a daemon started at 499 is kept in the result
// and one started at 500 is left out. Without a cutoff the whole list counts.
DaemonList beforeCutoff(const DaemonList& daemons, std::optional<quint64> cutoff)
{
    if (!cutoff)
        return daemons;
    DaemonList kept;
    for (const auto& d : daemons) {
        if (d.identity.startTime < *cutoff)
            kept.append(d);
    }
    return kept;
}

} // namespace

void logForceKillBeforeAccountWipe(qint32 pid)
{
    systemLog(QStringLiteral("[AgentManager] Force killing PID ") + QString::number(pid)
              + QStringLiteral(" before the account wipe"));
}

bool waitThenForceKill(const std::vector<std::shared_ptr<ChildProcess>>& children, double limitSeconds,
                       const AgentDaemonScanner::IdentityProvider& identityOf, const ForceKillNote& beforeKill)
{
    // Identities are read before the wait and stored in the order of `children`, so that index i
    // below pairs each child with its own record.
    std::vector<std::optional<ProcessIdentity>> recorded;
    recorded.reserve(children.size());
    for (const auto& child : children)
        recorded.push_back(identityOf(child->pid()));

    waitAll(children, deadlineAfter(limitSeconds));

    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto& child = children[i];
        if (!child->isRunning() || !recorded[i])
            continue;
        // Read again right before the signal: after the wait the pid may belong to another
        // process. An identity that can't be read now, or that differs, spares the process.
        const std::optional<ProcessIdentity> now = identityOf(child->pid());
        if (!now || *now != *recorded[i])
            continue;
        if (beforeKill)
            beforeKill(child->pid());
        child->sendSignal(SIGKILL);
    }

    // SIGKILL takes effect asynchronously, so the result is read after a second, short wait.
    // Children that were spared above are waited for too, and make the result false if they still
    // run.
    waitAll(children, deadlineAfter(2.0));
    return noneRunning(children);
}

void stopChildren(std::vector<std::shared_ptr<ChildProcess>> children, double limitSeconds, QObject* context,
                  std::function<void(bool)> completion, ForceKillNote beforeKill)
{
    // The receiver is checked on the GUI thread, where it lives and dies.
    QPointer<QObject> receiver = context;
    // A null QPointer can't tell "no context was given" from "the context has been destroyed".
    // This flag can: the first case still gets its completion, the second doesn't.
    const bool hasContext = context != nullptr;
    QThreadPool::globalInstance()->start(handedOff([children = std::move(children), limitSeconds, receiver, hasContext,
                                                    completion = std::move(completion),
                                                    beforeKill = std::move(beforeKill)] {
        // Runs on the pool thread, and so does `beforeKill`; a note passed in must not touch
        // widgets.
        const bool allGone = waitThenForceKill(children, limitSeconds, &AgentDaemonScanner::identity, beforeKill);
        QMetaObject::invokeMethod(QCoreApplication::instance(), handedOff([receiver, hasContext, completion, allGone] {
                                      if (completion && (!hasContext || receiver))
                                          completion(allGone);
                                  }),
                                  Qt::QueuedConnection);
    }));
}

void stopAgentChildren(ExitingChildren& registry, double limitSeconds, QObject* context,
                       std::function<void(bool)> completion)
{
    stopChildren(registry.prune(), limitSeconds, context, std::move(completion), logForceKillBeforeAccountWipe);
}

std::optional<DaemonList> listAgentDaemons()
{
    // A listing that can't be had or that exits non-zero gives no value rather than an empty list,
    // since ensureAgentDaemonsGone takes an empty list as proof that nothing is left.
    const auto listing = AgentDaemonScanner::listProcesses(AgentDaemonScanner::listAllArguments());
    if (!listing || listing->status != 0)
        return std::nullopt;
    return AgentDaemonScanner::parseDaemons(listing->output, static_cast<qint32>(::getpid()),
                                            AgentDaemonScanner::agentExecutableCandidates(),
                                            AgentDaemonScanner::readHeartbeat(), &AgentDaemonScanner::identity,
                                            &AgentDaemonScanner::commandLine,
                                            {.includeOneShot = true, .failWhenCommandUnreadable = true});
}

bool ensureAgentDaemonsGone(std::optional<quint64> cutoff, const DaemonLister& list, const DaemonTerminator& terminate,
                            const DaemonPause& pause)
{
    const std::optional<DaemonList> first = list();
    if (!first)
        return false;
    // Each later listing goes through the same filter, so daemons started at or after the cutoff,
    // perhaps while this runs, neither get terminated nor hold up success.
    const DaemonList old = beforeCutoff(*first, cutoff);
    if (old.isEmpty())
        return true;
    for (const auto& d : old) {
        // Only the agent executable itself is terminated; anything else listed still counts below.
        const QString& path = d.identity.executablePath;
        if (path.mid(path.lastIndexOf(u'/') + 1) == QLatin1String(AgentDaemonScanner::kAgentExecutableName))
            terminate(d.pid, path, d.identity.startTime);
    }
    // Three checks, each followed by a pause when it fails, then a last one after the loop. A
    // listing that fails here only uses up a try, whereas a failure of the first or the last one
    // makes the result false.
    for (int i = 0; i < 3; ++i) {
        if (const std::optional<DaemonList> again = list(); again && beforeCutoff(*again, cutoff).isEmpty())
            return true;
        pause();
    }
    const std::optional<DaemonList> last = list();
    return last && beforeCutoff(*last, cutoff).isEmpty();
}

void standardDaemonTerminator(qint32 pid, const QString& executablePath, quint64 startTime)
{
    AgentDaemonScanner::terminateStale(pid, ProcessIdentity{executablePath, startTime}, &AgentDaemonScanner::identity,
                                       &AgentDaemonScanner::systemKill, 2.0);
}

void standardDaemonPause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

} // namespace orvane
