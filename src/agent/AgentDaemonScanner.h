#pragma once

#include "platform/core/ProcessInfo.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvane {

// Process-level tools that keep two agent daemons from running at once and never signal a process
// that merely reuses an old pid: locating the agent executable, process identities, listing and
// recognising daemons (also one started by hand from the source tree), terminating stale ones.
class AgentDaemonScanner {
public:
    AgentDaemonScanner() = delete;

    using ProcessIdentity = orvane::ProcessIdentity;

    struct DaemonProcess {
        qint32 pid = 0;
        ProcessIdentity identity;
        friend bool operator==(const DaemonProcess&, const DaemonProcess&) = default;
    };

    // The heartbeat file's pid and its modification time in microseconds since 1970.
    struct Heartbeat {
        qint32 pid = 0;
        quint64 stamp = 0;
        friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
    };

    // What /bin/ps printed, and its exit status.
    struct Listing {
        QString output;
        int status = 0;
    };

    enum class AgentRunning { noneFound, found, listingFailed };

    struct ParseOptions {
        bool includeOneShot = false;
        bool failWhenCommandUnreadable = false;
    };

    using IdentityProvider = std::function<std::optional<ProcessIdentity>(qint32 pid)>;
    using CommandLineProvider = std::function<std::optional<QString>(qint32 pid)>;
    // Sends a signal; the system's kill by default.
    using SignalSender = std::function<void(qint32 pid, int signal)>;

    static constexpr const char* kAgentExecutableName = "orvane-agent";
    static constexpr const char* kHeartbeatFileName = "agent_heartbeat.json";
    static const QStringList& listAllArguments();     // -axww -o pid=,command=
    static const QStringList& listWithUidArguments(); // -axww -o pid=,uid=,command=

    // Where the agent executable is looked for (one entry): the bundle's resources when the file
    // there is executable, else the developer build next to the source tree.
    static QStringList agentExecutableCandidates();
    // The bundled agent; in development builds, while that is not executable, the one built in the
    // source tree's ../agent/dist beside `projectFolder` instead. Without a project folder: the bundled path only.
    static QStringList agentExecutableCandidates(const QString& resourcesPath,
                                                 const std::optional<QString>& projectFolder);
    // The first candidate that is an executable file.
    static std::optional<QString> firstExecutable(const QStringList& candidates);

    static std::optional<ProcessIdentity> identity(qint32 pid);

    // Runs /bin/ps with `arguments`; none when it cannot run or its output is not UTF-8.
    static std::optional<Listing> listProcesses(const QStringList& arguments);
    static std::optional<QString> commandLine(qint32 pid);

    // "agent_heartbeat.json" in the configuration folder.
    static QString heartbeatPath();
    // The heartbeat at `path`, unless it is missing, dated 2 s or more after `now`, or holds no
    // "pid" integer that fits in 32 bits.
    static std::optional<Heartbeat> readHeartbeat();
    static std::optional<Heartbeat> readHeartbeat(const QString& path, const QDateTime& now);

    // The agent daemons of a `ps -o pid=,command=` listing, in listing order; none when
    // failWhenCommandUnreadable gave up on a live process it could not classify.
    static std::optional<QList<DaemonProcess>> parseDaemons(
        const QString& output, qint32 ownPid, const QStringList& candidates, const std::optional<Heartbeat>& heartbeat,
        const IdentityProvider& identityOf, const CommandLineProvider& commandLineOf, ParseOptions options);

    static bool isAgentDaemonCommand(const QString& command, const std::optional<QString>& executablePath,
                                     const QStringList& candidates, bool trusted, bool includeOneShot);

    // SIGTERM, up to `graceSeconds` for it to go, then SIGKILL; each signal only while the pid still
    // has `expected` as its identity. Blocks the calling thread.
    static void terminateStale(qint32 pid, const ProcessIdentity& expected, const IdentityProvider& identityOf,
                               const SignalSender& send, double graceSeconds);

    // Whether an agent of user `uid` other than `ownPid` runs (listing failed counts as unknown).
    static AgentRunning agentRunningForUser(qint32 ownPid, quint32 uid);
    static AgentRunning agentRunningForUser(const std::optional<Listing>& listing, qint32 ownPid, quint32 uid);

    // Terminates leftover daemons before a launch (5-s grace each). Blocks the calling thread.
    static void preLaunchSweep();
    // Terminates what an app killed before it could stop its agent leaves running: the daemons and the one-shot
    // commands of this copy's agent that are not this process's own children (5-s grace each). Blocks the calling
    // thread.
    static void endLeftoverProcesses();
    using ParentProvider = std::function<std::optional<qint32>(qint32 pid)>;
    // What `endLeftoverProcesses` ends of `daemons` (one-shot commands included): those a running app no longer
    // supervises. A child of `ownPid`, or of another running copy of this program (`ownExecutableName`), is not one.
    static QList<DaemonProcess> leftovers(const QList<DaemonProcess>& daemons, qint32 ownPid,
                                          const QString& ownExecutableName, const ParentProvider& parentOf,
                                          const IdentityProvider& identityOf);

    // The system's kill(2).
    static void systemKill(qint32 pid, int signal);
};

// The shortest decimal text of a double that reads back the same, always with a fraction ("5.0").
QString shortestDecimal(double value);

} // namespace orvane
