/*
 * Works out who is signed in from the stored session. A snapshot read under the file lock gives
 * user id, owner key and local session id together; when it yields no identity, a second load
 * supplies just the token's subject. SessionReading holds the readers as functions, so the same
 * logic runs on the live store or on a given one.
 */
#include "account/AccountIdentity.h"

#include "account/OwnerKey.h"
#include "config/Configuration.h"
#include "session/JwtClaims.h"

namespace orvane {

namespace {

AuthStoreResult<std::optional<AuthSessionSnapshot>> readUnderLock(const AuthSessionStore& store)
{
    auto lock = store.lockSessionFile();
    if (!lock)
        return std::unexpected(lock.error());
    return store.readSnapshot(); // closing `lock` afterwards releases it
}

} // namespace

SessionReading SessionReading::of(const AuthSessionStore& store, const QString& apiBaseURL)
{
    // The lambdas hold copies of the store and the URL, so the reading may outlive both arguments.
    return SessionReading{
        [store] { return readUnderLock(store); },
        [store] { return loadSessionSnapshot(store); },
        [apiBaseURL] { return apiBaseURL; },
    };
}

SessionReading SessionReading::live()
{
    // The folder and the base URL are looked up on each reading, as the rest of the application does.
    return SessionReading{
        [] { return readUnderLock(AuthSessionStore::standard()); },
        [] { return loadSessionSnapshot(); },
        [] { return orvane::apiBaseURL(); },
    };
}

AccountIdentity currentAccountIdentity(const SessionReading& reading)
{
    // A failed read, an empty session and an identity that can't be derived or split all fall
    // through to the fallback.
    if (const auto read = reading.readLocked(); read && *read) {
        const AuthSessionSnapshot& snapshot = **read;
        if (const auto identity = AuthSessionStore::accountIdentity(snapshot.accessToken)) {
            if (const auto parts = splitAccountIdentity(*identity))
                return AccountIdentity{parts->userID, ownerKey(snapshot.accessToken, reading.apiBaseURL()),
                                       snapshot.localSessionID};
        }
    }
    const auto fallback = reading.load();
    return AccountIdentity{fallback ? jwtSubject(fallback->accessToken) : std::nullopt, std::nullopt, std::nullopt};
}

AccountIdentity currentAccountIdentity()
{
    return currentAccountIdentity(SessionReading::live());
}

} // namespace orvane
