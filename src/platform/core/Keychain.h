#pragma once

#include "platform/core/KeychainStatus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// When an item may be read. `unspecified` leaves it to the keychain's default.
enum class KeychainAccessibility { unspecified, whenUnlockedThisDeviceOnly };

// One program an access list trusts, by the path of its executable.
struct KeychainTrustedApplication {
    QString path;
    friend bool operator==(const KeychainTrustedApplication&, const KeychainTrustedApplication&) = default;
};

// An item's access list: a description and the programs that may use the item without asking.
struct KeychainAccess {
    QString description;
    QList<KeychainTrustedApplication> trustedApplications;
    friend bool operator==(const KeychainAccess&, const KeychainAccess&) = default;
};

// A generic-password item to add: its name (service and account) and metadata.
struct KeychainNewItem {
    QString service;
    QString account;
    std::optional<QString> label;
    std::optional<KeychainAccess> access;
    KeychainAccessibility accessibility = KeychainAccessibility::unspecified;
};

// What a search answers: the status and, on success when data was asked for, the item's data.
struct KeychainCopyResult {
    KeychainStatus status = KeychainStatus::itemNotFound;
    std::optional<QByteArray> data;
};

// One opened keychain: generic-password items named by service and account. Every operation
// answers a status the way the Security framework does (success, itemNotFound, duplicateItem, ...).
// Implementations are safe to call from any thread.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;

    // Adds a new item; duplicateItem when one with the same service and account exists.
    virtual KeychainStatus add(const KeychainNewItem& item, const QByteArray& data) = 0;
    // Finds the item; with `wantData` false only whether it exists.
    virtual KeychainCopyResult copy(const QString& service, const QString& account, bool wantData) = 0;
    // Replaces the data of the item; label and access list stay.
    virtual KeychainStatus update(const QString& service, const QString& account, const QByteArray& data) = 0;
    // Deletes the item; invalidOwnerEdit when this program may not.
    virtual KeychainStatus remove(const QString& service, const QString& account) = 0;
};

using KeychainRef = std::shared_ptr<KeychainBackend>;

// A delete by query, the way SecItemDelete takes one: a generic-password item named by service and
// account, with the synchronizable and data-protection attributes of the query.
struct KeychainDeleteQuery {
    QString service;
    QString account;
    bool synchronizable = false;
    bool useDataProtectionKeychain = false;
};

namespace Keychain {

// Opens the user's login keychain, `path` naming it. Live: the Secret Service's default collection;
// noSuchKeychain when no Secret Service can be reached or it has no default collection. There is no
// fallback to a file: without a Secret Service, nothing is stored.
std::expected<KeychainRef, KeychainStatus> openLogin(const QString& path);

// "Library/Keychains/login.keychain-db" under the home folder of the user's database entry; absent
// without one.
std::optional<QString> loginKeychainPath();

// Deletes what `query` names from the login keychain. There is one keychain here, so a query with
// and one without the data-protection flag reach the same item. Answers the keychain's status, or
// the reason the login keychain could not be opened.
KeychainStatus deleteItem(const KeychainDeleteQuery& query);

// Tests put their own keychain in place of the login keychain; returns the previous opener. An
// empty opener restores the live one.
using LoginOpener = std::function<std::expected<KeychainRef, KeychainStatus>(const QString& path)>;
LoginOpener setLoginOpener(LoginOpener opener);

// A trusted-application entry for the program at `path` (absolute); no path means the calling
// program. param for a path that is empty or relative.
std::expected<KeychainTrustedApplication, KeychainStatus> trustedApplication(const std::optional<QString>& path);

// An access list with that description and those trusted programs.
std::expected<KeychainAccess, KeychainStatus> makeAccess(const QString& description,
                                                         const QList<KeychainTrustedApplication>& applications);

// Whether a locked keychain may ask the user to unlock it (default true). With false, operations on
// a locked keychain answer interactionNotAllowed instead. Process-wide.
void setUserInteractionAllowed(bool allowed);
bool userInteractionAllowed();

// What became of a locked keychain's unlock prompt, as a backend tells it on the calling thread.
enum class PromptEvent {
    asking,     // locked: the user is being asked to unlock it
    unlocked,   // the user unlocked it through the prompt
    declined,   // the user turned the prompt away: later calls do not ask again until askAgain()
    turnedAway, // a call found it locked after a declined prompt and answered userCanceled without asking
    foundOpen,  // a call found it unlocked after a declined prompt: opened some other way
};
using PromptObserver = std::function<void(PromptEvent event)>;
// One observer for the process; an empty one removes it.
void setPromptObserver(PromptObserver observer);

// Backends: whether a locked keychain may ask now (interaction allowed, no declined prompt, prompts not
// ended), and what became of the asking. A declined prompt is an answer, not a question to repeat.
void reportPrompt(PromptEvent event);
bool promptDeclined();
// The user asks for the prompt again (or starts something that needs the keychain himself).
void askAgain();

// The application ends: the call waiting on an unlock prompt answers userCanceled at once, and no
// later call asks. The prompt itself stays open for the user to answer.
void endPrompts();
bool promptsEnded();

// Refuses every keychain call made on the application's GUI thread, where a locked keychain's prompt
// would freeze every window: the application turns it on at start; a refused call answers
// notAvailable and logs. Off by default (the native host has no GUI thread to protect).
void refuseGuiThreadCalls(bool refuse);
// Whether a call made here must be refused; logs the refusal with `what`.
bool refusedHere(const char* what);

} // namespace Keychain

// The home folder of the current (real) user's entry in the password database; absent when there
// is no entry or it has no home folder. Tests may replace the lookup; an empty one restores it.
std::optional<QString> userDatabaseHome();
using UserDatabaseHomeLookup = std::function<std::optional<QString>()>;
UserDatabaseHomeLookup setUserDatabaseHomeLookup(UserDatabaseHomeLookup lookup);

} // namespace orvane
