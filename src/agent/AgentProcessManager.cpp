/*
 * Keeps an agent daemon running as a child process and restarts it after a crash or a stale
 * heartbeat. Requests take an epoch from the gate; performStart then checks for a systemd unit,
 * sweeps old daemons and launches, on a serial queue. Exits arrive on child-waiter threads, while
 * state changes, timers and alerts go to the GUI thread. The child, its identity and the restart
 * streak are shared under m_stateLock. The gate has to move before stop() whenever a start may be
 * in progress, or that start outlives the stop.
 */
#include "agent/AgentProcessManager.h"

#include "account/AccountLocalWipe.h"
#include "agent/StopAgentProcesses.h"
#include "engine/EngineClient.h"
#include "foundation/files/AtomicFile.h"
#include "foundation/log/Log.h"
#include "foundation/queue/HandOff.h"
#include "platform/Analytics.h"
#include "platform/ChildProcess.h"
#include "platform/ErrorReporting.h"
#include "platform/UserNotificationCenter.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/gui/AlertPresenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace orvane {

// The manager as seen from threads that may outlive it (child waiters, queued start bodies).
struct AgentProcessManager::Life {
    std::mutex lock;
    // Set to null by the destructor; with() tests it under the lock before it calls anything.
    AgentProcessManager* self = nullptr;

    // The lock is held for the whole call, so the destructor, which clears self under the same
    // lock, waits for a running fn to finish. The mutex is not recursive: fn must not reach with()
    // again on the same thread. Once the manager is gone, fn is silently skipped.
    template <class F>
    static void with(const std::weak_ptr<Life>& weak, F&& fn)
    {
        if (auto life = weak.lock()) {
            std::lock_guard guard(life->lock);
            if (life->self)
                fn(*life->self);
        }
    }
};

namespace {

QString crashFileName()
{
    return QStringLiteral("agent_crash.json");
}

double toSeconds(std::chrono::milliseconds ms)
{
    return double(ms.count()) / 1000.0;
}

} // namespace

// The log folder, version and agent environment are read once, here; the configuration folder,
// process environment and executable candidates are lambdas and are looked up again at each use.
AgentProcessManager::Dependencies AgentProcessManager::Dependencies::live()
{
    Dependencies d;
    d.scheduler = Scheduler::live();
    d.clock = Clock::live();
    d.isQASidecar = orvane::isQASidecar();
    d.configDirectory = [] { return orvane::configDirectory(); };
    d.logDirectory = Paths::logsDirectory();
    d.appShortVersion = Bundle::main().shortVersionString();
    d.hasBundleIdentifier = Bundle::main().bundleIdentifier().has_value();
    d.processEnvironment = [] { return QProcessEnvironment::systemEnvironment(); };
    d.agentEnvironment = orvane::agentEnvironment(AppConfiguration::shared().product());
    d.agentExecutableCandidates = [] { return AgentDaemonScanner::agentExecutableCandidates(); };
    d.preLaunchSweep = [] { AgentDaemonScanner::preLaunchSweep(); };
    d.endLeftoverProcesses = [] { AgentDaemonScanner::endLeftoverProcesses(); };
    d.removeLegacyFiles = [](const QString& folder) {
        QList<LegacyFileFailure> failures;
        for (const AccountLocalWipe::Failure& failure : AccountLocalWipe::removeLegacyFilesBeforeAgentStart(folder))
            failures.append(LegacyFileFailure{failure.path, failure.reason});
        return failures;
    };
    d.identityOf = &AgentDaemonScanner::identity;
    d.reportAgentCrash = &ErrorReporting::reportAgentCrash;
    d.reportAgentExit = [](int exitCode, bool signaled, qint64 restartCount, const QVariantMap& crash) {
        return ErrorReporting::reportAgentExit(exitCode, signaled, int(restartCount), crash);
    };
    d.analyticsConfigured = [] { return AnalyticsClient::shared()->isConfigured(); };
    d.captureAnalytics = [](const QString& event, const QVariantMap& properties) {
        AnalyticsClient::shared()->capture(event, filterAnalyticsProperties(event, properties));
    };
    d.notifications = [] { return UserNotificationCenter::current(); };
    d.alerts = [] { return AlertPresenter::current(); };
    d.systemctl = &AgentServiceUnit::runSystemctl;
    d.serviceManagerReachable = [] { return AgentServiceUnit::userManagerReachable(); };
    d.serviceUnitFolder = Paths::launchAgentsDirectory();
    d.pause = [](double s) { std::this_thread::sleep_for(orvane::seconds(s)); };
    // Quitting is queued on the application object, so the alert handler that asks for it returns
    // before the event loop ends.
    d.terminateApplication = [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return d;
}

// Fills in the two state hooks, so it has to be called before the dependencies are moved into a
// manager. The QPointer turns null when the client is destroyed: reads then answer
// notAuthenticated and writes are dropped.
void AgentProcessManager::Dependencies::publishTo(EngineClient* client)
{
    QPointer<EngineClient> target = client;
    localAgentState = [target] { return target ? target->localAgentState() : LocalAgentState::notAuthenticated(); };
    setLocalAgentState = [target](const LocalAgentState& state) {
        if (target)
            target->setLocalAgentState(state);
    };
}

AgentProcessManager::AgentProcessManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_life(std::make_shared<Life>())
    , m_logSink(m_deps.logDirectory)
{
    m_life->self = this;
    // A single thread makes this queue serial: a start, a leftover sweep and an account-wipe stop
    // run one after another and never overlap. A lifecycleQueue supplied in the dependencies
    // replaces it and has to keep that order itself.
    m_lifecycleQueue.setMaxThreadCount(1);
    m_lifecycleQueue.setObjectName(QStringLiteral("com.orvane.agent-lifecycle"));
}

// Clearing self first turns callbacks that have not begun into no-ops. Then clear() drops queued
// work that has not started and waitForDone() lets the running piece end, so no queue thread is
// left when the members are destroyed.
AgentProcessManager::~AgentProcessManager()
{
    {
        std::lock_guard guard(m_life->lock);
        m_life->self = nullptr;
    }
    m_lifecycleQueue.clear();
    m_lifecycleQueue.waitForDone();
}

QString AgentProcessManager::serviceUnitName() const
{
    return launchdAgentLabel() + QStringLiteral(".service");
}

QString AgentProcessManager::configDirectory() const
{
    return m_deps.configDirectory ? m_deps.configDirectory() : orvane::configDirectory();
}

std::shared_ptr<ChildProcess> AgentProcessManager::process() const
{
    std::lock_guard lock(m_stateLock);
    return m_process;
}

bool AgentProcessManager::isManaged() const
{
    std::lock_guard lock(m_stateLock);
    return m_isManaged;
}

// Posts even when already on the GUI thread, so calls made one after another run in that order. Qt
// drops the posted call if the manager is destroyed first, which is why the lambdas passed here
// may capture a plain this.
void AgentProcessManager::runOnGuiThread(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, handedOff(std::move(fn)), Qt::QueuedConnection);
}

void AgentProcessManager::runOnLifecycleQueue(std::function<void()> work)
{
    if (m_deps.lifecycleQueue)
        m_deps.lifecycleQueue(std::move(work));
    else
        m_lifecycleQueue.start(handedOff(std::move(work)));
}

// MARK: - Published state

void AgentProcessManager::publishState(const LocalAgentState& state)
{
    runOnGuiThread([this, state] { setPublishedState(state); });
}

// Runs on the GUI thread, reached through runOnGuiThread. With a setter supplied, the state lives
// with its owner and m_ownState stays untouched; otherwise the signal is emitted only for a real
// change.
void AgentProcessManager::setPublishedState(const LocalAgentState& state)
{
    if (m_deps.setLocalAgentState) {
        m_deps.setLocalAgentState(state);
        return;
    }
    if (m_ownState == state)
        return;
    m_ownState = state;
    emit localAgentStateChanged();
}

LocalAgentState AgentProcessManager::currentPublishedState() const
{
    return m_deps.localAgentState ? m_deps.localAgentState() : m_ownState;
}

bool AgentProcessManager::isAuthenticated() const
{
    return m_deps.isAuthenticated && m_deps.isAuthenticated();
}

// Withdraws a starting or running state left behind by a start that a stop overtook. Other states,
// such as crashed or missing, carry information and are kept, and nothing changes while the user
// is authenticated. The state is read inside the posted call, after earlier posted changes have
// been applied.
void AgentProcessManager::settleAfterStop()
{
    runOnGuiThread([this] {
        const LocalAgentState state = currentPublishedState();
        const bool active = state.kind == LocalAgentState::Kind::starting
                            || state.kind == LocalAgentState::Kind::running;
        if (!active || isAuthenticated())
            return;
        setPublishedState(LocalAgentState::notAuthenticated());
    });
}

// MARK: - Requests

void AgentProcessManager::start()
{
    if (m_deps.isQASidecar) {
        systemLog(QStringLiteral("[QA sidecar] skipped start()"));
        return;
    }
    enqueueStart(m_gate.requestStart());
}

// The gate moves before the child is stopped. If a launch is in progress and has not recorded its
// child yet, stop() finds nothing to end, but performStart sees the new epoch afterwards and stops
// the child itself. In the reverse order its last check could pass just before the epoch moves,
// and the agent would keep running.
void AgentProcessManager::requestStop()
{
    m_gate.requestStop();
    stop();
}

// invalidate() voids starts already queued, then requestStart() returns the new epoch and turns
// the intent on. With epoch 3 before the call, older starts carry 3 and the one scheduled here
// carries 4, so only the latter can launch.
void AgentProcessManager::restart()
{
    m_gate.invalidate();
    stop();
    scheduleStart(m_gate.requestStart(), {}, 1.0);
}

void AgentProcessManager::enqueueStart(qint64 epoch)
{
    // The queued work holds a weak reference and not this, because it may come up after the
    // manager has been destroyed.
    std::function<void()> work = [weak = std::weak_ptr<Life>(m_life), epoch] {
        Life::with(weak, [epoch](AgentProcessManager& self) { self.performStart(epoch); });
    };
    runOnLifecycleQueue(std::move(work));
}

// Runs preStart and queues a start after the delay. The timer is detached and never cancelled by a
// stop; instead the epoch is compared when it fires, so preStart has no effect for a start that
// was overtaken.
void AgentProcessManager::scheduleStart(qint64 epoch, std::function<void()> preStart, double delaySeconds)
{
    // Timers belong to the GUI thread; restarts are asked for from child-waiter threads too.
    runOnGuiThread([this, epoch, preStart = std::move(preStart), delaySeconds] {
        m_deps.scheduler
            ->after(orvane::seconds(delaySeconds), this,
                    [this, epoch, preStart] {
                        if (!m_gate.isCurrent(epoch)) {
                            systemLog(QStringLiteral("[AgentManager] Pending start cancelled by a later stop"));
                            return;
                        }
                        if (preStart)
                            preStart();
                        enqueueStart(epoch);
                    })
            .detach();
    });
}

// MARK: - Start

void AgentProcessManager::performStart(qint64 epoch)
{
    // Checked again although scheduleStart has checked already, since the work may have waited
    // behind a slow sweep while a stop came in.
    if (!m_gate.isCurrent(epoch)) {
        systemLog(QStringLiteral("[AgentManager] Queued start superseded by stop — not launching"));
        return;
    }
    // requestStart() does not advance the epoch, so two starts queued under the same epoch are
    // both current. The second one ends here and only publishes the state again.
    if (const auto child = process(); child && child->isRunning()) {
        publishState(LocalAgentState::running());
        return;
    }
    publishState(LocalAgentState::starting());

    // Asked before the sweep, because the sweep terminates daemons and could hit the one that
    // systemd runs. The queue is not held up while the user decides: this start ends, and the
    // resume callback queues a new one under the same epoch, which a stop made in the meantime
    // still cancels.
    if (isLaunchdAgentLoaded()) {
        publishState(LocalAgentState::blockedByLaunchd());
        handleLaunchdConflict([weak = std::weak_ptr<Life>(m_life), epoch] {
            Life::with(weak, [epoch](AgentProcessManager& self) { self.enqueueStart(epoch); });
        });
        return;
    }

    writeVersionStamp();

    const std::optional<QString> executable = findAgentExecutable();
    if (!executable) {
        systemLog(
            QStringLiteral("[AgentManager] No bundled agent found — dev mode. Run `python -m orvane.agent` manually."));
        {
            // Without an executable there is no child to look after: handleAbnormalExit then does
            // nothing and stop() merely detaches the log.
            std::lock_guard lock(m_stateLock);
            m_isManaged = false;
        }
        publishState(LocalAgentState::missing());
        return;
    }

    if (m_deps.preLaunchSweep)
        m_deps.preLaunchSweep();

    if (m_deps.removeLegacyFiles) {
        for (const LegacyFileFailure& failure : m_deps.removeLegacyFiles(configDirectory())) {
            systemLog(QStringLiteral("[AgentManager] legacy %1 not removed: %2")
                          .arg(QFileInfo(failure.path).fileName(), failure.reason));
        }
    }

    // The sweep can block for seconds per old daemon, long enough for a stop to arrive. By now
    // "starting" has been published, so it has to be settled as well.
    if (!m_gate.isCurrent(epoch)) {
        systemLog(QStringLiteral("[AgentManager] Stop arrived during the pre-launch sweep — not launching"));
        settleAfterStop();
        return;
    }

    {
        // Has to be set before launchAgent: when the launch fails, handleAbnormalExit runs inside
        // that call and returns at once, without scheduling a retry, unless the agent counts as
        // managed.
        std::lock_guard lock(m_stateLock);
        m_isManaged = true;
    }
    if (!launchAgent(*executable))
        return;
    // A stop that came before launchAgent recorded the child found nothing to terminate. For
    // example, this start carries epoch 2, the stop moved it to 3, and the fresh child is ended
    // below. If the stop came after the recording, process() is already null here.
    if (m_gate.isCurrent(epoch))
        return;

    if (const auto child = process(); child && child->isRunning()) {
        systemLog(QStringLiteral("[AgentManager] Stop arrived during launch — stopping the fresh agent"));
        stop();
        settleAfterStop();
    }
}

std::optional<QString> AgentProcessManager::findAgentExecutable() const
{
    return AgentDaemonScanner::firstExecutable(m_deps.agentExecutableCandidates ? m_deps.agentExecutableCandidates()
                                                                                : QStringList());
}

bool AgentProcessManager::launchAgent(const QString& executable)
{
    auto child = ChildProcess::create(executable);
    child->setWorkingDirectory(QFileInfo(executable).absolutePath());

    QProcessEnvironment environment = m_deps.processEnvironment ? m_deps.processEnvironment()
                                                                : QProcessEnvironment::systemEnvironment();
    // Overlaid on the inherited environment, so the order matters: the version is inserted after
    // both and replaces any inherited value.
    overlayEnvironment(environment, m_deps.agentEnvironment);
    environment.insert(QStringLiteral("ORVANE_APP_VERSION"),
                       m_deps.appShortVersion.value_or(QStringLiteral("unknown")));
    // Removed last, so that neither the inherited environment nor the overlay can hand this
    // variable to the agent.
    environment.remove(QStringLiteral("ORVANE_PORT"));
    child->setEnvironment(environment);

    m_logSink.attach(*child);
    // The handler has to be in place before start(), as the child may exit at once. It takes the
    // Life lock, which performStart holds for its whole run, so a handler on a waiter thread
    // proceeds only after the new child has been recorded below.
    child->setExitHandler([weak = std::weak_ptr<Life>(m_life)](ChildProcess& exited) {
        Life::with(weak, [&exited](AgentProcessManager& self) { self.onChildExit(exited); });
    });

    // A failed launch goes through the same restart policy as a crash, with no exit code to pass
    // on. The log pump is closed first because there is no child to write to it.
    if (auto started = child->start(); !started) {
        const QString description = started.error().description();
        systemLog(QStringLiteral("[AgentManager] Failed to launch agent: ") + description);
        m_logSink.detach();
        publishState(LocalAgentState::crashed(description));
        handleAbnormalExit(std::nullopt, false, {});
        return false;
    }

    const qint32 pid = child->pid();
    // Taken right after the launch, so that a later force kill can tell this process from another
    // one that was given the same pid.
    const std::optional<ProcessIdentity> identity = m_deps.identityOf ? m_deps.identityOf(pid) : std::nullopt;
    {
        std::lock_guard lock(m_stateLock);
        m_process = child;
        m_managedChildIdentity = identity;
        // Two clocks are kept: the date feeds the restart decision, the uptime feeds the heartbeat
        // check.
        m_lastStartTime = m_deps.clock->now();
        m_lastStartUptime = toSeconds(m_deps.clock->uptime());
    }
    publishState(LocalAgentState::running());
    systemLog(QStringLiteral("[AgentManager] Agent launched (PID ") + QString::number(pid) + u')');
    return true;
}

// Runs on a child-waiter thread under the Life lock. The crash report is collected before the
// status is judged, so it also happens for clean exits. Children ended through stop() do not come
// here, since their handler is cleared first.
void AgentProcessManager::onChildExit(ChildProcess& child)
{
    const int status = child.terminationStatus();
    systemLog(QStringLiteral("[AgentManager] Agent exited with code ") + QString::number(status));
    QVariantMap crash;
    if (m_deps.reportAgentCrash)
        crash = m_deps.reportAgentCrash(child.pid(), configDirectory() + u'/' + crashFileName(), m_deps.clock->now());
    // 0 is a clean exit and 15 what SIGTERM yields: neither is a failure.
    if (status == 0 || status == SIGTERM)
        return;
    handleAbnormalExit(status, child.terminationReason() == TerminationReason::uncaughtSignal, crash);
}

// Leaves the file alone when it already holds this version. A missing or unreadable file skips the
// comparison and is written anew. The random suffix gives each write its own temporary file, so
// two writers cannot mix their contents.
void AgentProcessManager::writeVersionStamp()
{
    const QString version = m_deps.appShortVersion.value_or(QStringLiteral("0.0.0"));
    const QString path = configDirectory() + QStringLiteral("/daemon_version.txt");
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QString old = QString::fromUtf8(file.readAll()).trimmed();
        file.close();
        if (old == version)
            return;
        systemLog(QStringLiteral("[AgentManager] App version changed: ") + old + QStringLiteral(" → ") + version);
    }
    AtomicWriteOptions options;
    options.tempName = QStringLiteral("daemon_version.txt.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (auto written = writeFileAtomically(path, version.toUtf8(), options))
        systemLog(QStringLiteral("[AgentManager] Wrote version stamp: ") + version);
    else
        systemLog(QStringLiteral("[AgentManager] Failed to write version stamp: ") + written.error().description());
}

// MARK: - Stop

void AgentProcessManager::stop()
{
    std::shared_ptr<ChildProcess> child;
    std::optional<ProcessIdentity> identity;
    bool managed = false;
    {
        std::lock_guard lock(m_stateLock);
        // Taking the child out under the lock means that of two simultaneous stops only one
        // receives it and signals it. m_isManaged is kept, so a later failure is still handled.
        child = std::exchange(m_process, nullptr);
        identity = std::exchange(m_managedChildIdentity, std::nullopt);
        managed = m_isManaged;
    }
    if (!managed) {
        m_logSink.detach();
        return;
    }
    if (child && child->isRunning()) {
        // Remembered so that quitting or an account wipe can still wait for this child after
        // m_process has let go of it.
        m_exitingChildren.add(child);
        const qint32 pid = child->pid();
        systemLog(QStringLiteral("[AgentManager] Stopping agent (PID ") + QString::number(pid)
                  + QStringLiteral(")..."));
        // Cleared before the signal, otherwise the exit asked for here could be taken for a crash
        // and start the agent again.
        child->clearExitHandler();
        child->terminate();
        // Killed only when the pid still belongs to the same process (path and start time).
        auto identityOf = m_deps.identityOf;
        auto scheduler = m_deps.scheduler;
        // Captures copies and not the manager, and the shared child keeps the process object alive
        // until the timer fires. Without an identity recorded at launch there is no proof of whose
        // pid it is, so SIGKILL is not sent.
        auto forceKill = [child, identity, identityOf, pid] {
            if (!child->isRunning() || !identity || !identityOf)
                return;
            const std::optional<ProcessIdentity> now = identityOf(pid);
            if (!now || *now != *identity)
                return;
            systemLog(QStringLiteral("[AgentManager] Force killing agent (PID ") + QString::number(pid) + u')');
            child->sendSignal(SIGKILL);
        };
        // No context: the kill still happens when the manager goes away first (application quit).
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), handedOff([scheduler, forceKill] {
                scheduler->after(orvane::seconds(kForceKillAfterSeconds), nullptr, forceKill).detach();
            }),
            Qt::QueuedConnection);
    }
    m_logSink.detach();
}

// The force kill scheduled by stop() needs a running event loop, which is ending at quit, so the
// children are waited for here instead. Call it after stop(), which is what puts them into
// m_exitingChildren.
void AgentProcessManager::endStoppedChildrenAtQuit()
{
    const AgentDaemonScanner::IdentityProvider identityOf = m_deps.identityOf ? m_deps.identityOf
                                                                              : AgentDaemonScanner::IdentityProvider(
                                                                                  &AgentDaemonScanner::identity);
    waitThenForceKill(m_exitingChildren.prune(), kQuitGraceSeconds, identityOf, [](qint32 pid) {
        systemLog(QStringLiteral("[AgentManager] Force killing agent (PID ") + QString::number(pid)
                  + QStringLiteral(") at quit"));
    });
}

// Runs on the lifecycle queue, so a start already running there finishes first and its child is
// included. The children passed in are added to those this manager is still stopping.
void AgentProcessManager::stopForAccountWipe(std::vector<std::shared_ptr<ChildProcess>> children, double limitSeconds,
                                             std::function<void(bool)> completion)
{
    std::function<void()> work = [weak = std::weak_ptr<Life>(m_life), children = std::move(children), limitSeconds,
                                  completion = std::move(completion)] {
        std::vector<std::shared_ptr<ChildProcess>> all;
        // stop() moves a running child into m_exitingChildren, so prune() has to come second to
        // include it. Only this part holds the Life lock; the wait of up to limitSeconds happens
        // after it is released, and exit handlers are not held up.
        Life::with(weak, [&all](AgentProcessManager& self) {
            if (self.process())
                self.stop();
            all = self.m_exitingChildren.prune();
        });
        all.insert(all.end(), children.begin(), children.end());
        stopChildren(std::move(all), limitSeconds, nullptr, completion, logForceKillBeforeAccountWipe);
    };
    runOnLifecycleQueue(std::move(work));
}

// MARK: - Restart policy

void AgentProcessManager::handleAbnormalExit(std::optional<int> exitCode, bool signaled, const QVariantMap& crash)
{
    if (!isManaged())
        return;

    AgentRestartDecision decision;
    {
        // The streak and the last start are read in one locked step, because exits arrive on
        // waiter threads while launches happen on the queue. A reset streak rearms the notifier,
        // so a new run of failures is announced again.
        std::lock_guard lock(m_stateLock);
        decision = decideAgentRestart(m_streak, m_lastStartTime, m_deps.clock->now());
        if (decision.streakReset)
            m_troubleNotifier.rearm();
    }

    const QString maxRestarts = QString::number(AgentRestartStreak::kMaxRestarts);
    if (decision.quick) {
        systemLog(QStringLiteral("[AgentManager] Restarting agent (attempt ") + QString::number(decision.count) + u'/'
                  + maxRestarts + u')');
        // Uses currentEpoch() and not requestStart(), which would turn the intent back on. If the
        // crash moves the epoch from 1 to 2 and the user then stops the agent, it becomes 3 with
        // the intent off, and the restart waiting with 2 is dropped.
        m_gate.invalidate();
        stop();
        scheduleStart(m_gate.currentEpoch(), {}, 2.0);
        return;
    }

    // The delay is printed with a fraction, so 30 appears as "30.0s".
    systemLog(QStringLiteral("[AgentManager] Max restarts (") + maxRestarts
              + QStringLiteral(") exceeded — retrying in ") + shortestDecimal(decision.delay) + u's');
    publishState(LocalAgentState::crashed(QStringLiteral("restart_backoff")));
    notifyTroubleOnce();
    // A launch that failed has no exit code and is reported as -1.
    const QVariantMap properties = m_deps.reportAgentExit
                                       ? m_deps.reportAgentExit(exitCode.value_or(-1), signaled, decision.count, crash)
                                       : crash;
    if (m_deps.analyticsConfigured && m_deps.analyticsConfigured() && m_deps.captureAnalytics)
        m_deps.captureAnalytics(QStringLiteral("agent_crashed"), properties);
    // The restart count returns to zero only when the delayed start is still current, just before
    // it is queued, so the next failure is counted from the beginning. The epoch is not moved
    // here: a watchdog start in the meantime is also valid, and this one then finds the child
    // running.
    scheduleStart(
        m_gate.currentEpoch(),
        [weak = std::weak_ptr<Life>(m_life)] {
            if (auto life = weak.lock(); life && life->self) {
                std::lock_guard lock(life->self->m_stateLock);
                life->self->m_streak.restartCount = 0;
            }
        },
        decision.delay);
}

// Says once per run of failures that the agent is in trouble; handleAbnormalExit rearms it. The
// log line is written in any case, while the notification also needs a bundle identifier and a
// notification center.
void AgentProcessManager::notifyTroubleOnce()
{
    if (!m_troubleNotifier.claim())
        return;
    // The folder the logs really go to, written from the home folder as people read it.
    const QString logFolder = Paths::homeRelative(m_deps.logDirectory);
    systemLog(
        QStringLiteral(
            "[AgentManager] Agent failing repeatedly; retrying with backoff. See %1/agent.log and agent.crash.log")
            .arg(logFolder));
    if (!m_deps.hasBundleIdentifier || !m_deps.notifications)
        return;
    const auto center = m_deps.notifications();
    if (!center)
        return;
    UserNotificationRequest request;
    request.identifier = QStringLiteral("agent-trouble");
    request.content.title = QStringLiteral("Nembry agent is having trouble");
    request.content.body =
        QStringLiteral(
            "It keeps restarting and will keep retrying automatically. If it persists, check agent.log and agent.crash.log in %1.")
            .arg(logFolder);
    request.content.defaultSound = true;
    center->add(request);
}

// Queued so that it does not run alongside a start on the serial queue. It is skipped while the
// systemd unit is loaded, because that daemon is not a child of this app and could be taken for a
// leftover.
void AgentProcessManager::endLeftoverProcesses()
{
    if (m_deps.isQASidecar || !m_deps.endLeftoverProcesses)
        return;
    runOnLifecycleQueue([weak = std::weak_ptr<Life>(m_life)] {
        Life::with(weak, [](AgentProcessManager& self) {
            if (!self.isLaunchdAgentLoaded())
                self.m_deps.endLeftoverProcesses();
        });
    });
}

// MARK: - Watchdog

void AgentProcessManager::startWatchdog()
{
    if (m_deps.isQASidecar) {
        systemLog(QStringLiteral("[QA sidecar] skipped startWatchdog()"));
        return;
    }
    // The timer is tested and set on the GUI thread only, so repeated calls leave a single
    // watchdog running.
    runOnGuiThread([this] {
        if (m_watchdogTimer.isActive())
            return;
        m_watchdogTimer = m_deps.scheduler->every(orvane::seconds(kWatchdogIntervalSeconds), this,
                                                  [this] { checkWatchdog(); });
    });
}

// One watchdog step. Without a signed-in user it only publishes that state. A running child with a
// stale heartbeat is stopped and restarted after a second; a missing child goes through start(),
// which also turns the intent on.
void AgentProcessManager::checkWatchdog()
{
    if (m_deps.isQASidecar) {
        systemLog(QStringLiteral("[QA sidecar] skipped checkWatchdog()"));
        return;
    }
    runOnGuiThread([this] {
        if (!isAuthenticated()) {
            publishState(LocalAgentState::notAuthenticated());
            return;
        }
        if (const auto child = process(); child && child->isRunning()) {
            if (isHeartbeatStale()) {
                systemLog(QStringLiteral("[AgentManager] Watchdog: heartbeat stale, restarting agent"));
                publishState(LocalAgentState::stale());
                // The epoch moves before stop() so that older pending starts are void, and the
                // restart is then scheduled under the new epoch. The intent is left as it is, so a
                // requested stop still wins.
                m_gate.invalidate();
                stop();
                scheduleStart(m_gate.currentEpoch(), {}, 1.0);
            } else {
                publishState(LocalAgentState::running());
            }
            return;
        }
        systemLog(QStringLiteral("[AgentManager] Watchdog: agent process missing, starting"));
        start();
    });
}

bool AgentProcessManager::isHeartbeatStale()
{
    const QString path = configDirectory() + u'/' + QLatin1String(AgentDaemonScanner::kHeartbeatFileName);
    std::optional<qint64> modified;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        // Seconds and nanoseconds are joined into one integer: 10 s and 500 ns give
        // 10,000,000,500. Two writes within the same second therefore still give different values
        // where the file system records them.
        modified = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    } else if (errno != ENOENT) {
        return true; // a file whose attributes cannot be read
    }
    // Copied out in a block of its own, so m_stateLock is released before m_heartbeatLock is taken
    // and the two are never nested here. The start and the current time both come from the uptime
    // clock, so setting the system date does not shift their difference.
    std::optional<double> start;
    {
        std::lock_guard lock(m_stateLock);
        start = m_lastStartUptime;
    }
    const double now = toSeconds(m_deps.clock->uptime());
    std::lock_guard lock(m_heartbeatLock);
    return m_heartbeatWatch.isStale(modified, start, now);
}

// MARK: - Developer-installed systemd unit

bool AgentProcessManager::isLaunchdAgentLoaded()
{
    if (!m_deps.systemctl)
        return false;
    // Every agent start asks; without a user manager the answer is known without a child process.
    if (m_deps.serviceManagerReachable && !m_deps.serviceManagerReachable())
        return false;
    const AgentServiceUnit::CommandResult result = m_deps.systemctl(AgentServiceUnit::listArguments(serviceUnitName()));
    if (result.launchError)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(result.output);
    if (decoder.hasError())
        return false;
    return AgentServiceUnit::listingShowsLoaded(text, serviceUnitName());
}

// Called on the queue thread, so the alert is posted to the GUI thread and this returns at once.
void AgentProcessManager::handleLaunchdConflict(std::function<void()> resume)
{
    systemLog(QStringLiteral("[AgentManager] Detected systemd-managed ") + serviceUnitName()
              + QStringLiteral(" — refusing to double-spawn"));
    runOnGuiThread([this, resume = std::move(resume)] { showLaunchdConflictAlert(resume); });
}

void AgentProcessManager::showLaunchdConflictAlert(std::function<void()> resume)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = QStringLiteral("Conflicting Nembry Agent");
    alert.informativeText =
        QStringLiteral("A developer-mode systemd user unit (") + serviceUnitName()
        + QStringLiteral(") is currently running. The app expects to manage the agent itself so permissions inherit "
                         "from Nembry. Unload the systemd unit and let the app start it fresh?");
    alert.buttons = {QStringLiteral("Unload and Continue"), QStringLiteral("Quit")};
    // The answer is the index of the button: 0 unloads the unit. Everything else quits the
    // application, including -1 when no alert presenter is available.
    const int answer = m_deps.alerts ? m_deps.alerts()->runModal(alert) : -1;
    if (answer == 0) {
        if (unloadLaunchdAgent()) {
            if (resume)
                resume();
        } else {
            // A failed unload neither resumes the start nor quits; the published state remains the
            // blocked one until something else changes it.
            showUnloadFailedAlert();
        }
        return;
    }
    systemLog(QStringLiteral("[AgentManager] User declined systemd cleanup; quitting"));
    if (m_deps.terminateApplication)
        m_deps.terminateApplication();
}

void AgentProcessManager::showUnloadFailedAlert()
{
    Alert alert;
    alert.style = Alert::Style::critical;
    alert.messageText = QStringLiteral("Could Not Unload Nembry Agent");
    alert.informativeText = QStringLiteral("Linux still reports the developer-mode systemd user unit as loaded. Run "
                                           "`bash orvane/agent/launchd/uninstall.sh`, then reopen Nembry.");
    alert.buttons = {QStringLiteral("OK")};
    if (m_deps.alerts)
        m_deps.alerts()->runModal(alert);
}

// Success is judged only by the final query, not by the individual commands, whose failures are
// just logged.
bool AgentProcessManager::unloadLaunchdAgent()
{
    const QString unit = serviceUnitName();
    const QString unitFile = m_deps.serviceUnitFolder + u'/' + unit;

    runSystemctl({QStringLiteral("stop"), unit});
    // Done while the unit file is still in place, because the rename below takes away the file
    // that systemctl would look for.
    if (QFileInfo::exists(unitFile))
        runSystemctl({QStringLiteral("disable"), unit});
    // A unit that ended in failure stays loaded until its failure is cleared.
    runSystemctl({QStringLiteral("reset-failed"), unit});

    // The file is kept as a backup instead of being deleted. The time in seconds sets backups
    // apart: at 1,700,000,000 the name ends in ".1700000000.bak". The target lies below the unit
    // folder, which normally keeps rename() within one file system, as it requires.
    if (QFileInfo::exists(unitFile)) {
        const QString folder = m_deps.serviceUnitFolder + u'/' + QLatin1String(kDisabledFolderName);
        const QString target = folder + u'/' + unit + u'.' + QString::number(m_deps.clock->now().toSecsSinceEpoch())
                               + QStringLiteral(".bak");
        if (!QDir().mkpath(folder)) {
            systemLog(QStringLiteral("[AgentManager] Failed to move systemd unit file: cannot create ") + folder);
        } else if (::rename(QFile::encodeName(unitFile).constData(), QFile::encodeName(target).constData()) != 0) {
            systemLog(QStringLiteral("[AgentManager] Failed to move systemd unit file: ")
                      + QString::fromLocal8Bit(std::strerror(errno)));
        } else {
            systemLog(QStringLiteral("[AgentManager] Moved systemd unit file to ") + target);
        }
    }
    // systemd forgets the moved unit only when it reloads its unit files.
    runSystemctl({QStringLiteral("daemon-reload")});

    // Leaves systemd half a second to settle before the unit is queried again.
    if (m_deps.pause)
        m_deps.pause(0.5);

    if (isLaunchdAgentLoaded()) {
        systemLog(QStringLiteral("[AgentManager] ") + unit + QStringLiteral(" still loaded after unload attempt"));
        return false;
    }
    return true;
}

// Returns the exit status, or -1 when the command could not be run at all. launchError is tested
// first because the status describes only a command that did run.
int AgentProcessManager::runSystemctl(const QStringList& arguments)
{
    const QString shown = QStringLiteral("systemctl --user ") + arguments.join(u' ');
    if (!m_deps.systemctl) {
        systemLog(QStringLiteral("[AgentManager] ") + shown + QStringLiteral(" failed: not available"));
        return -1;
    }
    const AgentServiceUnit::CommandResult result = m_deps.systemctl(arguments);
    if (result.launchError) {
        systemLog(QStringLiteral("[AgentManager] ") + shown + QStringLiteral(" failed: ") + *result.launchError);
        return -1;
    }
    systemLog(QStringLiteral("[AgentManager] ") + shown + QStringLiteral(" exited ") + QString::number(result.status));
    return result.status;
}

} // namespace orvane
