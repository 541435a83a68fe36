#pragma once

#include <QSet>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace orvane {

class Defaults;

// Crash-safe removal of an account's login-code relay traces: offer files, relay index entries,
// the codes under the agent's Keychain service, the host's decisions under its own service, the
// host's used-code records and the relay switch file. The relay ids about to go are recorded in
// "otp_cleanup_pending_v2" before the first deletion; after the run only the ids that failed stay.
// Recorded accounts are cleaned again at launch and at activation. No lock is taken.
//
// Names used elsewhere: `cleanUpLoginCodes(account:...)` is cleanUpLoginCodes, and
// `retryLoginCodeCleanup(account:)` is retryLoginCodeCleanup.

inline constexpr const char* kLoginCodeCleanupPendingKey = "otp_cleanup_pending_v2";
inline constexpr const char* kLoginCodeAnswersKey = "otp_answers_v1";

// What a run takes from the process around it; tests replace it.
struct LoginCodeCleanupHost {
    // QA-sidecar mode keeps the used-code folder.
    bool qaSidecar = false;
    // Removes a file, or a folder with its contents, never following a link; the error's text.
    std::function<std::expected<void, QString>(const QString& path)> removeItem;

    static LoginCodeCleanupHost live();
};

// True when every trace was removed and the account's record is gone. `userID` is compared in lower
// case and never parsed; only relay ids must be UUIDs in lower-case canonical text. With
// `keepLiveFiles` (the account is still signed in) only the recorded Keychain ids are deleted.
// `now` is seconds since 1970.
bool cleanUpLoginCodes(const QString& userID, const std::optional<QString>& signedInUserID,
                       const QSet<QString>& relayIDs, bool keepLiveFiles, const QString& configDirectory,
                       const QString& codeService, const QString& usedCodeDirectory, Defaults& defaults, double now,
                       const LoginCodeCleanupHost& host = LoginCodeCleanupHost::live());

// Runs every recorded account again, keeping the live files of the signed-in one.
void finishPendingLoginCodeCleanup(const std::optional<QString>& signedInUserID, Defaults& defaults,
                                   const QString& configDirectory, const QString& codeService,
                                   const QString& usedCodeDirectory, double now);

// The pending record holds the account (also with no ids left).
bool loginCodeCleanupPending(const QString& userID, const Defaults& defaults);

// One more run for the account with the application's folders, service and standard store, no extra
// ids, keeping the live files when the account is the one signed in now (compared ignoring case).
bool retryLoginCodeCleanup(const QString& userID);

} // namespace orvane
