#pragma once

#include "foundation/files/AtomicFile.h"
#include "foundation/json/Json.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orvane {

// Posted by the engine client whenever it publishes a new signed-in state; user info "authenticated" (bool).
inline constexpr const char* kAuthStateChangedNotification = "Orvane.authStateChanged";
inline constexpr const char* kAuthStateAuthenticatedKey = "authenticated";

enum class AuthSessionError { changed, storage, invalidToken, refreshBusy };

// Why no session is stored: nothing there or the user signed out; the sign-in service refused the session and the
// store ended it; a session file is there that cannot be read; a sign-out cut short was finished at the next start
// (before or after Link was disconnected).
enum class SessionEnd { signedOut, refused, unreadable, signOutFinished, signOutFinishedLinkInDoubt };

// The sentence a user sees when a caller shows the error.
QString description(AuthSessionError error);

// What a store operation fails with: one of the session errors, or a file-system failure passed on
// as the system reported it (creating the folder, reading the file).
struct AuthStoreError {
    std::variant<AuthSessionError, FileError> value;

    AuthStoreError(AuthSessionError e)
        : value(e)
    {
    }
    AuthStoreError(FileError e)
        : value(std::move(e))
    {
    }

    bool is(AuthSessionError e) const;
    std::optional<AuthSessionError> sessionError() const;
    QString description() const;
};

template <class T>
using AuthStoreResult = std::expected<T, AuthStoreError>;

// One session as stored in token.json.
struct AuthSessionSnapshot {
    QString accessToken;
    QString refreshToken;
    QString localSessionID;
    QString revision;

    bool operator==(const AuthSessionSnapshot&) const = default;

    static json::Decoded<AuthSessionSnapshot> decode(const QJsonValue& value);
    QJsonObject encode() const;
};

// Both absent, or both present with the same local session id. A refresh (new tokens and revision)
// keeps the session the same; a sign-out or another sign-in does not.
bool sameLocalSession(const std::optional<AuthSessionSnapshot>& a, const std::optional<AuthSessionSnapshot>& b);

// An open descriptor of a lock or lease file; closing it releases any flock held on it.
class AuthLockFile {
public:
    AuthLockFile() = default;
    explicit AuthLockFile(int fd)
        : m_fd(fd)
    {
    }
    AuthLockFile(AuthLockFile&& other) noexcept;
    AuthLockFile& operator=(AuthLockFile&& other) noexcept;
    AuthLockFile(const AuthLockFile&) = delete;
    AuthLockFile& operator=(const AuthLockFile&) = delete;
    ~AuthLockFile();

    int fd() const { return m_fd; }
    int release(); // gives up ownership of the descriptor
    void close();

private:
    int m_fd = -1;
};

// Holding the object holds the refresh lease; the last reference going closes the descriptor
// and so releases the lock.
class AuthRefreshLease {
public:
    explicit AuthRefreshLease(int fd)
        : fd(fd)
    {
    }
    AuthRefreshLease(const AuthRefreshLease&) = delete;
    AuthRefreshLease& operator=(const AuthRefreshLease&) = delete;
    ~AuthRefreshLease();

    const int fd;
};

// How a lease wait measures time and sleeps; tests count the attempts.
struct LeaseWait {
    std::function<std::chrono::milliseconds()> uptime;
    std::function<void(std::chrono::milliseconds)> sleep;

    static LeaseWait live();
};

// The session file shared with the agent daemon. There is no copy in memory: every reader re-reads
// the file under an exclusive flock on "<path>.lock" (`loadSessionSnapshot` first asks stat() whether
// the file is still the settled version it read last), and every write replaces it atomically with a
// new revision so a compare-and-swap notices anyone's change.
class AuthSessionStore {
public:
    explicit AuthSessionStore(QString path)
        : m_path(std::move(path))
    {
    }
    // token.json in `folder`.
    static AuthSessionStore inFolder(const QString& folder);
    // token.json in the configuration folder: the store every component uses.
    static AuthSessionStore standard();

    const QString& path() const { return m_path; }

    static constexpr std::chrono::milliseconds kLeasePollInterval{50};

    // `path` + suffix, opened read-write and created 0600; the folder is forced to 0700 and the
    // file to 0600 on every open.
    AuthStoreResult<AuthLockFile> openLockFile(const QString& suffix) const;
    // The lock file opened and exclusively locked (waits without limit); a lock failure is `storage`.
    AuthStoreResult<AuthLockFile> lockSessionFile() const;

    // Non-blocking attempts every 0.05 s until `timeoutSeconds` have passed; `refreshBusy` after that.
    // Sleeps: never call on the GUI thread.
    AuthStoreResult<std::shared_ptr<AuthRefreshLease>> acquireRefreshLease(
        double timeoutSeconds, const LeaseWait& wait = LeaseWait::live()) const;
    // One non-blocking attempt on the open lease file: the lease (which then owns the descriptor),
    // null while another party holds it, `refreshBusy` on any other lock failure.
    static AuthStoreResult<std::shared_ptr<AuthRefreshLease>> tryRefreshLease(AuthLockFile& leaseFile);

    // The caller holds the file lock. Writing and clearing also remove the temporary files of writes
    // that died before their rename: under the lock no writer can be mid-write.
    AuthStoreResult<std::optional<AuthSessionSnapshot>> readSnapshot() const;
    AuthStoreResult<void> writeSnapshot(const AuthSessionSnapshot& snapshot) const;
    AuthStoreResult<void> clear(const std::optional<AuthSessionSnapshot>& matching) const;

    // These take the file lock themselves.
    AuthStoreResult<AuthSessionSnapshot> currentSnapshot(const AuthSessionSnapshot& matching) const;
    AuthStoreResult<void> saveSignIn(const QString& accessToken, const QString& refreshToken,
                                     const std::optional<AuthSessionSnapshot>& replacing) const;
    AuthStoreResult<void> replaceTokens(const AuthSessionSnapshot& expected, const QString& accessToken,
                                        const QString& refreshToken) const;
    // Ends `refused` when it is still the stored session: the file goes and a note beside it says why. False when
    // the file holds another session (or none) by now.
    AuthStoreResult<bool> endRefused(const AuthSessionSnapshot& refused) const;
    // Notes why the session ended (a sign-out finished on its own); only while no session is stored. A sign-in or a
    // sign-out removes the note.
    AuthStoreResult<void> noteEnd(SessionEnd end) const;
    // Why no session is stored; `signedOut` while one is.
    SessionEnd endReason() const;

    // "<iss without leading/trailing '/'>|<sub as a lower-case UUID>"; no signature or expiry check.
    static std::expected<QString, AuthSessionError> accountIdentity(const QString& token);

private:
    AuthStoreResult<void> syncFolder() const;
    QString endNotePath() const;
    void removeEndNote() const;
    void removeAbandonedTemporaryFiles() const;
    // Takes the file lock and writes `next` only while the file still holds `expected`.
    AuthStoreResult<void> swapSnapshot(const std::optional<AuthSessionSnapshot>& expected,
                                       const AuthSessionSnapshot& next) const;

    QString m_path;
};

// The current session of the standard store, or absent on any failure. Migrates a file without ids.
std::optional<AuthSessionSnapshot> loadSessionSnapshot();
std::optional<AuthSessionSnapshot> loadSessionSnapshot(const AuthSessionStore& store);

} // namespace orvane
