#pragma once

#include "session/AuthSessionStore.h"

#include <QString>

#include <functional>
#include <optional>

namespace orvane {

// The signed-in account as the wipe, the launch and the routing see it.
struct AccountIdentity {
    std::optional<QString> userID;
    // The owner key of the account against the configured API origin.
    std::optional<QString> ownerNamespace;
    std::optional<QString> localSessionID;

    bool operator==(const AccountIdentity&) const = default;
};

// Where currentAccountIdentity reads from; tests put their own readings in.
struct SessionReading {
    // The session file read under its exclusive lock; any failure on the way is an error.
    std::function<AuthStoreResult<std::optional<AuthSessionSnapshot>>()> readLocked;
    // loadSessionSnapshot().
    std::function<std::optional<AuthSessionSnapshot>()> load;
    std::function<QString()> apiBaseURL;

    static SessionReading live();
    static SessionReading of(const AuthSessionStore& store, const QString& apiBaseURL);
};

// User id (lower-case UUID), owner key and local session id of the session file, read under its lock.
// When that read yields no account identity, the user id is the token's subject as loadSessionSnapshot
// finds it, with no key and no local session id. Blocks while another process holds the lock.
AccountIdentity currentAccountIdentity();
AccountIdentity currentAccountIdentity(const SessionReading& reading);

} // namespace orvane
