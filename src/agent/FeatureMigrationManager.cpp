/*
 * Works through the features the server lists as pending, one at a time, and polls the graph
 * set-up alongside. A periodic check fetches the list and filters it into a pass; processFeature
 * then sends a feature to the cloud, passes over it, or blocks, fails or leases and runs it
 * locally, and the completion posts the step for the next index. Feature replies reach the
 * manager's state through queued calls. isRunning admits one pass at a time, and
 * sessionGeneration, raised by resetRunState, makes steps from an earlier session stop.
 */
#include "agent/FeatureMigrationManager.h"

#include "account/LinkCardCleanup.h"
#include "agent/AgentDaemonScanner.h"
#include "canvas/world/CanvasWorldModel.h"
#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "engine/LinkWalletStatus.h"
#include "engine/PendingFeature.h"
#include "engine/SourceSettings.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/log/Log.h"
#include "foundation/queue/HandOff.h"
#include "graph/GraphViewModel.h"
#include "platform/ChildProcess.h"
#include "platform/core/Bundle.h"
#include "platform/core/KeychainQueue.h"
#include "platform/core/Paths.h"
#include "platform/gui/PermissionsManager.h"
#include "sources/SourceSettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>

namespace orvane {

Q_LOGGING_CATEGORY(lcFeatureMigration, "com.orvane.FeatureMigration")

namespace {

// Parses on the child's output thread; the prompt itself is shown on the GUI thread.
std::function<void(QPointer<FeatureMigrationManager>, const QString&, qint64)> linkWalletLineHandler(
    const QString& host)
{
    if (host.isEmpty())
        qCWarning(lcFeatureMigration).noquote()
            << "No Link wallet host configured (OVLinkWalletHost); Link verification prompts are ignored.";
    return [host](QPointer<FeatureMigrationManager> manager, const QString& line, qint64 generation) {
        // Lines that yield no prompt for this host are dropped here on the output thread, so
        // ordinary output causes no GUI work.
        auto prompt = LinkVerificationPrompt::fromEventLine(line, host);
        if (!prompt || !manager)
            return;
        QMetaObject::invokeMethod(manager.data(), handedOff([manager, prompt = *prompt, generation] {
                                      if (manager)
                                          manager->showLinkWalletPrompt(prompt, generation);
                                  }),
                                  Qt::QueuedConnection);
    };
}

const QString kFullDiskAccessMissing = QStringLiteral("full_disk_access_missing");
const QString kSourceNotInstalled = QStringLiteral("source_not_installed");

// The default set of features run on this machine. A key that needs local access and is in neither
// this set nor the native one is reported as failed with unknown_local_feature. A key added here
// also falls under localBlockedReason, whose built-in rules ask for Full Disk Access for every key
// but the Link connection.
QSet<QString> localKeys()
{
    return {
        QStringLiteral("imessage_sealed_backfill_v1"),    QStringLiteral("imessage_sealed_backfill_v2"),
        QStringLiteral("imessage_content_repair_v1"),     QStringLiteral("whatsapp_sealed_backfill_v1"),
        QStringLiteral("whatsapp_sealed_backfill_v2"),    QStringLiteral("contacts_name_backfill_v1"),
        QStringLiteral("contacts_name_backfill_v2"),      QStringLiteral("contacts_sync_v1"),
        QStringLiteral("ios_calls_backfill_v1"),          QStringLiteral("ios_calls_service_relabel_v1"),
        QStringLiteral("ios_calls_backfill_v2"),          QStringLiteral("whatsapp_calls_backfill_v1"),
        QStringLiteral("commerce_intent_backfill_v1"),    QStringLiteral("commerce_opinion_backfill_v1"),
        QStringLiteral("commerce_facts_backfill_v1"),     QStringLiteral("commerce_facts_backfill_v2"),
        QStringLiteral("commerce_facts_backfill_v3"),     QStringLiteral("commerce_mentality_backfill_v1"),
        QStringLiteral("commerce_mentality_backfill_v2"), QStringLiteral("commerce_link_wallet_connect_v1"),
    };
}

} // namespace

const QString FeatureMigrationManager::kLinkWalletConnectFeature = QStringLiteral("commerce_link_wallet_connect_v1");
// The user ID is appended, so user u1 gets the key linkWalletPendingDeviceID:u1 and accounts on
// one machine keep separate entries.
const QString FeatureMigrationManager::kPendingDeviceIDPrefix = QStringLiteral("linkWalletPendingDeviceID:");
const QString FeatureMigrationManager::kLinkFailureMessage = QStringLiteral(
    "Couldn't connect Link. If Disconnect is shown, select it before trying Connect again.");
const QString FeatureMigrationManager::kWhatsAppChatDatabase = QStringLiteral(
    "Library/Group Containers/group.net.whatsapp.WhatsApp.shared/ChatStorage.sqlite");
const QString FeatureMigrationManager::kWhatsAppCallDatabase = QStringLiteral(
    "Library/Group Containers/group.net.whatsapp.WhatsApp.shared/CallHistory.sqlite");
const QString FeatureMigrationManager::kCallHistoryDatabase = QStringLiteral(
    "Library/Application Support/CallHistoryDB/CallHistory.storedata");

// Wraps the engine in functions that hold it weakly, so the client may outlive it. Once the engine
// is gone a request returns without calling done, and a question gives a neutral answer, such as
// not signed in.
FeatureMigrationManager::Client FeatureMigrationManager::Client::of(EngineClient& engine)
{
    QPointer<EngineClient> client(&engine);
    Client c;
    c.isAuthenticated = [client] { return client && client->isAuthenticated(); };
    c.setFeatureMigrationStatus = [client](const std::optional<QString>& status) {
        if (client)
            client->setFeatureMigrationStatus(status);
    };
    c.fetchPendingFeatures = [client](std::function<void(QList<PendingFeature>)> done) {
        if (client)
            client->fetchPendingFeatures(std::move(done));
    };
    c.applyFeature = [client](const QString& key, std::function<void(std::optional<ApplyFeatureResponse>)> done) {
        if (client)
            client->applyFeature(key, std::move(done));
    };
    c.markFeatureComplete = [client](const QString& key, bool success, const std::optional<QString>& status,
                                     const std::optional<QString>& leaseID, const QMap<QString, QString>& summary,
                                     const std::optional<QString>& error, std::function<void(bool)> done) {
        if (client)
            client->markFeatureComplete(key, success, status, leaseID, summary, error, std::move(done));
    };
    c.signedInUserID = [client]() -> std::optional<QString> { return client ? client->sessionUserID() : std::nullopt; };
    c.defaults = [client] { return client ? client->defaults() : Defaults::standard(); };
    c.fetchLinkWalletStatus = [client](const QString& deviceID,
                                       std::function<void(std::optional<LinkWalletStatus>)> done) {
        if (!client)
            return;
        client->fetchLinkWalletStatus(deviceID, [done = std::move(done)](RequestOutcome<LinkWalletStatus> outcome) {
            done(outcome ? std::optional<LinkWalletStatus>(*outcome) : std::nullopt);
        });
    };
    return c;
}

FeatureMigrationManager::Dependencies FeatureMigrationManager::Dependencies::live()
{
    Dependencies d;
    d.client = Client::of(EngineClient::shared());
    d.scheduler = Scheduler::live();
    d.clock = Clock::live();
    d.canvas = &CanvasWorldModel::shared();
    d.graph = &GraphViewModel::shared();
    d.sources = &SourceSettingsStore::shared();
    d.isQASidecar = orvane::isQASidecar();
    d.probeFullDiskAccess = &PermissionsManager::probeFullDiskAccess;
    d.fileExists = [](const QString& path) { return QFileInfo::exists(path); };
    d.homeFolder = Paths::homeDirectory();
    d.agentExecutableCandidates = [] { return AgentDaemonScanner::agentExecutableCandidates(); };
    d.processEnvironment = [] { return QProcessEnvironment::systemEnvironment(); };
    d.agentEnvironment = orvane::agentEnvironment(AppConfiguration::shared().product());
    d.appShortVersion = Bundle::main().shortVersionString();
    d.logDirectory = Paths::logsDirectory();
    d.linkWalletHost = orvane::linkWalletHost();
    // The local data folder follows the agent home folder's rule.
    d.agentHomeDirectory = orvane::agentHomeDirectory();
    // The home folder is copied into the function here, so agentHomeDirectory must be set before
    // this point; a later change of the field does not reach this check.
    d.linkCardCleanupSettled = [home = d.agentHomeDirectory](const QString& userID) {
        return orvane::linkCardCleanupSettled(userID, *Defaults::standard(), home);
    };
    d.cleanUpLinkCards = [](const QString& userID, const QString& home) {
        // The work is posted to the keychain queue and may run after the caller has returned,
        // which is why both strings are copied into it.
        KeychainQueue::shared().post(QString::fromLatin1(KeychainPurpose::tidyUp),
                                     [userID, home] { orvane::cleanUpLinkCards(userID, home, *Defaults::standard()); });
    };
    d.disconnectLinkWallet = [](const std::optional<QString>& userID, EngineClient* engine,
                                const std::optional<QString>& cardCleanupUserID, DisconnectCompletion completion) {
        SettingsAccountActions::disconnectLinkWallet(userID, engine ? *engine : EngineClient::shared(),
                                                     cardCleanupUserID, std::move(completion));
    };
    d.revokeLinkWallet = [](const std::optional<QString>& userID, EngineClient* engine,
                            DisconnectCompletion completion) {
        SettingsAccountActions::revokeLinkWallet(userID, std::move(completion),
                                                 engine ? *engine : EngineClient::shared());
    };
    return d;
}

// The key sets read the dependencies before m_deps moves them away. C++ initialises members in the
// order of their declaration, so both sets must stay declared before m_deps, or they would read a
// moved-from object.
FeatureMigrationManager::FeatureMigrationManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , localFeatureKeys(dependencies.localFeatureKeys.value_or(localKeys()))
    , nativeFeatureKeys(dependencies.nativeFeatureKeys.value_or(QSet<QString>{EngineClient::kDeviceKeyFeature}))
    , m_deps(std::move(dependencies))
{
    if (!m_deps.linkWalletOutputLine)
        m_deps.linkWalletOutputLine = linkWalletLineHandler(m_deps.linkWalletHost);
}

FeatureMigrationManager::~FeatureMigrationManager() = default;

// Built with the live dependencies on the first call and never deleted, so its destructor does not
// run at exit, when other static objects may already be gone.
FeatureMigrationManager& FeatureMigrationManager::shared()
{
    static FeatureMigrationManager* instance = new FeatureMigrationManager(Dependencies::live());
    return *instance;
}

// Queues a step on the manager's own event loop. The step never runs inside the caller's stack,
// even on the same thread, so a caller there finishes its own work first.
void FeatureMigrationManager::post(std::function<void(FeatureMigrationManager&)> step)
{
    QPointer<FeatureMigrationManager> self(this);
    QMetaObject::invokeMethod(this, handedOff([self, step = std::move(step)] {
                                  if (self)
                                      step(*self);
                              }),
                              Qt::QueuedConnection);
}

void FeatureMigrationManager::startPeriodicChecks()
{
    if (m_deps.isQASidecar) {
        systemLog(QStringLiteral("[QA sidecar] skipped startPeriodicChecks()"));
        return;
    }
    if (timer.isActive())
        return;
    timer = m_deps.scheduler->every(kCheckInterval, this,
                                    [this] { post([](FeatureMigrationManager& self) { self.checkAndApply(); }); });
    setupTimer = m_deps.scheduler->every(kSetupPollInterval, this, [this] {
        post([](FeatureMigrationManager& self) {
            self.pollGraphSetup(*self.m_deps.canvas, *self.m_deps.graph, self.m_deps.clock->now());
        });
    });
    pollGraphSetup(*m_deps.canvas, *m_deps.graph, m_deps.clock->now());
}

void FeatureMigrationManager::pollGraphSetup(CanvasWorldModel& canvas, GraphViewModel& graph, const QDateTime& now)
{
    if (accountTeardownInProgress)
        return;
    if (!canvas.currentAccount())
        return;
    const auto successful = graph.successfulRelationshipsRequest();
    const auto setup = canvas.graphSetup();
    const auto readyAfter = canvas.readyAfterGraphRequest();
    // The relationships must be strictly newer than the ready mark: with a mark of 4, a successful
    // request 4 is too old and 5 counts.
    if (setup && setup->ringsReady() && successful && readyAfter && *readyAfter < *successful)
        canvas.setScoredRingsLoaded(true);
    canvas.refreshGraphSetup(false, now);
    if (!canvas.awaitingScoredRings())
        return;
    if (canvas.setupReadFailed())
        return;
    // Re-read the relationships at most every 15 seconds while the rings wait for their scores.
    if (const auto last = graph.lastRefreshRequestedAt();
        last && last->msecsTo(now) < kRelationshipsRefreshSeconds * 1000)
        return;
    // Reached when there was no earlier refresh or it is old enough: at 15 seconds, an age of
    // 14,999 ms returns above and 15,000 ms gets here.
    graph.refresh(now);
}

// Starts a pass unless one is under way, the account is being torn down, nobody is signed in or no
// source choice is recorded. The timer calls it again, so these cases simply return.
void FeatureMigrationManager::checkAndApply()
{
    if (m_deps.isQASidecar) {
        systemLog(QStringLiteral("[QA sidecar] skipped checkAndApply()"));
        return;
    }
    const bool authenticated = m_deps.client.isAuthenticated();
    if (accountTeardownInProgress)
        return;
    if (isRunning || !authenticated)
        return;
    if (!sourceChoiceRecorded())
        return;
    // Set before the fetch, so a tick during the request starts no second pass. It is cleared when
    // the pass is empty, done or deferred, or by resetRunState.
    isRunning = true;
    const qint64 generation = sessionGeneration;
    systemLog(QStringLiteral("[FeatureMigration] Checking for pending feature backfills"));
    QPointer<FeatureMigrationManager> self(this);
    m_deps.client.fetchPendingFeatures([self, generation](QList<PendingFeature> features) {
        if (!self)
            return;
        self->post([features = std::move(features), generation](FeatureMigrationManager& manager) {
            manager.pendingFeaturesReceived(features, generation);
        });
    });
}

// Answers from the store's present settings. Without a recorded choice it says no and starts a
// refresh whose callback calls checkAndApply again, so the pass need not wait for the timer.
// isRunning is not yet set at that point, so it does not stop the repeat.
bool FeatureMigrationManager::sourceChoiceRecorded()
{
    if (const auto settings = m_deps.sources->settings(); settings && settings->recorded)
        return true;
    QPointer<FeatureMigrationManager> self(this);
    m_deps.sources->refresh([self](const std::optional<SourceSettings>& settings) {
        if (settings && settings->recorded && self)
            self->checkAndApply();
    });
    return false;
}

// Keeps the order of the list. The Link connection is left out even when marked auto_runnable, so
// a timed pass does not start it.
QList<PendingFeature> FeatureMigrationManager::runnableFeatures(const QList<PendingFeature>& features)
{
    QList<PendingFeature> pass;
    for (const PendingFeature& feature : features) {
        if (feature.auto_runnable && feature.feature_key != kLinkWalletConnectFeature)
            pass.append(feature);
    }
    return pass;
}

void FeatureMigrationManager::pendingFeaturesReceived(const QList<PendingFeature>& features, qint64 generation)
{
    // isRunning is left alone here: resetRunState has already cleared it, and a newer pass may
    // have set it again.
    if (generation != sessionGeneration)
        return;
    const QList<PendingFeature> pass = runnableFeatures(features);
    if (pass.isEmpty()) {
        m_deps.client.setFeatureMigrationStatus(std::nullopt);
        isRunning = false;
        return;
    }
    QStringList keys;
    for (const PendingFeature& feature : pass)
        keys.append(feature.feature_key);
    systemLog(QStringLiteral("[FeatureMigration] Runnable pending: %1 (count=%2)")
                  .arg(keys.join(u','), QString::number(pass.size())));
    processFeature(pass, 0, generation);
}

// A failed set-up read counts as not holding; otherwise the other features could wait on an
// in-progress state that is no longer updated.
bool FeatureMigrationManager::setupHoldsEnrichment() const
{
    if (m_deps.canvas->setupReadFailed())
        return false;
    const auto setup = m_deps.canvas->graphSetup();
    return setup && setup->isInProgress();
}

// Makes the step that follows the feature at index. Posting it, rather than calling processFeature
// directly, keeps the stack flat: native features call next at once and would otherwise nest one
// call per feature. The pass is copied in, so it stays valid between steps.
FeatureMigrationManager::Completion FeatureMigrationManager::nextFeature(const QList<PendingFeature>& pass,
                                                                         qsizetype index, qint64 generation)
{
    QPointer<FeatureMigrationManager> self(this);
    return [self, pass, index, generation] {
        if (!self)
            return;
        self->post([pass, index, generation](FeatureMigrationManager& manager) {
            manager.processFeature(pass, index + 1, generation);
        });
    };
}

// Handles one feature and leaves the advance to its completion. An outdated generation ends the
// chain without touching isRunning or the status, which may belong to a newer pass.
void FeatureMigrationManager::processFeature(const QList<PendingFeature>& pass, qsizetype index, qint64 generation)
{
    if (generation != sessionGeneration)
        return;
    if (index >= pass.size()) {
        m_deps.client.setFeatureMigrationStatus(std::nullopt);
        isRunning = false;
        qCInfo(lcFeatureMigration).noquote() << "All pending features processed.";
        return;
    }
    const PendingFeature& feature = pass[index];

    // While the graph set-up runs, its own features go first: jump to the next one.
    if (setupHoldsEnrichment() && !feature.graph_setup) {
        // Features jumped over are not revisited in this pass. With A, S1, B, S2, where the S
        // features belong to the set-up and it holds throughout, index 0 jumps to 1 and index 2 to
        // 3; index 4 then ends the pass, and A and B wait for a later check.
        for (qsizetype j = index + 1; j < pass.size(); ++j) {
            if (pass[j].graph_setup) {
                processFeature(pass, j, generation);
                return;
            }
        }
    }
    // No set-up feature left: the rest waits until the set-up has finished.
    if (setupHoldsEnrichment() && !feature.graph_setup) {
        // Cleared so that a later check can fetch the list again; a flag left set would block each
        // new pass.
        isRunning = false;
        m_deps.client.setFeatureMigrationStatus(std::nullopt);
        qCInfo(lcFeatureMigration).noquote() << "Deferring enrichment until ring setup finishes.";
        return;
    }

    // Shows the position in the pass, not the work done: after a jump from index 0 to index 2 of
    // five, the first text is "Setting up (3 of 5)".
    m_deps.client.setFeatureMigrationStatus(
        QStringLiteral("Setting up (%1 of %2)").arg(QString::number(index + 1), QString::number(pass.size())));
    qCInfo(lcFeatureMigration).noquote() << QStringLiteral("Applying feature %1").arg(feature.feature_key);
    Completion next = nextFeature(pass, index, generation);

    if (!feature.requires_local_access) {
        QPointer<FeatureMigrationManager> self(this);
        m_deps.client.applyFeature(feature.feature_key, [self, feature,
                                                         next](std::optional<ApplyFeatureResponse> reply) {
            // The continuation runs even when the manager is gone; it stops there on its own.
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                                      handedOff([self, reply = std::move(reply), feature, next] {
                                          if (self)
                                              self->cloudApplyFinished(reply, feature, next);
                                          else
                                              next();
                                      }),
                                      Qt::QueuedConnection);
        });
        return;
    }
    // Comes before the local check, so a key in both sets is treated as native: it is passed over
    // with neither lease nor report.
    if (nativeFeatureKeys.contains(feature.feature_key)) {
        next();
        return;
    }
    if (localFeatureKeys.contains(feature.feature_key)) {
        // Asked before the lease, so a blocked feature takes none and its report carries no lease
        // ID. The reason is sent twice, as blocked_reason in the summary and as the error.
        if (const auto reason = localBlockedReason(feature)) {
            reportFeatureResult(feature, QStringLiteral("blocked"), std::nullopt,
                                {{QStringLiteral("blocked_reason"), *reason}}, *reason, next);
            return;
        }
        QPointer<FeatureMigrationManager> self(this);
        m_deps.client.applyFeature(feature.feature_key, [self, feature, generation,
                                                         next](std::optional<ApplyFeatureResponse> reply) {
            if (!self)
                return;
            self->post([reply = std::move(reply), feature, generation, next](FeatureMigrationManager& manager) {
                manager.leaseReceived(reply, feature, generation, next);
            });
        });
        return;
    }
    // The feature needs local access but its key is in neither set; the failure is reported and
    // the pass goes on.
    reportFeatureResult(feature, QStringLiteral("failed"), std::nullopt, {}, QStringLiteral("unknown_local_feature"),
                        next);
}

bool FeatureMigrationManager::fullDiskAccessGranted() const
{
    return m_deps.probeFullDiskAccess(m_deps.homeFolder);
}

bool FeatureMigrationManager::homeFileExists(const QString& relativePath) const
{
    return m_deps.fileExists(QDir(m_deps.homeFolder).filePath(relativePath));
}

// Gives the reason a feature cannot run, or nothing if it can. An injected check replaces all the
// rules here. When access and file are both missing, the order of the tests decides: the ios_calls
// features answer full_disk_access_missing, the WhatsApp ones source_not_installed.
std::optional<QString> FeatureMigrationManager::localBlockedReason(const PendingFeature& feature) const
{
    if (m_deps.localBlockedReason)
        return m_deps.localBlockedReason(feature);
    const QString& key = feature.feature_key;
    if (key == kLinkWalletConnectFeature || !localFeatureKeys.contains(key))
        return std::nullopt;
    if (key == QLatin1String("ios_calls_backfill_v1") || key == QLatin1String("ios_calls_backfill_v2")) {
        if (!fullDiskAccessGranted())
            return kFullDiskAccessMissing;
        if (!homeFileExists(kCallHistoryDatabase))
            return kSourceNotInstalled;
        return std::nullopt;
    }
    const bool whatsAppChat = key == QLatin1String("whatsapp_sealed_backfill_v1")
                              || key == QLatin1String("whatsapp_sealed_backfill_v2");
    // Chats and calls need different files, so the flag also picks the path. With the file there,
    // control falls through to the access check, which is the only condition for the remaining
    // keys.
    if (whatsAppChat || key == QLatin1String("whatsapp_calls_backfill_v1")) {
        if (!homeFileExists(whatsAppChat ? kWhatsAppChatDatabase : kWhatsAppCallDatabase))
            return kSourceNotInstalled;
    }
    if (!fullDiskAccessGranted())
        return kFullDiskAccessMissing;
    return std::nullopt;
}

// Only the log depends on the outcome: both branches go on to next(), so one failed feature does
// not stop the pass. The generation is not compared here, since processFeature does that on the
// next step.
void FeatureMigrationManager::cloudApplyFinished(const std::optional<ApplyFeatureResponse>& reply,
                                                 const PendingFeature& feature, Completion next)
{
    static const QSet<QString> applied{QStringLiteral("success"), QStringLiteral("completed"),
                                       QStringLiteral("skipped")};
    if (reply && applied.contains(reply->status)) {
        qCInfo(lcFeatureMigration).noquote() << QStringLiteral("Cloud feature %1 applied.").arg(feature.feature_key);
    } else {
        const QString error = reply && reply->error ? *reply->error : QStringLiteral("unknown");
        qCCritical(lcFeatureMigration).noquote()
            << QStringLiteral("Cloud feature %1 failed: %2").arg(feature.feature_key, error);
    }
    // The server decides about retries of a cloud feature; nothing is reported.
    next();
}

void FeatureMigrationManager::leaseReceived(const std::optional<ApplyFeatureResponse>& reply,
                                            const PendingFeature& feature, qint64 generation, Completion completion)
{
    // Leased for a state that is gone: nothing runs, and the run still ends.
    if (generation != sessionGeneration
        || (feature.feature_key == kLinkWalletConnectFeature && accountTeardownInProgress)) {
        completion();
        return;
    }
    // Both parts are required: a status of running without a lease ID counts as a failure, since
    // the run's report has to name its lease.
    if (reply && reply->status == QLatin1String("running") && reply->lease_id) {
        runLocalFeature(feature, *reply->lease_id, generation, std::move(completion));
        return;
    }
    const QString error = reply && reply->error ? *reply->error : QStringLiteral("lease_not_acquired");
    // For the Link connection this call sets a failure text at once. The start message below must
    // come after it, or it would be overwritten.
    reportFeatureResult(feature, QStringLiteral("failed"), std::nullopt, {}, error, std::move(completion));
    // No run started, so nothing of it is there to disconnect: the words say only that it did not start.
    if (feature.feature_key == kLinkWalletConnectFeature)
        linkWalletFailureMessage = kStartFailureMessage;
}

// Records the outcome of a Link connection locally, then sends the result to the server; the
// completion is handed on only after the answer has come back. Generation and user are taken now,
// to be compared with those in force when the answer arrives.
void FeatureMigrationManager::reportFeatureResult(const PendingFeature& feature, const QString& status,
                                                  const std::optional<QString>& leaseID,
                                                  const QMap<QString, QString>& summary,
                                                  const std::optional<QString>& error, Completion completion)
{
    const qint64 generation = sessionGeneration;
    const std::optional<QString> userID = m_deps.client.signedInUserID();
    std::optional<QString> deviceID;
    bool linkFlag = false;
    if (feature.feature_key == kLinkWalletConnectFeature) {
        if (status != QLatin1String("completed")) {
            linkWalletFailureMessage = error == QLatin1String("link_grant_not_kept") ? kGrantNotKeptMessage
                                                                                     : kLinkFailureMessage;
        } else {
            linkFlag = true;
            if (summary.contains(QStringLiteral("device_id")))
                deviceID = summary.value(QStringLiteral("device_id"));
            // Stored before the report goes out, so recording the device ID does not depend on the
            // answer. Without a signed-in user or a device_id in the summary nothing is stored.
            if (userID && deviceID)
                m_deps.client.defaults()->setString(kPendingDeviceIDPrefix + *userID, *deviceID);
        }
    }
    QPointer<FeatureMigrationManager> self(this);
    m_deps.client.markFeatureComplete(
        feature.feature_key, status == QLatin1String("completed"), status, leaseID, summary, error,
        [self, linkFlag, generation, userID, deviceID, completion = std::move(completion)](bool reported) {
            if (!self)
                return;
            self->post(
                [reported, linkFlag, generation, userID, deviceID, completion](FeatureMigrationManager& manager) {
                    manager.reportFinished(reported, linkFlag, generation, userID, deviceID, completion);
                });
        });
}

// Ordinary features move on whether or not the server took the report. A completed Link connection
// goes on to the device confirmation, which then receives the completion.
void FeatureMigrationManager::reportFinished(bool reported, bool linkFlag, qint64 generation,
                                             const std::optional<QString>& userID,
                                             const std::optional<QString>& deviceID, Completion completion)
{
    if (!linkFlag) {
        completion();
        return;
    }
    const auto current = m_deps.client.signedInUserID();
    // Both user and generation are compared: u1 at the report and u2 now fails the user test,
    // while a stop followed by the same user signing in again fails the generation test.
    if (generation == sessionGeneration && userID && current && *current == *userID)
        confirmLinkWalletDevice(reported, deviceID, *userID, generation, std::move(completion));
    else
        completion(); // another account or run: nothing is confirmed, and the run still ends
}

void FeatureMigrationManager::runLocalFeature(const PendingFeature& feature, const QString& leaseID, qint64 generation,
                                              Completion completion)
{
    // An injected runner receives the lease and the completion, and launchLocalFeature is then not
    // called.
    if (m_deps.runLocalFeature) {
        m_deps.runLocalFeature(*this, feature, leaseID, generation, std::move(completion));
        return;
    }
    launchLocalFeature(feature, leaseID, generation, std::move(completion));
}

// Outdates the work in flight by raising the generation, which queued steps compare with their
// own, then clears the flags so that a new pass can start. A waiting prompt callback is dropped
// without being called. Child processes are not touched here; terminateFeatureProcesses and
// stopChildrenForSignOut unregister and end them right afterwards.
void FeatureMigrationManager::resetRunState()
{
    ++sessionGeneration;
    isRunning = false;
    linkWalletRunRequested = false;
    linkWalletPrompt.reset();
    linkWalletPromptCallback = nullptr;
    linkWalletPromptInline = false;
    linkWalletFailureMessage.reset();
}

} // namespace orvane
