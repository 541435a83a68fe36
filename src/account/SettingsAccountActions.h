#pragma once

#include "account/AccountIdentity.h"
#include "platform/Keychain.h"
#include "session/RequestOutcome.h"
#include "shell/Configuration.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orvane {

class ChildProcess;
class Defaults;
class EngineClient;

// The agent's one-shot Link wallet commands: how long a command may run, how long it gets to end
// after SIGTERM before SIGKILL, and how long its standard-error pump may take to drain.
struct LinkWalletCommandLimits {
    std::chrono::milliseconds timeout { 25'000 };
    std::chrono::milliseconds terminationGrace { 1'000 };
    std::chrono::milliseconds pumpDrain { 1'000 };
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
    static LiveSession liveSession(const AccountIdentity& deleted,
                                   const std::function<AccountIdentity()>& readCurrent = [] {
                                       return currentAccountIdentity();
                                   });

    // What the account flows report to the user, one fixed message per case.
    struct DeleteError {
        enum Case {
            serverRefused,
            serverFailed,
            linkRevocationFailed,
            linkConnectionInProgress,
            linkGrantMissing,
            linkKeychainUnavailable,
            linkCardCleanupFailed,
            loginCodeCleanupFailed,
        };
        Case kind;

        constexpr DeleteError(Case c) : kind(c) {}
        QString description() const;
        friend bool operator==(DeleteError, DeleteError) = default;
        friend std::size_t qHash(DeleteError e, std::size_t seed = 0) noexcept { return std::size_t(e.kind) ^ seed; }
    };

    // A flow's failure: its own error, or a request's error passed on unchanged.
    using FlowError = std::variant<DeleteError, RequestError>;
    // Called exactly once, on the GUI thread: (none, false) on success, (error, true) on failure.
    using Completion = std::function<void(std::optional<FlowError> error, bool failed)>;

    using CommandLimits = LinkWalletCommandLimits;

    // What the flows reach outside themselves; `live()` wires the application's own.
    struct Deps {
        std::shared_ptr<Defaults> defaults;
        std::function<std::expected<KeychainRef, KeychainStatus>()> openKeychain;
        QString keychainService;

        // The two Link wallet requests of the engine client.
        std::function<void(EngineClient&, const std::optional<QString>& deviceID,
                           std::function<void(RequestOutcome<QJsonObject>)>)>
            disconnectLinkWallet;
        std::function<void(EngineClient&, const QString& deviceID, std::function<void(RequestOutcome<bool>)>)>
            confirmLinkWalletRevocation;

        // The Link card store: disable and remove the account's cards (true when all went), and
        // lift the disabling again.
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
    static void startLinkWalletCommand(const QString& word, const std::optional<QString>& userID,
                                       Completion completion, const Deps& deps = Deps::live());
    // The blocking run behind it; true when the agent exited with status 0.
    static bool runLinkWalletCommand(const QString& word, const std::optional<QString>& userID, const Deps& deps);

    enum class ExitWait { exited, timedOut };
    // Waits up to `timeout`; then SIGTERM, up to `grace` more, then SIGKILL. Blocks the calling thread.
    static ExitWait waitForExit(ChildProcess& child, std::chrono::milliseconds timeout,
                                std::chrono::milliseconds grace = LinkWalletCommandLimits {}.terminationGrace);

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
    static std::optional<QString> storedLinkWalletDeviceID(const std::optional<QString>& userID, const Deps& deps = Deps::live());
    static std::optional<QString> linkWalletRequestID(const QString& userID, const Deps& deps = Deps::live());
    static void forgetLinkWalletDefaults(const std::optional<QString>& userID, const Deps& deps = Deps::live());

    // The agent's Link grant in the Keychain: its device id when the grant is this account's, and
    // whether it exists (none when the Keychain gave no answer).
    static std::optional<QString> keychainLinkWalletDeviceID(const QString& userID, const Deps& deps = Deps::live());
    static std::optional<bool> linkGrantExists(const std::optional<QString>& userID, const Deps& deps = Deps::live());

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
