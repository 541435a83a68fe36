/*
 * Supplies the manager's surroundings for the tests: recorders, scripted answers and a hand-driven
 * queue in place of much of the real system. Work the manager posts goes into a locked queue and
 * runs only inside drain(), on the test's own thread, which makes the order of events repeatable.
 * Tests adjust the fields first, then build the manager, then alternate calls with drain() or
 * advance(). Children may be real processes, so TearDown stops them before the next test.
 */
#include "AgentManagerFixture.h"

#include "BuildPaths.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>

namespace orvane::testing {

void AgentManagerFixture::SetUp()
{
    ASSERT_TRUE(home.isValid());
    candidates = {bundledAgent()};
    baseEnvironment = QProcessEnvironment::systemEnvironment();
    identityOf = &AgentDaemonScanner::identity;
    // No developer unit unless a test says so.
    systemctlAnswer = [](const QStringList&) { return AgentServiceUnit::CommandResult{0, {}, {}}; };
}

void AgentManagerFixture::TearDown()
{
    if (m_manager) {
        m_manager->requestStop();
        drain();
        // The children this test launched are gone before the next test starts.
        for (const auto& child : m_manager->exitingChildren().prune()) {
            if (!child->waitForExit(std::chrono::seconds(3)))
                child->sendSignal(SIGKILL);
            child->waitForExit(std::chrono::seconds(3));
        }
        // Destroyed here, while the fields its callbacks refer to still exist.
        m_manager.reset();
    }
}

// Starts from the live set, so whatever is not replaced below stays real. Callbacks read their
// field when called and follow later changes, but plain values such as qaSidecar and appVersion
// are copied now and must be set before the manager is built.
AgentProcessManager::Dependencies AgentManagerFixture::dependencies()
{
    auto d = AgentProcessManager::Dependencies::live();
    d.localAgentState = [this] { return current; };
    d.setLocalAgentState = [this](const LocalAgentState& state) {
        published.append(state);
        current = state;
    };
    d.isAuthenticated = [this] { return signedIn; };
    d.scheduler = scheduler;
    d.clock = clock;
    d.lifecycleQueue = [this](std::function<void()> work) {
        // Work may be posted from another thread than the one that drains.
        std::lock_guard lock(m_queueLock);
        m_queue.push_back(std::move(work));
    };
    d.isQASidecar = qaSidecar;
    d.appShortVersion = appVersion;
    d.hasBundleIdentifier = true;
    d.processEnvironment = [this] { return baseEnvironment; };
    d.agentExecutableCandidates = [this] { return candidates; };
    d.preLaunchSweep = [this] {
        // Counted before the hook runs, so a hook already sees its own sweep in the total.
        ++sweeps;
        if (onSweep)
            onSweep();
    };
    d.endLeftoverProcesses = [this] { ++leftoverSweeps; };
    // Forwarded through a lambda so that a test can replace identityOf after the manager exists.
    d.identityOf = [this](qint32 pid) { return identityOf(pid); };
    d.reportAgentCrash = [this](qint32 pid, const QString& file, const QDateTime&) {
        std::lock_guard lock(m_recordLock);
        crashReports.append({pid, file});
        QFile::remove(file);
        return QVariantMap{{QStringLiteral("exc_type"), QStringLiteral("RuntimeError")}};
    };
    // Taken before the field is replaced, so the recorder can still pass each exit on to the real
    // handler.
    auto liveExit = d.reportAgentExit;
    d.reportAgentExit = [this, liveExit](int exitCode, bool signaled, qint64 count, const QVariantMap& crash) {
        exitReports.append({exitCode, signaled, count, crash});
        return liveExit(exitCode, signaled, count, crash);
    };
    d.analyticsConfigured = [this] { return analyticsConfigured; };
    d.captureAnalytics = [this](const QString& event, const QVariantMap& properties) {
        events.append({event, properties});
    };
    d.notifications = [this] { return std::static_pointer_cast<UserNotificationCenter>(notifications); };
    d.alerts = [this] { return std::static_pointer_cast<AlertPresenter>(alerts); };
    d.systemctl = [this](const QStringList& arguments) {
        systemctlRuns.append(arguments);
        return systemctlAnswer(arguments);
    };
    // The fake systemctl answers whether or not this machine runs a user manager.
    d.serviceManagerReachable = nullptr;
    d.pause = [this](double seconds) { pauses.append(seconds); };
    d.terminateApplication = [this] { ++terminations; };
    return d;
}

AgentProcessManager& AgentManagerFixture::makeManager()
{
    m_manager = std::make_unique<AgentProcessManager>(dependencies());
    return *m_manager;
}

void AgentManagerFixture::drain()
{
    // Ends after three passes in a row without queued work; any work resets the count, since it
    // may post more. It does not wait for time to pass, and work that keeps reposting itself would
    // never let it end.
    for (int idle = 0; idle < 3;) {
        QCoreApplication::processEvents();
        std::function<void()> work;
        {
            // Released before the work runs, because that work may post again and would need the
            // same lock.
            std::lock_guard lock(m_queueLock);
            if (!m_queue.empty()) {
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (work) {
            work();
            idle = 0;
        } else {
            ++idle;
        }
    }
}

void AgentManagerFixture::advance(std::chrono::milliseconds by)
{
    // Pending work runs first so that timers it sets exist before the time moves; the second drain
    // runs what those timers posted.
    drain();
    scheduler->advance(by);
    drain();
}

QString AgentManagerFixture::bundledAgent()
{
    return buildBundleDir() + QStringLiteral("/Contents/Resources/agent/orvane-agent");
}

void AgentManagerFixture::useScenario(const QByteArray& json)
{
    const QString path = home.filePath(QStringLiteral("scenario.json"));
    QFile file(path);
    // A failure here leaves only this function, not the calling test, and the variable below is
    // then not set.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
    file.close();
    baseEnvironment.insert(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"), path);
}

QString AgentManagerFixture::crashLogPath() const
{
    return home.filePath(QStringLiteral(".local/state/Orvane/logs/agent.crash.log"));
}

} // namespace orvane::testing
