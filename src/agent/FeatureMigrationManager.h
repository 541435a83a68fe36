#pragma once

#include "account/SettingsAccountActions.h"
#include "agent/LinkVerificationPrompt.h"
#include "config/Configuration.h"
#include "engine/LinkWalletStatus.h"
#include "engine/PendingFeature.h"
#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class CanvasWorldModel;
class ChildOutputCapture;
class ChildProcess;
class Defaults;
class EngineClient;
class GraphViewModel;
class SourceSettingsStore;

// Works through the one-time feature backfills the cloud announces, one at a time in the server's order: cloud
// features are applied by the cloud, local ones are checked here, leased and run by the agent, native ones are
// left to their owners. While the first graph set-up runs only its own features go ahead. Also polls the set-up.
// GUI thread only; every reply comes back as a queued task that checks the run generation.
class FeatureMigrationManager : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void()>;

    // The cloud calls and the sign-in state the manager uses; `of` binds them to a client.
    struct Client {
        std::function<bool()> isAuthenticated;
        std::function<void(const std::optional<QString>&)> setFeatureMigrationStatus;
        std::function<void(std::function<void(QList<PendingFeature>)>)> fetchPendingFeatures;
        std::function<void(const QString& key, std::function<void(std::optional<ApplyFeatureResponse>)>)> applyFeature;
        std::function<void(const QString& key, bool success, const std::optional<QString>& status,
                           const std::optional<QString>& leaseID, const QMap<QString, QString>& summary,
                           const std::optional<QString>& error, std::function<void(bool)>)>
            markFeatureComplete;
        // The stored session's user id.
        std::function<std::optional<QString>()> signedInUserID;
        std::function<std::shared_ptr<Defaults>()> defaults;
        // The server's view of the Link wallet for a device id; none when the request failed.
        std::function<void(const QString& deviceID, std::function<void(std::optional<LinkWalletStatus>)>)>
            fetchLinkWalletStatus;

        static Client of(EngineClient& client);
    };

    struct Dependencies {
        Client client;
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<Clock> clock;
        CanvasWorldModel* canvas = nullptr;
        GraphViewModel* graph = nullptr;
        SourceSettingsStore* sources = nullptr;
        bool isQASidecar = false;
        // Whether this app can read what Full Disk Access protects under the given home folder.
        std::function<bool(const QString& homeFolder)> probeFullDiskAccess;
        std::function<bool(const QString& path)> fileExists;
        QString homeFolder;
        // The local run of a leased feature; it ends in one `reportFeatureResult` with `completion`, or in nothing
        // when the generation changed.
        std::function<void(FeatureMigrationManager&, const PendingFeature&, const QString& leaseID, qint64 generation,
                           Completion completion)>
            runLocalFeature;
        // After a completed Link wallet connection was reported.
        std::function<void(FeatureMigrationManager&, bool reported, const std::optional<QString>& deviceID,
                           const QString& userID, qint64 generation, Completion completion)>
            confirmLinkWalletDevice;

        // The local run's child: where the agent may be, the environment it starts from and what is
        // laid over it, the version it is told, where its logs go.
        std::function<QStringList()> agentExecutableCandidates;
        std::function<QProcessEnvironment()> processEnvironment;
        EnvironmentVariables agentEnvironment;
        std::optional<QString> appShortVersion;
        QString logDirectory;
        // How long a sign-out waits for the children before killing them.
        double stopWaitSeconds = 3.0;
        // Each output line of the Link wallet connection child, on its output thread.
        std::function<void(QPointer<FeatureMigrationManager>, const QString& line, qint64 generation)>
            linkWalletOutputLine;

        // The Link wallet's web host that verification pages must be on; empty accepts none.
        QString linkWalletHost;
        // The folder the agent keeps its Link card markers in.
        QString agentHomeDirectory;
        // True when no earlier Link card clean-up of the account is left unfinished. Touches the keyring: runs on the
        // keychain thread.
        std::function<bool(const QString& userID)> linkCardCleanupSettled;
        std::function<void(const QString& userID, const QString& home)> cleanUpLinkCards;
        using DisconnectCompletion = SettingsAccountActions::Completion;
        // A null engine is the shared one.
        std::function<void(const std::optional<QString>& userID, EngineClient* engine,
                           const std::optional<QString>& cardCleanupUserID, DisconnectCompletion)>
            disconnectLinkWallet;
        std::function<void(const std::optional<QString>& userID, EngineClient* engine, DisconnectCompletion)>
            revokeLinkWallet;
        // Each alert of a verification prompt.
        std::function<void(const LinkVerificationPrompt&)> presentLinkWalletAlert;

        // Tests: other feature kinds and local checks than the built-in ones, when set.
        std::optional<QSet<QString>> localFeatureKeys;
        std::optional<QSet<QString>> nativeFeatureKeys;
        std::function<std::optional<QString>(const PendingFeature&)> localBlockedReason;

        static Dependencies live();
    };

    static constexpr std::chrono::seconds kCheckInterval{900};
    static constexpr std::chrono::seconds kSetupPollInterval{5};
    static constexpr qint64 kRelationshipsRefreshSeconds = 15;
    static const QString kLinkWalletConnectFeature; // "commerce_link_wallet_connect_v1"
    static const QString kPendingDeviceIDPrefix;    // "linkWalletPendingDeviceID:"
    static const QString kLinkFailureMessage;
    // Relative to the home folder.
    static const QString kWhatsAppChatDatabase;
    static const QString kWhatsAppCallDatabase;
    static const QString kCallHistoryDatabase;

    explicit FeatureMigrationManager(Dependencies dependencies, QObject* parent = nullptr);
    ~FeatureMigrationManager() override;

    // Created on first use, on the GUI thread, with the live dependencies.
    static FeatureMigrationManager& shared();

    void startPeriodicChecks();
    void pollGraphSetup(CanvasWorldModel& canvas, GraphViewModel& graph, const QDateTime& now);
    void checkAndApply();
    void resetRunState();

    // The pass list: auto-runnable features in the server's order, without the Link wallet connection.
    static QList<PendingFeature> runnableFeatures(const QList<PendingFeature>& features);
    void processFeature(const QList<PendingFeature>& pass, qsizetype index, qint64 generation);
    std::optional<QString> localBlockedReason(const PendingFeature& feature) const;
    void leaseReceived(const std::optional<ApplyFeatureResponse>& reply, const PendingFeature& feature,
                       qint64 generation, Completion completion);
    void reportFeatureResult(const PendingFeature& feature, const QString& status,
                             const std::optional<QString>& leaseID, const QMap<QString, QString>& summary,
                             const std::optional<QString>& error, Completion completion);
    // Leased local features run as one agent child each; every path ends in one report, or in none
    // when the generation changed before the child exited.
    void runLocalFeature(const PendingFeature& feature, const QString& leaseID, qint64 generation,
                         Completion completion);
    // Off the GUI thread, from the child's exit handler: drains its output for up to 10 s, then
    // unregisters it and reports on the GUI thread while the manager exists.
    static void handleRunExit(QPointer<FeatureMigrationManager> manager, ChildProcess& child,
                              ChildOutputCapture& capture, const PendingFeature& feature, const QString& leaseID,
                              qint64 generation, Completion completion);
    // Asks every running child to terminate, without waiting; returns them.
    std::vector<std::shared_ptr<ChildProcess>> terminateFeatureProcesses();
    // Terminates the running children; `completion` runs on the GUI thread once they have exited or were killed.
    void stopChildrenForSignOut(Completion completion);
    void confirmLinkWalletDevice(bool reported, const std::optional<QString>& deviceID, const QString& userID,
                                 qint64 generation, Completion completion);

    // Link wallet connection runs. Both starts end in their completion exactly once unless the run
    // went stale; the reporting form hands over `linkWalletFailureMessage` as it stands then.
    using PromptHandler = std::function<void(const LinkVerificationPrompt&)>;
    void connectLinkWallet(PromptHandler prompt, bool inlinePrompt, Completion completion);
    void connectLinkWalletReportingMessage(PromptHandler prompt, bool inlinePrompt,
                                           std::function<void(std::optional<QString>)> completion);
    // After the clean-up check: asks the server for the connect feature.
    void startLinkWalletConnect(Completion completion);
    void runLinkWalletConnectFeature(const QList<PendingFeature>& features, qint64 generation, Completion completion);
    void showLinkWalletPrompt(const LinkVerificationPrompt& prompt, qint64 generation);
    void finishLinkWalletRun(Completion completion);
    void saveLinkWalletDeviceID(const QString& deviceID, const QString& userID, Completion completion);
    void checkLinkWalletDeviceStatus(const std::optional<LinkWalletStatus>& status, const QString& deviceID,
                                     const QString& userID, qint64 generation, Completion completion);
    void reportLinkGrantRevocation(bool failed, const QString& userID, qint64 generation, Completion completion);
    void runLinkWalletDisconnect(const std::optional<QString>& userID, EngineClient* engine,
                                 const std::optional<QString>& cardCleanupUserID,
                                 Dependencies::DisconnectCompletion completion);
    const QString& linkWalletHost() const { return m_deps.linkWalletHost; }

    static const QString kDeviceIDPrefix; // "linkWalletDeviceID:"
    static const QString kCleanupFailureMessage;
    static const QString kStartFailureMessage;
    // The device was approved but the agent could not store the grant (a locked keyring): nothing to disconnect.
    static const QString kGrantNotKeptMessage;
    static const QString kNoDeviceIDMessage;
    static const QString kStatusFailureMessage;
    static const QString kRevocationFailureMessage;
    static const QString kRevokedMessage;

    // Fields, in their order; the flags and the Link run state are set by their owners elsewhere too.
    bool isRunning = false;
    bool accountTeardownInProgress = false;
    qint64 sessionGeneration = 0;
    TimerHandle timer;
    TimerHandle setupTimer;
    std::vector<std::shared_ptr<ChildProcess>> featureProcesses;
    std::shared_ptr<ChildProcess> linkWalletProcess;
    std::shared_ptr<ChildProcess> linkSpendProcess;
    std::optional<LinkVerificationPrompt> linkWalletPrompt;
    std::function<void(const LinkVerificationPrompt&)> linkWalletPromptCallback;
    bool linkWalletPromptInline = false;
    std::optional<QString> linkWalletFailureMessage;
    bool linkWalletRunRequested = false;
    const QSet<QString> localFeatureKeys;
    const QSet<QString> nativeFeatureKeys;

signals:
    // The Link wallet connection child is gone (exited, or let go at a stop or sign-out).
    void linkWalletChildEnded();

private:
    // Source choice recorded; otherwise asks for the settings and comes back when they are.
    bool sourceChoiceRecorded();
    void pendingFeaturesReceived(const QList<PendingFeature>& features, qint64 generation);
    void cloudApplyFinished(const std::optional<ApplyFeatureResponse>& reply, const PendingFeature& feature,
                            Completion next);
    void reportFinished(bool reported, bool linkFlag, qint64 generation, const std::optional<QString>& userID,
                        const std::optional<QString>& deviceID, Completion completion);
    Completion nextFeature(const QList<PendingFeature>& pass, qsizetype index, qint64 generation);
    bool setupHoldsEnrichment() const;
    bool fullDiskAccessGranted() const;
    bool homeFileExists(const QString& relativePath) const;
    void launchLocalFeature(const PendingFeature& feature, const QString& leaseID, qint64 generation,
                            Completion completion);
    void runExited(const std::shared_ptr<ChildProcess>& child, const PendingFeature& feature, const QString& leaseID,
                   qint64 generation, const QString& status, const QMap<QString, QString>& summary,
                   const std::optional<QString>& error, Completion completion);
    // Empties the registry and the status; the children that were still running.
    std::vector<std::shared_ptr<ChildProcess>> unregisterRunningChildren();
    // Runs `step` in a later turn of the GUI thread while this manager exists.
    void post(std::function<void(FeatureMigrationManager&)> step);

    Dependencies m_deps;
};

} // namespace orvane
