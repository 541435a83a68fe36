#pragma once

#include "agent/AgentDaemonScanner.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class ChildProcess;
class ExitingChildren;

// Told the pid of each child just before it is killed.
using ForceKillNote = std::function<void(qint32 pid)>;

// Waits up to `limitSeconds` for `children` to exit, SIGKILLs each one still running whose
// executable path and start time still match those read at the start (a child unreadable then is
// never killed), then waits up to 2 s more. True when none is running. Blocks the calling thread.
bool waitThenForceKill(const std::vector<std::shared_ptr<ChildProcess>>& children, double limitSeconds,
                       const AgentDaemonScanner::IdentityProvider& identityOf = &AgentDaemonScanner::identity,
                       const ForceKillNote& beforeKill = {});

// The same on a worker thread; `completion` runs on `context`'s thread (dropped when it is gone).
void stopChildren(std::vector<std::shared_ptr<ChildProcess>> children, double limitSeconds, QObject* context,
                  std::function<void(bool allGone)> completion, ForceKillNote beforeKill = {});

// The agent's note: "[AgentManager] Force killing PID <pid> before the account wipe".
void logForceKillBeforeAccountWipe(qint32 pid);

// Waits for the children registered in `registry` (a snapshot taken now) as stopChildren does.
void stopAgentChildren(ExitingChildren& registry, double limitSeconds, QObject* context,
                       std::function<void(bool allGone)> completion);

using DaemonList = QList<AgentDaemonScanner::DaemonProcess>;
using DaemonLister = std::function<std::optional<DaemonList>()>;
using DaemonTerminator = std::function<void(qint32 pid, const QString& executablePath, quint64 startTime)>;
using DaemonPause = std::function<void()>;

// Every agent daemon, one-shot subcommands included; none when the listing failed, exited non-zero,
// or showed a live process it could not classify.
std::optional<DaemonList> listAgentDaemons();

// True when no daemon started before `cutoff` (all, without one) remains: terminates the listed
// "orvane-agent" ones, then re-lists up to four times with pauses. False when one remains or the
// listing failed. Blocks the calling thread.
bool ensureAgentDaemonsGone(std::optional<quint64> cutoff, const DaemonLister& list, const DaemonTerminator& terminate,
                            const DaemonPause& pause);

// AgentDaemonScanner::terminateStale with a 2-second grace period.
void standardDaemonTerminator(qint32 pid, const QString& executablePath, quint64 startTime);
// 0.2 seconds.
void standardDaemonPause();

} // namespace orvane
