#pragma once

#include "agent/AgentDaemonScanner.h"
#include "agent/AgentLifecycleGate.h"
#include "agent/AgentLogSink.h"
#include "agent/AgentRestartPolicy.h"
#include "agent/AgentServiceUnit.h"
#include "agent/ExitingChildren.h"
#include "config/Configuration.h"
#include "engine/LocalAgentState.h"
#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"

#include <QDateTime>
#include <QObject>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvane {

class AlertPresenter;
class ChildProcess;
class EngineClient;
class UserNotificationCenter;

// Owns the local agent daemon while the user is signed in: launches it with its environment and
// output capture, restarts it with backoff after failures, watches its heartbeat, steps aside for a
// developer-installed systemd unit with the user's consent, and stops it without ever signalling a
// process that merely reuses its pid. Lives on the GUI thread; starts run on a serial queue.
class AgentProcessManager : public QObject {
    Q_OBJECT
public:
    struct LegacyFileFailure {
        QString path;
        QString reason;
    };

    struct Dependencies {
        // The published agent state and the sign-in state, read and written on the GUI thread.
        // Unset: the manager keeps the state itself (localAgentState()) and counts as signed out.
        std::function<LocalAgentState()> localAgentState;
        std::function<void(const LocalAgentState&)> setLocalAgentState;
        std::function<bool()> isAuthenticated;

        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<Clock> clock;
        // Runs start bodies one at a time, in order, off the GUI thread. Unset: the manager's own
        // single-thread pool.
        std::function<void(std::function<void()>)> lifecycleQueue;

        bool isQASidecar = false;
        std::function<QString()> configDirectory;
        QString logDirectory;
        std::optional<QString> appShortVersion;
        bool hasBundleIdentifier = false;
        std::function<QProcessEnvironment()> processEnvironment;
        EnvironmentVariables agentEnvironment;

        std::function<QStringList()> agentExecutableCandidates;
        std::function<void()> preLaunchSweep;
        // Ends the agent processes an earlier run of the app left behind; blocks.
        std::function<void()> endLeftoverProcesses;
        std::function<QList<LegacyFileFailure>(const QString& folder)> removeLegacyFiles;
        AgentDaemonScanner::IdentityProvider identityOf;

        // Consumes "agent_crash.json" and answers the crash's properties for this pid (empty when
        // none applies).
        std::function<QVariantMap(qint32 pid, const QString& crashFile, const QDateTime& now)> reportAgentCrash;
        // The crash properties with "exit_code", "signaled" and "restart_count" added.
        std::function<QVariantMap(int exitCode, bool signaled, qint64 restartCount, const QVariantMap& crash)>
            reportAgentExit;
        std::function<bool()> analyticsConfigured;
        // Sends an analytics event after the property filter.
        std::function<void(const QString& event, const QVariantMap& properties)> captureAnalytics;

        std::function<std::shared_ptr<UserNotificationCenter>()> notifications;
        std::function<std::shared_ptr<AlertPresenter>()> alerts;
        std::function<AgentServiceUnit::CommandResult(const QStringList& arguments)> systemctl;
        // Whether a systemd user manager runs at all; without one the unit check runs no systemctl.
        // Unset: always asks systemctl.
        std::function<bool()> serviceManagerReachable;
        QString serviceUnitFolder;
        std::function<void(double seconds)> pause;
        std::function<void()> terminateApplication;

        static Dependencies live();
        // Publishes the agent state as `client`'s localAgentState (a client gone by then is skipped).
        void publishTo(EngineClient* client);
    };

    static constexpr const char* kLaunchdAgentLabel = "com.orvane.agent";
    static constexpr const char* kDisabledFolderName = "orvane-disabled";
    static constexpr double kForceKillAfterSeconds = 5.0;
    // At quit the agent gets this long to end on its terminate request: the app itself ends within a second.
    static constexpr double kQuitGraceSeconds = 0.5;
    static constexpr double kWatchdogIntervalSeconds = 30.0;

    explicit AgentProcessManager(Dependencies dependencies = Dependencies::live(), QObject* parent = nullptr);
    ~AgentProcessManager() override;

    // Asks for the agent to run (QA sidecar: only logs).
    void start();
    // Asks for the agent to stop and stay stopped.
    void requestStop();
    // Stops and starts again a second later (source settings changed).
    void restart();
    // Stops the agent and waits up to `limitSeconds` for it and `children` to exit, killing the
    // same processes afterwards; `completion` runs on the GUI thread. Leaves the gate alone.
    void stopForAccountWipe(std::vector<std::shared_ptr<ChildProcess>> children, double limitSeconds,
                            std::function<void(bool allGone)> completion);
    void startWatchdog();
    void checkWatchdog();
    // Ends, on the lifecycle queue ahead of any start, the agent daemon and one-shot children that an earlier run of
    // the app left running when it was killed; a daemon the service manager runs is left alone.
    void endLeftoverProcesses();

    // Terminates the managed child (SIGTERM, SIGKILL after 5 s if it is still the same process).
    void stop();
    // At quit, after stop(): waits up to kQuitGraceSeconds for the children told to stop, then kills those still
    // running, the same processes only. The kill stop() leaves to a timer would end with the app and leave an agent
    // that ignores its terminate request running. Blocks the calling thread.
    void endStoppedChildrenAtQuit();

    ExitingChildren& exitingChildren() { return m_exitingChildren; }
    QString launchdAgentLabel() const { return QLatin1String(kLaunchdAgentLabel); }
    QString serviceUnitName() const;

    // The state last published when no sink was injected.
    LocalAgentState localAgentState() const { return m_ownState; }

    // Exposed for the supervisor's own flows and tests.
    void enqueueStart(qint64 epoch);
    void performStart(qint64 epoch);
    void scheduleStart(qint64 epoch, std::function<void()> preStart, double delaySeconds);
    void handleAbnormalExit(std::optional<int> exitCode, bool signaled, const QVariantMap& crash);
    std::optional<QString> findAgentExecutable() const;
    bool launchAgent(const QString& executable);
    void writeVersionStamp();
    bool isHeartbeatStale();
    bool isLaunchdAgentLoaded();
    void handleLaunchdConflict(std::function<void()> resume);
    bool unloadLaunchdAgent();
    int runSystemctl(const QStringList& arguments);
    void showLaunchdConflictAlert(std::function<void()> resume);
    void showUnloadFailedAlert();

    AgentLifecycleGate& lifecycleGate() { return m_gate; }
    std::shared_ptr<ChildProcess> process() const;
    bool isManaged() const;

signals:
    void localAgentStateChanged();

private:
    struct Life;

    void publishState(const LocalAgentState& state);
    // On the GUI thread: hands the state to the sink, or keeps it and tells of a change.
    void setPublishedState(const LocalAgentState& state);
    void settleAfterStop();
    void onChildExit(ChildProcess& child);
    void notifyTroubleOnce();
    void runOnGuiThread(std::function<void()> fn);
    void runOnLifecycleQueue(std::function<void()> work);
    QString configDirectory() const;
    LocalAgentState currentPublishedState() const;
    bool isAuthenticated() const;

    Dependencies m_deps;
    std::shared_ptr<Life> m_life;

    mutable std::mutex m_stateLock;
    std::shared_ptr<ChildProcess> m_process; // (L)
    AgentLifecycleGate m_gate;
    std::optional<ProcessIdentity> m_managedChildIdentity; // (L)
    AgentRestartStreak m_streak;                           // (L)
    std::optional<QDateTime> m_lastStartTime;              // (L)
    std::optional<double> m_lastStartUptime;               // (L)
    AgentLogSink m_logSink;
    TimerHandle m_watchdogTimer;
    AgentTroubleNotifier m_troubleNotifier;
    bool m_isManaged = false; // (L)
    QThreadPool m_lifecycleQueue;
    ExitingChildren m_exitingChildren;
    std::mutex m_heartbeatLock;
    HeartbeatWatch m_heartbeatWatch;

    LocalAgentState m_ownState;
};

} // namespace orvane
