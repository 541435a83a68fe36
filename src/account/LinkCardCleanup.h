#pragma once

#include <QString>

#include <functional>

namespace orvane {

class Defaults;

// Crash-safe removal of an account's saved one-time Link cards, which the agent keeps in the login
// keychain for the native host. Before the Keychain is touched, a pending marker and a disabled
// marker are written in the agent home folder under the account's lock file and the account is
// recorded in "link_card_cleanup_pending_v1"; the record and the pending marker go only when every
// card and the card index are gone. What stays recorded runs again at launch and at activation.
//
// Names used elsewhere for these operations: `removeLinkCards` is cleanUpLinkCards,
// `cleanUpLinkCards` in the sense of lifting the disabling is reenableLinkCards, and
// `linkCardCleanupPending` / `finishLinkCardCleanup` are linkCardCleanupSettled.
//
// Every operation is synchronous and runs on the caller's thread.

inline constexpr const char* kLinkCardCleanupPendingKey = "link_card_cleanup_pending_v1";

// The Keychain half of a cleanup: true when no card or index item of the account remains.
using LinkCardKeychainStep = std::function<bool(const QString& userID)>;

// Reads the account's card index under the agent's Keychain service, deletes each card it names,
// then the index. A missing index is success; an index that is not a JSON object of numbers is not.
bool removeLinkCardKeychainItems(const QString& userID);

// True when the account's cards and index are gone and its pending marker is removed. A user id
// that is not a UUID is never cleaned. The pending list keeps `userID` exactly as given.
bool cleanUpLinkCards(const QString& userID, const QString& home, Defaults& defaults,
                      const LinkCardKeychainStep& keychainStep = removeLinkCardKeychainItems);

// Runs every cleanup left unfinished: accounts with a pending marker in `home` (in upper-case
// canonical text) and every entry of the pending list. Failures stay recorded for the next pass.
void finishPendingLinkCardCleanup(Defaults& defaults, const QString& home);

// True when no cleanup of the account is left unfinished, finishing a pending one first. A Link
// connect is refused while it is false.
bool linkCardCleanupSettled(const QString& userID, Defaults& defaults, const QString& home);

// Lifts the disabling of the account's cards while its Link wallet grant is in force. True when the
// disabled marker is gone, or when no cleanup ever made a lock file for the account here.
bool reenableLinkCards(const QString& userID, const QString& home);

// The grant "link_wallet:<id>" (id in lower-case canonical text) has a string "refresh_token" and no
// "revocation_state" other than null.
bool linkWalletGrantActive(const QString& userID);

// Tests only: called inside a cleanup right after the pending marker is written, with the lock held.
void setLinkCardCleanupAfterPendingMarkerHook(std::function<void()> hook);

} // namespace orvane
