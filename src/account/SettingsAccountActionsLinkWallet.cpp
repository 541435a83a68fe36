// The Link wallet disconnect: cards, server, the agent's grant, the server's confirmation and the
// per-account bookkeeping, in an order that lets an interrupted attempt be repeated.
#include "account/SettingsAccountActions.h"

#include "account/LinkCardCleanup.h"
#include "agent/AgentDaemonScanner.h"
#include "authorization/HostKeychain.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/files/NoFollowTree.h"
#include "foundation/log/Log.h"
#include "foundation/queue/HandOff.h"
#include "foundation/strict/Strict.h"
#include "platform/core/KeychainQueue.h"
#include "platform/core/Paths.h"
#include "session/JwtClaims.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <type_traits>

#include <sys/stat.h>

namespace orvane {

using Actions = SettingsAccountActions;

namespace {

QString key(const char* prefix, const QString& userID)
{
    return QLatin1String(prefix) + userID;
}

// Every step after an asynchronous answer runs from a fresh task on the GUI thread.
void onMainThread(std::function<void()> task)
{
    // The queued connection defers the task even when the caller is already on the GUI thread, so
    // it never runs inside the callback that posted it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), handedOff(std::move(task)), Qt::QueuedConnection);
}

// One attempt: the user id U, the device id D and the pending-confirmation key K.
struct LinkDisconnect {
    // A copy, since the attempt outlives the call that started it: the pending callbacks share
    // ownership of the attempt.
    Actions::Deps deps;
    std::optional<QString> userID;
    EngineClient* engine = nullptr;
    Actions::Completion finish;
    std::optional<QString> deviceID;
    // Set only when there is a user id. Its stored value is the device id whose grant was revoked
    // but not yet confirmed.
    std::optional<QString> pendingConfirmKey;

    // The true flag is what counts as failure further on: it makes the wrapper from
    // restoringLinkCardsOnFailure bring the cards back.
    void fail(Actions::FlowError error) const { finish(std::move(error), true); }
};
using Attempt = std::shared_ptr<LinkDisconnect>;

void confirmLinkRevocation(const Attempt& a);
void revokeLinkGrant(const Attempt& a, std::optional<bool> grant);

// The cards and the grant live in the keyring: read and removed on its thread, the flow goes on here after.
template <class Result>
void inKeyringTurn(std::type_identity_t<std::function<Result()>> work,
                   std::type_identity_t<std::function<void(Result)>> then)
{
    // The type_identity_t parameters take no part in deduction, so callers name Result themselves
    // and can pass plain lambdas.
    KeychainQueue::shared().call<Result>(nullptr, QString::fromLatin1(KeychainPurpose::linkWallet), std::move(work),
                                         std::move(then), KeychainQueue::Ask::again);
}

// A failure passes through with the stored defaults untouched, so that the next attempt still
// finds the device id and the pending confirmation. Success clears the bookkeeping, but only after
// the cards have been removed once more.
void finishLinkDisconnect(const Attempt& a, std::optional<Actions::FlowError> error, bool failed)
{
    if (failed) {
        a->finish(std::move(error), true);
        return;
    }
    if (!a->userID) {
        a->finish(std::nullopt, false);
        return;
    }
    inKeyringTurn<bool>([remove = a->deps.removeLinkCards, user = *a->userID] { return remove(user); },
                        [a](bool removed) {
                            // The defaults go even if the cards could not be removed: the grant is
                            // settled by now, and only the card cleanup is reported as failed.
                            Actions::forgetLinkWalletDefaults(a->userID, a->deps);
                            if (!removed) {
                                a->fail(Actions::DeleteError::linkCardCleanupFailed);
                                return;
                            }
                            a->finish(std::nullopt, false);
                        });
}

// Decides whether the agent's revocation is still needed. If an attempt revoked the grant of
// device D and then lost the connection, K holds D, and the next attempt goes straight to the
// confirmation.
void revokeLinkGrantLocally(const Attempt& a)
{
    const Actions::Deps& deps = a->deps;
    // The value must equal this attempt's device id. A leftover from another device does not
    // match, so the current grant is not skipped by mistake.
    if (a->deviceID && a->pendingConfirmKey && deps.defaults->stringValue(*a->pendingConfirmKey) == a->deviceID) {
        // Revoked by an earlier attempt whose confirmation did not come through.
        confirmLinkRevocation(a);
        return;
    }
    inKeyringTurn<std::optional<bool>>([a] { return Actions::linkGrantExists(a->userID, a->deps); },
                                       [a](std::optional<bool> grant) { revokeLinkGrant(a, grant); });
}

// Takes three answers: no value means the keyring could not tell and stops the attempt, true runs
// the agent's revoke command, and false leaves only the bookkeeping or an error, depending on the
// device id.
void revokeLinkGrant(const Attempt& a, std::optional<bool> grant)
{
    const Actions::Deps& deps = a->deps;
    if (!grant) {
        a->fail(Actions::DeleteError::linkKeychainUnavailable);
        return;
    }
    if (*grant) {
        deps.runCommand(QLatin1String(Actions::kRevokeCommand), a->userID,
                        [a](std::optional<Actions::FlowError> error, bool failed) {
                            onMainThread([a, error = std::move(error), failed] {
                                if (failed) {
                                    a->finish(error, true);
                                    return;
                                }
                                // Only now: a later attempt skips the revocation on the strength of it.
                                if (a->deviceID && a->pendingConfirmKey)
                                    a->deps.defaults->setString(*a->pendingConfirmKey, *a->deviceID);
                                confirmLinkRevocation(a);
                            });
                        });
        return;
    }
    if (!a->deviceID) {
        // With neither a grant nor a device id there is nothing to revoke, so the flow goes on to
        // its successful end.
        confirmLinkRevocation(a);
        return;
    }
    // A device id without a grant: the revocation cannot be confirmed from here.
    if (!a->userID) {
        a->fail(Actions::DeleteError::linkGrantMissing);
        return;
    }
    inKeyringTurn<bool>([remove = deps.removeLinkCards, user = *a->userID] { return remove(user); },
                        [a](bool removed) {
                            // The device id is dropped along with the other entries, so a later
                            // attempt does not stop at the same id without a grant. This attempt
                            // still fails, because nobody has confirmed the revocation.
                            Actions::forgetLinkWalletDefaults(a->userID, a->deps);
                            a->fail(removed ? Actions::DeleteError::linkGrantMissing
                                            : Actions::DeleteError::linkCardCleanupFailed);
                        });
}

// Asks the server whether the device's grant is gone, and only after a yes lets the agent run its
// forget command. If that command fails, K is still set, so a repeat comes back here without
// revoking again.
void confirmLinkRevocation(const Attempt& a)
{
    if (!a->deviceID) {
        // Without a device id the server has nothing to look up. The request id has served its
        // purpose in the disconnect call and is removed before the final cleanup.
        if (a->userID)
            a->deps.defaults->remove(key(Actions::kRequestIDPrefix, *a->userID));
        finishLinkDisconnect(a, std::nullopt, false);
        return;
    }
    a->deps.confirmLinkWalletRevocation(*a->engine, *a->deviceID, [a](RequestOutcome<bool> reply) {
        onMainThread([a, reply = std::move(reply)] {
            if (!reply) {
                // K stays in place on this path and the next one, which is what allows the
                // confirmation alone to be repeated.
                a->fail(reply.error());
                return;
            }
            if (!*reply) {
                // The server answered, and has not revoked it.
                a->fail(Actions::DeleteError::linkServerFailed);
                return;
            }
            a->deps.runCommand(QLatin1String(Actions::kForgetCommand), a->userID,
                               [a](std::optional<Actions::FlowError> error, bool failed) {
                                   onMainThread([a, error = std::move(error), failed] {
                                       finishLinkDisconnect(a, error, failed);
                                   });
                               });
        });
    });
}

// What the keyring holds when a disconnect begins: the cards gone or not, and the grant's device id or whether there is
// a grant at all.
struct KeyringAtStart {
    bool cardsRemoved = true;
    std::optional<QString> deviceID;
    // Filled in only when no device id was found. Empty therefore means either not asked or no
    // answer from the keyring, and continueLinkDisconnect tells these apart by looking at the
    // device id first.
    std::optional<bool> grant;
};

void continueLinkDisconnect(const Attempt& a, const KeyringAtStart& found);

// Reads the defaults first, then does all the keyring work in a single turn and carries the
// findings to continueLinkDisconnect. With no user id it finds no device and no grant, and the
// attempt runs through to success without a server call.
void runLinkDisconnect(const Attempt& a)
{
    const std::optional<QString> stored = Actions::storedLinkWalletDeviceID(a->userID, a->deps);
    inKeyringTurn<KeyringAtStart>(
        [a, stored] {
            KeyringAtStart found;
            const Actions::Deps& deps = a->deps;
            const std::optional<QString>& user = a->userID;
            // The cards go before anything else. If they cannot be removed, the attempt ends
            // before the server or the grant has been touched.
            if (user && !deps.removeLinkCards(*user)) {
                found.cardsRemoved = false;
                return found;
            }
            found.deviceID = stored;
            // The id in the defaults wins; the keyring item is read only as a fallback, and the
            // bare question whether a grant exists comes last.
            if (!found.deviceID && user)
                found.deviceID = Actions::keychainLinkWalletDeviceID(*user, deps);
            if (!found.deviceID)
                found.grant = Actions::linkGrantExists(user, deps);
            return found;
        },
        [a](KeyringAtStart found) { continueLinkDisconnect(a, found); });
}

// Turns the findings into the attempt's fields and decides whether the server has to be told.
// Nothing has been revoked yet when it starts, so its early failures leave the grant as it was.
void continueLinkDisconnect(const Attempt& a, const KeyringAtStart& found)
{
    const Actions::Deps& deps = a->deps;
    const std::optional<QString>& user = a->userID;
    if (!found.cardsRemoved) {
        a->fail(Actions::DeleteError::linkCardCleanupFailed);
        return;
    }
    a->deviceID = found.deviceID;
    // Comparing the optional with false lets only a definite no through: both true and an empty
    // value differ from false and end here.
    if (!a->deviceID && found.grant != false) {
        // A grant whose Mac ID cannot be read, or no answer from the Keychain.
        a->fail(Actions::DeleteError::linkKeychainUnavailable);
        return;
    }

    std::optional<QString> requestID;
    if (user) {
        requestID = Actions::linkWalletRequestID(*user, deps);
        a->pendingConfirmKey = key(Actions::kRevocationPendingConfirmPrefix, *user);
    }

    // The server is left out only when it has neither a device nor a request to cancel. A request
    // id alone is enough to make the call, and the device id is then passed empty.
    if (!a->deviceID && !requestID) {
        revokeLinkGrantLocally(a);
        return;
    }
    // The engine client adds the signed-in account's request id to the body itself.
    deps.disconnectLinkWallet(*a->engine, a->deviceID, [a](RequestOutcome<QJsonObject> reply) {
        onMainThread([a, reply = std::move(reply)] {
            if (!reply) {
                a->fail(Actions::linkRequestFailure(reply.error()));
                return;
            }
            // The local grant is touched only after the server has accepted the disconnect, so a
            // failed request can simply be repeated with the grant still there.
            revokeLinkGrantLocally(a);
        });
    });
}

// The Keychain's item for the account's Link grant.
KeychainCopyResult copyGrant(const QString& userID, bool wantData, const Actions::Deps& deps)
{
    // A keyring that cannot be opened is reported through the same status field as a failed
    // lookup, so callers have one value to check.
    const auto keychain = deps.openKeychain();
    if (!keychain)
        return {keychain.error(), std::nullopt};
    return (*keychain)->copy(deps.keychainService, key(Actions::kGrantAccountPrefix, userID), wantData);
}

bool isFileOrFolder(const QString& folder, const QString& name)
{
    // lstat does not follow links, so a symbolic link with a matching name is not taken for a
    // mark, whatever it points to.
    struct stat st {};
    if (::lstat(QFile::encodeName(folder + u'/' + name).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

} // namespace

SettingsAccountActions::Deps SettingsAccountActions::Deps::live()
{
    Deps deps;
    deps.defaults = Defaults::standard();
    deps.openKeychain = []() -> std::expected<KeychainRef, KeychainStatus> {
        auto login = HostKeychain::login();
        if (!login)
            return std::unexpected(KeychainStatus(login.error().status));
        return *login;
    };
    deps.keychainService = agentKeychainService();
    deps.disconnectLinkWallet = [](EngineClient& engine, const std::optional<QString>& deviceID,
                                   std::function<void(RequestOutcome<QJsonObject>)> done) {
        engine.disconnectLinkWallet(deviceID, std::move(done));
    };
    deps.confirmLinkWalletRevocation = [](EngineClient& engine, const QString& deviceID,
                                          std::function<void(RequestOutcome<bool>)> done) {
        engine.confirmLinkWalletRevocation(deviceID, std::move(done));
    };
    // The capture keeps its own handle on the defaults, because the closure is copied into keyring
    // turns that run after this function has returned.
    deps.removeLinkCards = [defaults = deps.defaults](const QString& userID) {
        return orvane::cleanUpLinkCards(userID, agentHomeDirectory(), *defaults);
    };
    deps.reenableLinkCards = [](const QString& userID) {
        // Posted to the keyring's queue without waiting. The result is dropped, so a failed
        // restore does not change what the completion reports.
        KeychainQueue::shared().post(QString::fromLatin1(KeychainPurpose::linkWallet),
                                     [userID] { (void)orvane::reenableLinkCards(userID, agentHomeDirectory()); });
    };
    // The command runs with a fresh set of live dependencies and not with those of the attempt
    // that asks for it.
    deps.runCommand = [](const QString& word, const std::optional<QString>& userID, Completion completion) {
        startLinkWalletCommand(word, userID, std::move(completion), live());
    };
    deps.agentExecutableCandidates = [] { return AgentDaemonScanner::agentExecutableCandidates(); };
    deps.processEnvironment = [] { return QProcessEnvironment::systemEnvironment(); };
    deps.agentEnvironment = [] { return orvane::agentEnvironment(AppConfiguration::shared().product()); };
    deps.commandLogPath = [] { return Paths::logsDirectory() + u'/' + QLatin1String(kCommandLogName); };
    deps.signedInAccount = [] { return currentSessionAccount(); };
    return deps;
}

// The plain disconnect: the same revocation that precedes a deletion, with the restoring of the
// cards wrapped around the completion. An empty restoreUserID turns the restoring off.
void SettingsAccountActions::disconnectLinkWallet(const std::optional<QString>& userID, EngineClient& engine,
                                                  const std::optional<QString>& restoreUserID, Completion completion,
                                                  const Deps& deps)
{
    revokeLinkWallet(userID, restoringLinkCardsOnFailure(restoreUserID, std::move(completion), deps), engine, deps);
}

// Gathers everything in one shared attempt and returns at once; the outcome arrives through the
// completion. The engine is held by address and must outlive the attempt.
void SettingsAccountActions::revokeLinkWallet(const std::optional<QString>& userID, Completion completion,
                                              EngineClient& engine, const Deps& deps)
{
    auto attempt = std::make_shared<LinkDisconnect>();
    attempt->deps = deps;
    attempt->userID = userID;
    attempt->engine = &engine;
    attempt->finish = std::move(completion);
    runLinkDisconnect(attempt);
}

SettingsAccountActions::Completion SettingsAccountActions::restoringLinkCardsOnFailure(
    const std::optional<QString>& restoreUserID, Completion completion, const Deps& deps)
{
    return [restoreUserID, completion = std::move(completion),
            reenable = deps.reenableLinkCards](std::optional<FlowError> error, bool failed) {
        // The restore is requested before the completion is called, since the caller may go on to
        // further steps from there.
        if (failed && restoreUserID)
            reenable(*restoreUserID);
        completion(std::move(error), failed);
    };
}

std::optional<QString> SettingsAccountActions::storedLinkWalletDeviceID(const std::optional<QString>& userID,
                                                                        const Deps& deps)
{
    if (!userID)
        return std::nullopt;
    // The settled device id comes before the pending one, so the pending id counts only while no
    // settled id is stored.
    if (auto stored = deps.defaults->stringValue(key(kDeviceIDPrefix, *userID)))
        return stored;
    return deps.defaults->stringValue(key(kPendingDeviceIDPrefix, *userID));
}

std::optional<QString> SettingsAccountActions::linkWalletRequestID(const QString& userID, const Deps& deps)
{
    return deps.defaults->stringValue(key(kRequestIDPrefix, userID));
}

void SettingsAccountActions::forgetLinkWalletDefaults(const std::optional<QString>& userID, const Deps& deps)
{
    if (!userID)
        return;
    // These four entries belong together. If the pending confirmation were left behind, a later
    // grant for the same device could be taken for one already revoked.
    for (const char* prefix :
         {kDeviceIDPrefix, kPendingDeviceIDPrefix, kRequestIDPrefix, kRevocationPendingConfirmPrefix})
        deps.defaults->remove(key(prefix, *userID));
}

// Gives a device id only if the item is a JSON object, names this very user as its owner and holds
// a well-formed UUID. Every other case, including an unreadable keyring, gives nothing, and
// runLinkDisconnect then asks linkGrantExists for the reason.
std::optional<QString> SettingsAccountActions::keychainLinkWalletDeviceID(const QString& userID, const Deps& deps)
{
    const KeychainCopyResult found = copyGrant(userID, true, deps);
    if (found.status != KeychainStatus::success || !found.data)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*found.data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject grant = document.object();
    const QJsonValue owner = grant.value(QStringLiteral("user_id"));
    const QJsonValue device = grant.value(QStringLiteral("device_id"));
    if (!owner.isString() || owner.toString() != userID || !device.isString() || !strict::parseUuid(device.toString()))
        return std::nullopt;
    return device.toString();
}

// Asks for the item without its data. Only itemNotFound proves that there is no grant; any other
// status is logged and returned as unknown, so that a keyring that does not answer is never
// mistaken for an empty one.
std::optional<bool> SettingsAccountActions::linkGrantExists(const std::optional<QString>& userID, const Deps& deps)
{
    if (!userID)
        return false;
    const KeychainStatus status = copyGrant(*userID, false, deps).status;
    if (status == KeychainStatus::success)
        return true;
    if (status == KeychainStatus::itemNotFound)
        return false;
    systemLog(QStringLiteral("[Orvane] Link wallet Keychain probe failed: ") + QString::number(statusCode(status)));
    return std::nullopt;
}

// Looks for marks whose names start with the fixed prefix, the user id and a hyphen. An absent
// folder means no marks, while any other read error counts as uncertain.
bool linkWalletAuthorizationUncertain(const std::optional<QString>& userID, const QString& folder)
{
    if (!userID)
        return false;
    const auto entries = listFolderEntries(folder, true);
    if (!entries)
        return entries.error() != ENOENT; // a folder that cannot be read may hold one
    // The closing hyphen keeps ids apart: the marks of user 12 are not found when looking for user
    // 1.
    const QString prefix = QLatin1String(kLinkWalletAuthorizationUncertainPrefix) + *userID + u'-';
    for (const QString& name : *entries) {
        if (name.startsWith(prefix) && isFileOrFolder(folder, name))
            return true;
    }
    return false;
}

// Returns true when no mark is left, which includes an absent folder and a missing user id. A
// folder that cannot be read gives false, because marks may still be in it.
bool clearLinkWalletAuthorizationUncertain(const std::optional<QString>& userID, const QString& folder)
{
    if (!userID)
        return true;
    const auto entries = listFolderEntries(folder, true);
    if (!entries)
        return entries.error() == ENOENT;
    const QString prefix = QLatin1String(kLinkWalletAuthorizationUncertainPrefix) + *userID + u'-';
    bool allRemoved = true;
    for (const QString& name : *entries) {
        // One failed removal does not stop the loop, so the remaining marks are still cleared and
        // a repeat has less to do.
        if (name.startsWith(prefix) && !removeTreeNoFollow(folder, name))
            allRemoved = false;
    }
    return allRemoved;
}

} // namespace orvane
