#pragma once

#include "account/AccountIdentity.h"
#include "account/AccountLocalWipe.h"
#include "config/Configuration.h"
#include "engine/LinkWalletStatus.h"
#include "foundation/files/AtomicFile.h"
#include "platform/core/Keychain.h"
#include "session/AuthSessionStore.h"
#include "session/RequestOutcome.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace orvane {

class AgentProcessManager;
class AppActions;
class ChildProcess;
class Clock;
class Defaults;
class EngineClient;
class Scheduler;

// The agent's one-shot Link wallet commands: how long a command may run, how long it gets to end
// after SIGTERM before SIGKILL, and how long its standard-error pump may take to drain.
struct LinkWalletCommandLimits {
    std::chrono::milliseconds timeout{25'000};
    std::chrono::milliseconds terminationGrace{1'000};
    std::chrono::milliseconds pumpDrain{1'000};
};

// The account flows of the settings window, as static operations.
struct SettingsAccountActions {
    // Who is signed in now, measured against a deleted account.
    enum class LiveSession {
        none,         // no session on this Mac
        original,     // the very session that asked for the deletion
        thisAccount,  // another session of the deleted account
        otherAccount, // another account, or one that cannot be told
    };

    // `deleted` is the account as captured before the delete request.
    static LiveSession liveSession(const AccountIdentity& deleted, const AccountIdentity& current);
    static LiveSession liveSession(
        const AccountIdentity& deleted,
        const std::function<AccountIdentity()>& readCurrent = [] { return currentAccountIdentity(); });

    // What the account flows report to the user, one fixed message per case.
    struct DeleteError {
        enum Case {
            serverRefused,
            serverFailed,
            linkRevocationFailed,
            // The server answered a Link request of the disconnect with a failure: the connection was fine.
            linkServerFailed,
            linkConnectionInProgress,
            linkGrantMissing,
            linkKeychainUnavailable,
            linkCardCleanupFailed,
            loginCodeCleanupFailed,
        };
        Case kind;

        constexpr DeleteError(Case c)
            : kind(c)
        {
        }
        QString description() const;
        friend bool operator==(DeleteError, DeleteError) = default;
        friend std::size_t qHash(DeleteError e, std::size_t seed = 0) noexcept { return std::size_t(e.kind) ^ seed; }
    };

    // What the user is told when a Link request of the disconnect failed: the connection when no answer came, the
    // server when one did.
    static DeleteError linkRequestFailure(const RequestError& error);

    // A flow's failure: its own error, or a request's error passed on unchanged.
    using FlowError = std::variant<DeleteError, RequestError>;
    // Called exactly once, on the GUI thread: (none, false) on success, (error, true) on failure.
    using Completion = std::function<void(std::optional<FlowError> error, bool failed)>;

    using CommandLimits = LinkWalletCommandLimits;

    // What the flows reach outside themselves; `live()` wires the application's own.
    struct Deps {
        std::shared_ptr<Defaults> defaults;
        // The login keychain; the flows open and read it on the keychain thread only.
        std::function<std::expected<KeychainRef, KeychainStatus>()> openKeychain;
        QString keychainService;

        // The two Link wallet requests of the engine client.
        std::function<void(EngineClient&, const std::optional<QString>& deviceID,
                           std::function<void(RequestOutcome<QJsonObject>)>)>
            disconnectLinkWallet;
        std::function<void(EngineClient&, const QString& deviceID, std::function<void(RequestOutcome<bool>)>)>
            confirmLinkWalletRevocation;

        // The Link card store: disable and remove the account's cards (true when all went; run on the
        // keychain thread), and lift the disabling again (queued there; answers nothing).
        std::function<bool(const QString& userID)> removeLinkCards;
        std::function<void(const QString& userID)> reenableLinkCards;

        // Runs an agent command for the flow (startLinkWalletCommand in the live wiring).
        std::function<void(const QString& word, const std::optional<QString>& userID, Completion)> runCommand;

        // What an agent command is started from.
        std::function<QStringList()> agentExecutableCandidates;
        std::function<QProcessEnvironment()> processEnvironment;
        std::function<EnvironmentVariables()> agentEnvironment;
        std::function<QString()> commandLogPath;
        CommandLimits commandLimits;

        // The signed-in account's id, from the session file.
        std::function<std::optional<QString>()> signedInAccount;

        static Deps live();
    };

    static constexpr qint64 kCommandLogMaxBytes = 2'000'000;
    static constexpr qint64 kCommandLogKeep = 3;
    static constexpr const char* kCommandLogName = "link-wallet.stderr.log";
    static constexpr const char* kRevokeCommand = "revoke-link-wallet";
    static constexpr const char* kForgetCommand = "forget-link-wallet";

    // Runs the agent command `word` off the GUI thread; the completion follows on the GUI thread.
    // With a user id, the command runs only while that account is the signed-in one.
    static void startLinkWalletCommand(const QString& word, const std::optional<QString>& userID, Completion completion,
                                       const Deps& deps = Deps::live());
    // The blocking run behind it; true when the agent exited with status 0.
    static bool runLinkWalletCommand(const QString& word, const std::optional<QString>& userID, const Deps& deps);

    enum class ExitWait { exited, timedOut };
    // Waits up to `timeout`; then SIGTERM, up to `grace` more, then SIGKILL. Blocks the calling thread.
    static ExitWait waitForExit(ChildProcess& child, std::chrono::milliseconds timeout,
                                std::chrono::milliseconds grace = LinkWalletCommandLimits{}.terminationGrace);

    // Takes the account's Link wallet connection apart: cards, server, the agent's grant, the
    // server's confirmation, bookkeeping. A repeated attempt resumes where the last one stopped.
    // Failures re-enable the Link cards of `restoreUserID`.
    static void disconnectLinkWallet(const std::optional<QString>& userID, EngineClient& engine,
                                     const std::optional<QString>& restoreUserID, Completion completion,
                                     const Deps& deps = Deps::live());
    // The same steps, for callers that wrapped `completion` themselves.
    static void revokeLinkWallet(const std::optional<QString>& userID, Completion completion, EngineClient& engine,
                                 const Deps& deps = Deps::live());
    // `completion`, first re-enabling the cards of `restoreUserID` on a failure.
    static Completion restoringLinkCardsOnFailure(const std::optional<QString>& restoreUserID, Completion completion,
                                                  const Deps& deps = Deps::live());

    // The per-account bookkeeping in the user defaults.
    static std::optional<QString> storedLinkWalletDeviceID(const std::optional<QString>& userID,
                                                           const Deps& deps = Deps::live());
    static std::optional<QString> linkWalletRequestID(const QString& userID, const Deps& deps = Deps::live());
    static void forgetLinkWalletDefaults(const std::optional<QString>& userID, const Deps& deps = Deps::live());

    // The agent's Link grant in the Keychain: its device id when the grant is this account's, and
    // whether it exists (none when the Keychain gave no answer). On the keychain thread only.
    static std::optional<QString> keychainLinkWalletDeviceID(const QString& userID, const Deps& deps = Deps::live());
    static std::optional<bool> linkGrantExists(const std::optional<QString>& userID, const Deps& deps = Deps::live());

    // ---- Sign-out ----

    // What the local sign-out throws: the session file's failure (a session error or a file error),
    // or the account's state left behind.
    struct SignOutError {
        std::variant<AuthSessionError, FileError, DeleteError> value;

        SignOutError(const AuthStoreError& error);
        SignOutError(DeleteError error)
            : value(error)
        {
        }
        QString description() const;
    };

    using SignOutResult = std::expected<void, SignOutError>;
    using SignOutCompletion = std::function<void(SignOutResult)>;

    // clearAccountLocalState's two flags.
    struct LocalStateCleared {
        bool linkState = true;
        bool loginCodes = true;
        friend bool operator==(const LocalStateCleared&, const LocalStateCleared&) = default;
    };

    // The neighbours the sign-out reaches; `live()` wires the application's own.
    struct SignOutDeps {
        std::shared_ptr<Defaults> defaults;
        // The folder of the session file, the graph cache and the authorization-uncertain markers.
        std::function<QString()> configDirectory;
        // The signed-in account's id, from the session file.
        std::function<std::optional<QString>()> signedInAccount;

        // The engine client: its e-mail code attempt dropped, its signed-in state re-read.
        std::function<void(EngineClient&)> clearCodeSignInAttempt;
        std::function<void(EngineClient&)> loadAuthState;

        // The feature-migration manager: its teardown flag and the Link wallet disconnect.
        std::function<void(bool)> setAccountTeardownInProgress;
        std::function<void(const std::optional<QString>& userID, EngineClient&,
                           const std::optional<QString>& restoreUserID, Completion)>
            runLinkWalletDisconnect;

        std::function<bool()> analyticsConfigured;
        std::function<void()> resetAnalyticsIdentity;

        // The agent supervisor of the delegate passed in, else of the application's; none without either.
        std::function<std::shared_ptr<AgentProcessManager>(AppActions* passed)> agentManager;
        std::function<void(AgentProcessManager&)> endAgentIntent;
        std::function<void(AgentProcessManager&)> stopAgent;
        // Waits for the supervisor's exiting children; the completion follows on the GUI thread.
        std::function<void(AgentProcessManager&, double limitSeconds, std::function<void()> completion)>
            stopAgentChildren;
        // Queued in the keyring's order; answers nothing.
        std::function<void(const QString& userID)> retryLoginCodeCleanup;

        // Graph and canvas: the cache files removed once earlier writes have landed, the shared models reset.
        std::function<void()> clearGraphCache;
        std::function<void()> resetGraph;
        std::function<void()> resetCanvasState;
        std::function<void()> resetCanvasWorld;
        std::function<void()> clearAppTimeZone;

        // Purchase-link delivery: its notifications, the own-handles cache, the account's texting keys.
        std::function<void()> removePurchaseLinkNotifications;
        std::function<void()> dropOwnHandles;
        std::function<void(const QString& userID)> forgetPurchaseLink;

        // The login-code relay: the account's switch keys, the watcher's offers (handed over, the watcher
        // left empty) and the account's cleanup (true when everything went).
        std::function<void(const QString& userID)> forgetOtpRelay;
        std::function<QSet<QString>()> takeOtpOffers;

        // What follows touches the keyring and runs on the keychain thread.
        std::function<bool(const QString& userID, const std::optional<QString>& signedInUserID,
                           const QSet<QString>& offers)>
            cleanUpLoginCodes;

        // The shopping agent's browser host: whose state is installed (lower case), and its teardown.
        std::function<std::optional<QString>()> shoppingAgentOwner;
        std::function<bool()> shoppingAgentTeardown;

        // The Link card store's removal for the account (true when all went).
        std::function<bool(const QString& userID)> removeLinkCards;

        QString keychainService;
        std::function<KeychainStatus(const QString& service, const QString& account)> deleteKeychainItem;

        // Notes beside the session file why the session ended.
        std::function<void(SessionEnd)> noteSessionEnd;

        static SignOutDeps live();
    };

    static constexpr double kAgentChildrenStopSeconds = 8.0;

    // The account side of the settings window's Sign out: marks the teardown and takes the signed-in
    // account's Link wallet connection down; `completion` gets the disconnect's outcome once.
    static void signOut(EngineClient& engine, Completion completion, const SignOutDeps& deps = SignOutDeps::live());
    // The same for `account`, as the sign-out read it when it began.
    static void signOut(EngineClient& engine, const std::optional<QString>& account, Completion completion,
                        const SignOutDeps& deps = SignOutDeps::live());
    // Removes the session and everything of the account on this Mac, stops the agent and resets the
    // shared models. Every step runs whatever failed before it; the first failure by priority is
    // answered once, on the GUI thread, when the account's keyring items are gone too (they go on the
    // keychain thread; everything else is done before this returns). A null delegate is the application's.
    static void signOutLocally(EngineClient& engine, AppActions* delegate, SignOutCompletion completion,
                               const SignOutDeps& deps = SignOutDeps::live());
    // The same for `account`, as the sign-out read it when it began: a session the servers ended meanwhile is gone
    // from the file, but the account's state on this computer is not.
    static void signOutLocally(EngineClient& engine, AppActions* delegate, const std::optional<QString>& account,
                               SignOutCompletion completion, const SignOutDeps& deps = SignOutDeps::live());
    // Empties what the windows show of an account: the graph cache files, the graph, the canvas.
    static void forgetShownAccount(const SignOutDeps& deps = SignOutDeps::live());

    // A sign-out from its confirmation to its local end, kept in the defaults so that one cut short (the process
    // killed) is finished at the next start: the account, and whether its Link wallet was disconnected already.
    static constexpr const char* kSignOutPendingKey = "signOutPending";
    static void recordPendingSignOut(const std::optional<QString>& account, bool linkDisconnected, Defaults& defaults);
    static void forgetPendingSignOut(Defaults& defaults);
    // At start, before anything reads the session: finishes a sign-out that was cut short on this computer (the
    // servers are not asked) and notes why the session ended. True when there was one. Its record goes once the
    // keyring's part is done, so a start cut short again finishes it again.
    static bool finishInterruptedSignOut(EngineClient& engine, AppActions* delegate,
                                         const SignOutDeps& deps = SignOutDeps::live());
    // Clears one account's local state; an absent account clears only what belongs to none. What lives in the
    // keyring goes on the keychain thread; `completion` hears the flags on the GUI thread.
    static void clearAccountLocalState(const std::optional<QString>& userID,
                                       std::function<void(LocalStateCleared)> completion,
                                       const SignOutDeps& deps = SignOutDeps::live());
    // token.json in `folder` read and cleared under its lock, in two rounds; after a failure the file
    // is removed directly and the failure still returned.
    static AuthStoreResult<void> removeSessionFile(const QString& folder);

    // ---- Account deletion ----

    // The server side of a deletion, as the flow judges it.
    enum class DeletionJobState {
        done,        // deleted
        erasing,     // accepted, not finished by the polling deadline
        unconfirmed, // the delete request timed out
        refused,     // the delete request failed
        failed,      // the job failed
        pending,     // keep polling
    };

    // What a deletion that was not refused ends in.
    struct DeleteAccountOutcome {
        // The local copy is gone; `finishingOnServer` when the server never confirmed.
        struct Closed {
            bool linkRevocationUnconfirmed = false;
            bool finishingOnServer = false;
            bool operator==(const Closed&) const = default;
        };
        // The local copy is gone and the server's job was still running.
        struct ErasingOnServer {
            bool linkRevocationUnconfirmed = false;
            bool operator==(const ErasingOnServer&) const = default;
        };
        struct LocalCopyIncomplete {
            bool serverConfirmed = false;
            AccountLocalWipe::Result wipe;
            bool linkRevocationUnconfirmed = false;
            bool erasingOnServer = false;
            bool operator==(const LocalCopyIncomplete&) const = default;
        };
        std::variant<Closed, ErasingOnServer, LocalCopyIncomplete> value;

        bool operator==(const DeleteAccountOutcome&) const = default;
        // The outcome of a wipe for a deletion in `state` (done, erasing or unconfirmed).
        static DeleteAccountOutcome of(DeletionJobState state, const AccountLocalWipe::Result& wipe,
                                       bool linkRevocationUnconfirmed);
    };
    // Called exactly once, on the GUI thread.
    using DeleteCompletion = std::function<void(std::expected<DeleteAccountOutcome, DeleteError>)>;

    // The wipe's report: its result and whether the account's Link state was cleared.
    using WipeCompletion = std::function<void(AccountLocalWipe::Result result, bool linkStateCleared)>;

    // The operations one wipe works through, built once per wipe. Waits answer on the GUI thread.
    struct DeletedAccountWipeSteps {
        using Processes = std::vector<std::shared_ptr<ChildProcess>>;
        using Answer = std::function<void(bool)>;

        // Terminates the local feature runs; the processes told to end.
        std::function<Processes()> endFeatureProcesses;
        // Clears the account's settings and items; true when its Link state was cleared (the keyring's items gone).
        std::function<void(Answer linkStateCleared)> clearAccountState;
        // Signs this Mac out; true when the session file is gone.
        std::function<bool()> signOut;
        std::function<void()> persistMarker;
        // The agent and `processes` stopped; true when none is left running.
        std::function<void(Processes processes, Answer allStopped)> stopAgent;
        // The agent supervisor's exiting children stopped (true at once without a supervisor).
        std::function<void(Answer allStopped)> stopChildren;
        // True when no agent daemon started before the deletion is left; nothing is stopped.
        std::function<void(Answer daemonsGone)> confirmOldDaemonsGone;
        std::function<LiveSession()> liveSession;
        std::function<void()> forgetMarker;
        // Like confirmOldDaemonsGone from the wipe's start, stopping those it finds.
        std::function<void(Answer daemonsGone)> stopStaleDaemons;
        // Runs on the keychain thread, after what the wipe asked of the keyring before it (the purchase key goes too).
        std::function<AccountLocalWipe::Result(bool signedOut, bool agentStopped)> wipeFiles;
        std::function<void()> cleanUpLoginCodes;
    };

    // What a wipe is run with; `live()` wires the application's own.
    struct WipeDeps {
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<Clock> clock;
        std::function<DeletedAccountWipeSteps(EngineClient&, AppActions*, const AccountIdentity& deleted,
                                              quint64 startedAt, quint64 wipeStartedAt)>
            makeSteps;

        static WipeDeps live();
    };

    // What a deletion reaches outside itself; `live()` wires the application's own.
    struct DeletionDeps {
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Scheduler> scheduler;
        std::function<AccountIdentity()> currentAccountIdentity;
        std::function<std::optional<QString>()> signedInAccount;
        std::function<QString()> configDirectory;

        // The engine client's deletion, job and Link wallet status requests.
        std::function<void(EngineClient&, std::function<void(RequestOutcome<std::optional<QString>>)>)> requestDeletion;
        std::function<void(EngineClient&, const QString& jobID, std::function<void(RequestOutcome<QString>)>)>
            fetchDeletionJob;
        std::function<void(EngineClient&, std::function<void(RequestOutcome<LinkWalletStatus>)>)> fetchLinkWalletStatus;

        // The feature-migration manager: its teardown flag and its running children stopped.
        std::function<void(bool)> setAccountTeardownInProgress;
        std::function<void(std::function<void()>)> stopFeatureChildren;
        // revokeLinkWallet with a completion already wrapped.
        std::function<void(const std::optional<QString>& userID, EngineClient&, Completion)> revokeLinkWallet;
        std::function<Completion(const std::optional<QString>& restoreUserID, Completion)> restoringLinkCardsOnFailure;

        std::function<void(EngineClient&, AppActions*, const AccountIdentity& deleted, quint64 startedAt,
                           WipeCompletion)>
            wipeAfterDeletion;

        static DeletionDeps live();
    };

    static constexpr std::chrono::seconds kDeletionPollDeadline{20};
    static constexpr std::chrono::seconds kDeletionPollInterval{2};
    static constexpr double kWipeStopSeconds = 8.0;

    // What the delete-account sheet calls: the Link wallet taken down first, the deletion after it
    // whatever the disconnect gave.
    static void disconnectLinkAndDeleteAccount(EngineClient& engine, AppActions* delegate,
                                               const std::optional<QString>& userID, DeleteCompletion completion,
                                               const DeletionDeps& deps = DeletionDeps::live());
    // After the disconnect: checks for Link grants the server still holds, then deletes.
    static void proceedToDeletion(const std::optional<FlowError>& error, bool failed, EngineClient& engine,
                                  AppActions* delegate, const std::optional<QString>& userID,
                                  DeleteCompletion completion, const DeletionDeps& deps = DeletionDeps::live());
    // Deletes the signed-in account on the server, follows its job, then wipes this Mac unless refused.
    static void deleteAccount(EngineClient& engine, AppActions* delegate, bool linkRevocationUnconfirmed,
                              DeleteCompletion completion, const DeletionDeps& deps = DeletionDeps::live());
    // The sentence for a local copy that was not fully removed.
    static QString localCopyMessage(bool serverConfirmed, const AccountLocalWipe::Result& wipe);

    // Signs this Mac out of the deleted account and removes its data, checking after every wait who is
    // signed in now: the deleted account again keeps its files, another account keeps its session.
    static void wipeAfterDeletion(EngineClient& engine, AppActions* delegate, const AccountIdentity& deleted,
                                  quint64 startedAt, WipeCompletion completion,
                                  const WipeDeps& deps = WipeDeps::live());
    // How the live wipe reaches processes: the agent daemons it may see, and the wait for processes
    // when there is no agent supervisor.
    struct WipeProcessAccess {
        std::function<std::optional<QList<AgentDaemonScanner::DaemonProcess>>()> listDaemons;
        std::function<void(DeletedAccountWipeSteps::Processes, double limitSeconds, DeletedAccountWipeSteps::Answer)>
            stopWithoutManager;

        static WipeProcessAccess live();
    };

    // The application's wipe operations for one deleted account.
    static DeletedAccountWipeSteps liveWipeSteps(EngineClient& engine, AppActions* delegate,
                                                 const AccountIdentity& deleted, quint64 startedAt,
                                                 quint64 wipeStartedAt, std::shared_ptr<Defaults> defaults,
                                                 const WipeProcessAccess& processes = WipeProcessAccess::live());

    static constexpr const char* kDeviceIDPrefix = "linkWalletDeviceID:";
    static constexpr const char* kPendingDeviceIDPrefix = "linkWalletPendingDeviceID:";
    static constexpr const char* kRequestIDPrefix = "linkWalletRequestID:";
    static constexpr const char* kRevocationPendingConfirmPrefix = "linkWalletRevocationPendingConfirm:";
    static constexpr const char* kGrantAccountPrefix = "link_wallet:";
};

QString description(const SettingsAccountActions::FlowError& error);

// Markers "link-wallet-authorization-uncertain-<user id>-…" in `folder` (the configuration folder)
// say that a Link authorization of the account was interrupted and may still be live.
inline constexpr const char* kLinkWalletAuthorizationUncertainPrefix = "link-wallet-authorization-uncertain-";
// An unreadable folder counts as uncertain.
bool linkWalletAuthorizationUncertain(const std::optional<QString>& userID, const QString& folder);
// True when no marker of the account is left.
bool clearLinkWalletAuthorizationUncertain(const std::optional<QString>& userID, const QString& folder);

} // namespace orvane
