#pragma once

#include "agent/AgentDaemonScanner.h"
#include "mandate/MandateError.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <functional>
#include <optional>

namespace orvane {

class Defaults;

// A text-to-text dictionary as the defaults store it; one pending wipe is one.
using StringDictionary = QMap<QString, QString>;

// The deleted accounts whose local data is not yet fully removed: an array of {user_id, namespace}.
inline constexpr const char* kAccountLocalWipePendingKey = "account_local_wipe_pending_v1";

// A stored list as string dictionaries; none when any element is not a dictionary of texts.
std::optional<QList<StringDictionary>> stringDictionaries(const QJsonArray& values);
QJsonArray jsonArray(const QList<StringDictionary>& dictionaries);

// Removes what a deleted account left in the configuration folder, which the agent shares: its
// owner folder, backfill state files, sign-in fragments, the agent's poll state when it is the
// account's, its quarantined queue files, the files of the layout from before per-account storage,
// and its purchase approval key. Nothing is followed through a link, nothing outside the folder is
// touched, and what cannot be attributed to the account is kept and reported instead.
struct AccountLocalWipe {
    AccountLocalWipe() = delete;

    // Something the wipe could not remove or chose to keep.
    struct Failure {
        QString path;
        QString reason;
        bool retryable = false;    // a later run may succeed; keeps the account pending
        bool keptByDesign = false; // whose it is can't be told
        bool showable = false;     // may be listed to the user

        bool operator==(const Failure&) const = default;
    };

    struct Result {
        bool complete = false;
        bool retryScheduled = false;
        QStringList remaining; // paths of the showable failures, each once, in order
        bool keptOnly = false;
        bool agentMayWrite = false;
        bool keptForLiveAccount = false; // set by the deletion flow, never by the wipe

        bool operator==(const Result&) const = default;
    };

    struct Plan {
        QStringList paths;
        QList<Failure> failures;
    };

    using ApprovalKeyRemover =
        std::function<std::expected<void, MandateError>(const QUuid& userID, const QString& apiBaseURL)>;
    using AgentCheck = std::function<AgentDaemonScanner::AgentRunning()>;

    static constexpr const char* kOwnersFolderName = "owners";
    static constexpr const char* kPollStateFileName = "daemon_state.json";
    static constexpr const char* kSessionFileName = "token.json";

    // Files of the layout from before per-account storage, in the order they are handled.
    static const QStringList& legacyFileNames();

    // The pending list, in `defaults` under kAccountLocalWipePendingKey. markPending answers whether
    // the entry is listed and the store was saved; an entry with neither value is never stored.
    static bool markPending(const std::optional<QString>& userID, const std::optional<QString>& ownerNamespace,
                            Defaults& defaults);
    static void clearPending(const std::optional<QString>& userID, const std::optional<QString>& ownerNamespace,
                             Defaults& defaults);
    // Drops every entry of the account signed in now (by user id or by owner key).
    static void forgetPending(const std::optional<QString>& liveUserID, const std::optional<QString>& ownerNamespace,
                              Defaults& defaults);

    // Read-only: what to remove of the account, and what was found that has to stay.
    static Plan planRemoval(const QString& configDirectory, const std::optional<QString>& userID,
                            const std::optional<QString>& ownerNamespace, const QString& apiBaseURL);
    // Removes planned paths (those inside the folder only) without following links.
    static QList<Failure> removePlanned(const QString& configDirectory, const QStringList& paths);

    static QList<Failure> removeLegacyFiles(const QString& folder);
    // The same, but nothing is removed while another agent process may still run for this user.
    static QList<Failure> removeLegacyFilesBeforeAgentStart(const QString& folder);
    static QList<Failure> removeLegacyFilesBeforeAgentStart(const QString& folder, const AgentCheck& agentRunning);

    // The live approval-key remover: the purchase signing key's record for this user and API. Touches the keyring:
    // on the keychain thread only.
    static std::expected<void, MandateError> removePurchaseApprovalKey(const QUuid& userID, const QString& apiBaseURL);
    // The same from the GUI thread: answers at once and removes the record in the keyring's turn; a failure is logged
    // and leaves the account pending for the next start.
    static std::expected<void, MandateError> removePurchaseApprovalKeyInTurn(const QUuid& userID,
                                                                             const QString& apiBaseURL);

    // After the server deleted the account. Keeps the account pending when something retryable is
    // left and the session file is gone; clears it otherwise.
    static Result wipeDeletedAccount(const QString& configDirectory, const std::optional<QString>& userID,
                                     const std::optional<QString>& ownerNamespace, bool tokenRemoved, bool agentStopped,
                                     const std::optional<QString>& tokenFile, Defaults& defaults);
    static Result wipeDeletedAccount(const QString& configDirectory, const std::optional<QString>& userID,
                                     const std::optional<QString>& ownerNamespace, bool tokenRemoved, bool agentStopped,
                                     const std::optional<QString>& tokenFile, Defaults& defaults,
                                     const QString& apiBaseURL, const ApprovalKeyRemover& removeApprovalKey);

    // One pending entry at launch; true when it has to stay pending. The list is not touched.
    static bool run(const StringDictionary& entry, const QString& configDirectory,
                    const ApprovalKeyRemover& removeApprovalKey, const QString& apiBaseURL);
};

} // namespace orvane
