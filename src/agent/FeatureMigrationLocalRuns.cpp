/*
 * Runs a leased feature in a child process of the bundled agent and brings its outcome back to the
 * manager. A launch registers the child; its exit drains the output, parses the tail and hops to
 * the application's thread, where the child is unregistered and the result reported. Each run
 * carries the session generation it started under, so one that outlives a stop or sign-out calls
 * only its completion. Both stop functions raise that generation first, then empty the process
 * list and terminate the children taken from it.
 */
#include "agent/FeatureMigrationManager.h"

#include "agent/AgentDaemonScanner.h"
#include "agent/ChildOutputCapture.h"
#include "agent/LocalFeatureRun.h"
#include "agent/StopAgentProcesses.h"
#include "foundation/queue/HandOff.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

namespace orvane {

Q_DECLARE_LOGGING_CATEGORY(lcFeatureMigration)

namespace {

constexpr double kExitDrainSeconds = 10.0;
constexpr double kLaunchFailureDrainSeconds = 1.0;

} // namespace

void FeatureMigrationManager::launchLocalFeature(const PendingFeature& feature, const QString& leaseID,
                                                 qint64 generation, Completion completion)
{
    const QStringList candidates = m_deps.agentExecutableCandidates ? m_deps.agentExecutableCandidates()
                                                                    : QStringList();
    const std::optional<QString> executable = AgentDaemonScanner::firstExecutable(candidates);
    if (!executable) {
        reportFeatureResult(feature, QStringLiteral("failed"), leaseID, {}, QStringLiteral("bundled_agent_not_found"),
                            std::move(completion));
        return;
    }

    const QString& key = feature.feature_key;
    auto child = ChildProcess::create(*executable,
                                      {QStringLiteral("run-feature"), key, QStringLiteral("--contract=2")});
    child->setWorkingDirectory(QFileInfo(*executable).absolutePath());
    QProcessEnvironment environment = m_deps.processEnvironment ? m_deps.processEnvironment()
                                                                : QProcessEnvironment::systemEnvironment();
    // The app version is inserted after the base environment and this overlay, so it replaces a
    // value of the same name from either.
    overlayEnvironment(environment, m_deps.agentEnvironment);
    environment.insert(QStringLiteral("ORVANE_APP_VERSION"),
                       m_deps.appShortVersion.value_or(QStringLiteral("unknown")));
    child->setEnvironment(environment);

    ChildLineCapture::LineHandler onLine;
    const bool isLinkWallet = key == kLinkWalletConnectFeature;
    if (isLinkWallet && m_deps.linkWalletOutputLine) {
        onLine = [self = QPointer<FeatureMigrationManager>(this), generation,
                  handler = m_deps.linkWalletOutputLine](const QString& line) { handler(self, line, generation); };
    }
    auto capture = std::make_shared<ChildOutputCapture>(m_deps.logDirectory, key, *child, std::move(onLine));

    // The handler holds copies of what it needs, since this function returns before the child's
    // exit is handled; the shared capture lives on in it until the output is drained.
    child->setExitHandler([self = QPointer<FeatureMigrationManager>(this), capture, feature, leaseID, generation,
                           completion](ChildProcess& exited) {
        handleRunExit(self, exited, *capture, feature, leaseID, generation, completion);
    });

    if (auto started = child->start(); !started) {
        // Without its exit handler the child cannot end this run a second time: the report below
        // is then the only user of the completion.
        child->clearExitHandler();
        capture->finish(kLaunchFailureDrainSeconds);
        reportFeatureResult(feature, QStringLiteral("failed"), leaseID, {},
                            QStringLiteral("launch_failed: ") + started.error().description(), std::move(completion));
        return;
    }
    // Registered only once started. Even an immediate exit is queued to the application's event
    // loop, so on that thread runExited finds the child already in the list.
    featureProcesses.push_back(child);
    if (isLinkWallet)
        linkWalletProcess = child;
}

void FeatureMigrationManager::handleRunExit(QPointer<FeatureMigrationManager> manager, ChildProcess& child,
                                            ChildOutputCapture& capture, const PendingFeature& feature,
                                            const QString& leaseID, qint64 generation, Completion completion)
{
    const QByteArray tail = capture.finish(kExitDrainSeconds);
    const LocalFeatureOutcome outcome = localFeatureOutcome(child.terminationStatus(), parseLocalFeatureResult(tail));
    // The application object is the target rather than the manager, because Qt drops a queued call
    // whose target has been destroyed, and the completion would be lost with it. The shared
    // pointer keeps the child alive until then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        handedOff([manager, process = child.shared_from_this(), feature, leaseID, generation, outcome, completion] {
            // A run whose manager is gone still ends in its completion.
            if (!manager) {
                completion();
                return;
            }
            manager->runExited(process, feature, leaseID, generation, outcome.status, outcome.summary, outcome.error,
                               completion);
        }),
        Qt::QueuedConnection);
}

void FeatureMigrationManager::runExited(const std::shared_ptr<ChildProcess>& child, const PendingFeature& feature,
                                        const QString& leaseID, qint64 generation, const QString& status,
                                        const QMap<QString, QString>& summary, const std::optional<QString>& error,
                                        Completion completion)
{
    // After a stop the list is already empty and the erase finds nothing. A wallet pointer that
    // was cleared, or that names a newer child, does not match either, so linkWalletChildEnded is
    // not sent twice for one child.
    std::erase(featureProcesses, child);
    const bool linkWalletEnded = linkWalletProcess == child;
    if (linkWalletEnded) {
        linkWalletProcess.reset();
        linkWalletPrompt.reset();
        emit linkWalletChildEnded();
    }
    // A stop, a sign-out or an account change in between: the new state hears nothing of this run, which still
    // ends, once.
    if (generation != sessionGeneration) {
        completion();
        return;
    }
    reportFeatureResult(feature, status, leaseID, summary, error, std::move(completion));
}

// Empties the registration and returns the children still running, for the caller to terminate.
// The signal goes out after the pointers are cleared.
std::vector<std::shared_ptr<ChildProcess>> FeatureMigrationManager::unregisterRunningChildren()
{
    std::vector<std::shared_ptr<ChildProcess>> running;
    for (const auto& child : featureProcesses) {
        if (child->isRunning())
            running.push_back(child);
    }
    featureProcesses.clear();
    const bool linkWalletEnded = linkWalletProcess != nullptr;
    linkWalletProcess.reset();
    linkSpendProcess.reset();
    if (linkWalletEnded)
        emit linkWalletChildEnded();
    m_deps.client.setFeatureMigrationStatus(std::nullopt);
    return running;
}

// Asks the running children to end and returns them without waiting. The reset comes first so that
// their exits arrive under an old generation and report no result.
std::vector<std::shared_ptr<ChildProcess>> FeatureMigrationManager::terminateFeatureProcesses()
{
    resetRunState();
    const auto running = unregisterRunningChildren();
    for (const auto& child : running) {
        qCInfo(lcFeatureMigration).noquote()
            << QStringLiteral("Terminating run-feature child pid=%1").arg(child->pid());
        child->terminate();
    }
    return running;
}

void FeatureMigrationManager::stopChildrenForSignOut(Completion completion)
{
    resetRunState();
    auto running = unregisterRunningChildren();
    for (const auto& child : running)
        child->terminate();
    // Here the completion waits for stopChildren. Its bool answer is ignored, so the sign-out goes
    // on with either value, and an empty completion is allowed.
    stopChildren(std::move(running), m_deps.stopWaitSeconds, this, [completion = std::move(completion)](bool) {
        if (completion)
            completion();
    });
}

} // namespace orvane
