#include "session/AuthSessionStore.h"

#include "config/Configuration.h"
#include "foundation/json/Fields.h"
#include "foundation/json/Json.h"
#include "foundation/strict/Strict.h"
#include "session/JwtClaims.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace orvane {

namespace {

int closeRetrying(int fd)
{
    // Linux closes the descriptor even when close() reports EINTR: never retry.
    return ::close(fd);
}

int flockRetrying(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

FileError fileError(const QString& step, const QString& path)
{
    return FileError{errno, step, path};
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QFileInfo(path).absolutePath();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// What stat() says of one version of the session file. Every write renames a new file into place
// (a new inode); a writer that rewrote the file in place would change its size or times.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    static FileStamp of(const struct stat& info)
    {
        return {info.st_dev, info.st_ino, info.st_size,
                qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
    }
    bool operator==(const FileStamp&) const = default;
};

// File times have the resolution of the kernel's clock tick (10 ms at most), so a rewrite within the
// same tick could leave them unchanged. A stamp counts only once the file has kept it for several
// ticks: until then every read goes to the file.
constexpr qint64 kSettledStampNs = 50'000'000;

bool stampIsSettled(const FileStamp& stamp)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNs = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return nowNs - std::max(stamp.modifiedNs, stamp.changedNs) >= kSettledStampNs;
}

// The last complete session this thread parsed. When its bytes are the same as last time the parse
// (JSON, token identity, ids) is skipped; when the file still has the settled stamp it had then,
// the read is skipped too.
struct ParsedSession {
    QString path;
    QByteArray bytes;
    AuthSessionSnapshot snapshot;
    std::optional<FileStamp> settledStamp;
};
thread_local std::optional<ParsedSession> t_lastParsed;

// The session this thread parsed last from `path`, while the file there is still that version.
std::optional<AuthSessionSnapshot> lastParsedIfUnchanged(const QString& path)
{
    if (!t_lastParsed || !t_lastParsed->settledStamp || t_lastParsed->path != path)
        return std::nullopt;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || FileStamp::of(info) != *t_lastParsed->settledStamp)
        return std::nullopt;
    return t_lastParsed->snapshot;
}

// The whole file, absent when there is none, or an error as the system reported it. `stamp`, when
// given, gets the stamp of the file that was read.
std::expected<std::optional<QByteArray>, FileError> readWholeFile(const QString& path,
                                                                  std::optional<FileStamp>* stamp = nullptr)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::optional<QByteArray>{};
        return std::unexpected(fileError(QStringLiteral("open"), path));
    }
    QByteArray data;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FileError error = fileError(QStringLiteral("read"), path);
            closeRetrying(fd);
            return std::unexpected(error);
        }
        data.append(buffer, n);
        // A regular file reads short only at its end: no second call to learn that.
        if (static_cast<size_t>(n) < sizeof buffer)
            break;
    }
    if (stamp) {
        struct stat info {};
        *stamp = ::fstat(fd, &info) == 0 ? std::optional(FileStamp::of(info)) : std::nullopt;
    }
    closeRetrying(fd);
    return std::optional<QByteArray>(std::move(data));
}

// "token.json.<UUID>", the UUID freshly made in upper-case canonical form: the temporary file of
// one atomic write.
QString temporaryName(const QString& path)
{
    return QFileInfo(path).fileName() + QLatin1Char('.') + strict::newUuidString();
}

bool isTemporaryName(const QString& name, const QString& path)
{
    const QString prefix = QFileInfo(path).fileName() + QLatin1Char('.');
    if (!name.startsWith(prefix))
        return false;
    const QString rest = name.mid(prefix.size());
    const auto uuid = strict::parseUuid(rest);
    return uuid && strict::uuidString(*uuid) == rest;
}

// The folder exists with mode 0700: the common case costs one stat.
bool isPrivateFolder(const QString& folder)
{
    struct stat st {};
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode)
           && (st.st_mode & 07777) == 0700;
}

} // namespace

QString description(AuthSessionError error)
{
    switch (error) {
    case AuthSessionError::changed:
        return QStringLiteral("Import paused because the account changed. Sign in and retry.");
    case AuthSessionError::storage:
        return QStringLiteral("Could not save sign-in changes on this computer. Please retry.");
    case AuthSessionError::invalidToken:
        return QStringLiteral("Invalid sign-in response. Please sign in again.");
    case AuthSessionError::refreshBusy:
        return QStringLiteral("Sign-in is refreshing. Please retry.");
    }
    return {};
}

bool AuthStoreError::is(AuthSessionError e) const
{
    const auto* own = std::get_if<AuthSessionError>(&value);
    return own && *own == e;
}

std::optional<AuthSessionError> AuthStoreError::sessionError() const
{
    if (const auto* own = std::get_if<AuthSessionError>(&value))
        return *own;
    return std::nullopt;
}

QString AuthStoreError::description() const
{
    if (const auto* own = std::get_if<AuthSessionError>(&value))
        return orvane::description(*own);
    return std::get<FileError>(value).description();
}

namespace {

const auto kAuthSessionSnapshotFields = json::fields<AuthSessionSnapshot>(
    json::required("access_token", &AuthSessionSnapshot::accessToken),
    json::required("refresh_token", &AuthSessionSnapshot::refreshToken),
    json::required("local_session_id", &AuthSessionSnapshot::localSessionID),
    json::required("revision", &AuthSessionSnapshot::revision));

} // namespace

json::Decoded<AuthSessionSnapshot> AuthSessionSnapshot::decode(const QJsonValue& value)
{
    return kAuthSessionSnapshotFields.decode(value);
}

QJsonObject AuthSessionSnapshot::encode() const
{
    return kAuthSessionSnapshotFields.encode(*this);
}

bool sameLocalSession(const std::optional<AuthSessionSnapshot>& a, const std::optional<AuthSessionSnapshot>& b)
{
    if (!a)
        return !b;
    return b && b->localSessionID == a->localSessionID;
}

AuthLockFile::AuthLockFile(AuthLockFile&& other) noexcept
    : m_fd(other.release())
{
}

AuthLockFile& AuthLockFile::operator=(AuthLockFile&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

AuthLockFile::~AuthLockFile()
{
    close();
}

int AuthLockFile::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void AuthLockFile::close()
{
    if (m_fd >= 0)
        closeRetrying(m_fd);
    m_fd = -1;
}

AuthRefreshLease::~AuthRefreshLease()
{
    if (fd >= 0)
        closeRetrying(fd);
}

LeaseWait LeaseWait::live()
{
    return LeaseWait{
        [] {
            timespec ts{};
            ::clock_gettime(CLOCK_MONOTONIC, &ts);
            return std::chrono::milliseconds(static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
        },
        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
    };
}

AuthSessionStore AuthSessionStore::inFolder(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')))
        return AuthSessionStore(folder + QStringLiteral("token.json"));
    return AuthSessionStore(folder + QStringLiteral("/token.json"));
}

AuthSessionStore AuthSessionStore::standard()
{
    // The store makes its folder itself, under its lock, before anything is written.
    return inFolder(configDirectoryPath());
}

AuthStoreResult<AuthLockFile> AuthSessionStore::openLockFile(const QString& suffix) const
{
    const QString folder = folderOf(m_path);
    if (isPrivateFolder(folder)) {
        // Nothing to create or change.
    } else if (auto made = ensurePrivateFolder(folder); !made) {
        // A folder that exists but whose mode could not be set is a storage failure; a folder that
        // could not be created is reported as the file system said.
        if (!QFileInfo(folder).isDir())
            return std::unexpected(made.error());
        return std::unexpected(AuthSessionError::storage);
    }
    const QByteArray native = QFile::encodeName(m_path + suffix);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(AuthSessionError::storage);
    AuthLockFile file(fd);
    if (::fchmod(fd, 0600) != 0)
        return std::unexpected(AuthSessionError::storage);
    return file;
}

AuthStoreResult<AuthLockFile> AuthSessionStore::lockSessionFile() const
{
    auto file = openLockFile(QStringLiteral(".lock"));
    if (!file)
        return std::unexpected(file.error());
    if (flockRetrying(file->fd(), LOCK_EX) != 0)
        return std::unexpected(AuthSessionError::storage);
    return file;
}

AuthStoreResult<std::shared_ptr<AuthRefreshLease>> AuthSessionStore::acquireRefreshLease(double timeoutSeconds,
                                                                                         const LeaseWait& wait) const
{
    auto file = openLockFile(QStringLiteral(".refresh.lock"));
    if (!file)
        return std::unexpected(file.error());
    const auto start = wait.uptime();
    const auto timeout = std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000.0));
    for (;;) {
        auto attempt = tryRefreshLease(*file);
        if (!attempt || *attempt)
            return attempt;
        if (start + timeout <= wait.uptime())
            break;
        wait.sleep(kLeasePollInterval);
    }
    return std::unexpected(AuthSessionError::refreshBusy);
}

AuthStoreResult<std::shared_ptr<AuthRefreshLease>> AuthSessionStore::tryRefreshLease(AuthLockFile& leaseFile)
{
    if (flockRetrying(leaseFile.fd(), LOCK_EX | LOCK_NB) == 0)
        return std::make_shared<AuthRefreshLease>(leaseFile.release());
    if (errno != EWOULDBLOCK)
        return std::unexpected(AuthSessionError::refreshBusy);
    return std::shared_ptr<AuthRefreshLease>();
}

AuthStoreResult<std::optional<AuthSessionSnapshot>> AuthSessionStore::readSnapshot() const
{
    using Absent = std::optional<AuthSessionSnapshot>;
    std::optional<FileStamp> stamp;
    auto bytes = readWholeFile(m_path, &stamp);
    if (!bytes)
        return std::unexpected(bytes.error());
    if (!*bytes)
        return Absent{};
    const std::optional<FileStamp> settledStamp = stamp && stampIsSettled(*stamp) ? stamp : std::nullopt;
    if (t_lastParsed && t_lastParsed->bytes == **bytes && t_lastParsed->path == m_path) {
        t_lastParsed->settledStamp = settledStamp;
        return Absent(t_lastParsed->snapshot);
    }

    const auto parsed = json::decodeBytes<QJsonObject>(**bytes);
    if (!parsed)
        return Absent{};
    const QJsonObject& object = *parsed;

    const QJsonValue access = object.value(QStringLiteral("access_token"));
    const QJsonValue refresh = object.value(QStringLiteral("refresh_token"));
    if (!access.isString() || !refresh.isString() || refresh.toString().isEmpty())
        return Absent{};
    if (!accountIdentity(access.toString()))
        return Absent{};

    if (!object.contains(QStringLiteral("local_session_id")) || !object.contains(QStringLiteral("revision"))) {
        // A file from a writer that knows no ids: give it both, once.
        AuthSessionSnapshot migrated{access.toString(), refresh.toString(), strict::newUuidString(),
                                     strict::newUuidString()};
        if (auto written = writeSnapshot(migrated); !written)
            return std::unexpected(written.error());
        return Absent(std::move(migrated));
    }

    auto decoded = AuthSessionSnapshot::decode(object);
    if (!decoded)
        return Absent{};
    if (!strict::parseUuid(decoded->localSessionID) || !strict::parseUuid(decoded->revision))
        return Absent{};
    t_lastParsed = ParsedSession{m_path, std::move(**bytes), *decoded, settledStamp};
    return Absent(std::move(*decoded));
}

AuthStoreResult<void> AuthSessionStore::writeSnapshot(const AuthSessionSnapshot& snapshot) const
{
    removeAbandonedTemporaryFiles();
    AtomicWriteOptions options;
    options.tempName = temporaryName(m_path);
    options.mode = 0600;
    options.syncFolder = true;
    if (!writeFileAtomically(m_path, json::compactBytes(snapshot.encode()), options))
        return std::unexpected(AuthSessionError::storage);
    return {};
}

AuthStoreResult<void> AuthSessionStore::syncFolder() const
{
    const QByteArray native = QFile::encodeName(folderOf(m_path));
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0)
        return std::unexpected(AuthSessionError::storage);
    const int rc = ::fsync(fd);
    closeRetrying(fd);
    if (rc != 0)
        return std::unexpected(AuthSessionError::storage);
    return {};
}

void AuthSessionStore::removeAbandonedTemporaryFiles() const
{
    // A writer killed between creating its temporary file and the rename leaves a full copy of the
    // session behind. Removal is best effort: the caller's own write or clear goes on regardless.
    const QDir folder(folderOf(m_path));
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (isTemporaryName(name, m_path))
            ::unlink(QFile::encodeName(folder.filePath(name)).constData());
    }
}

AuthStoreResult<void> AuthSessionStore::clear(const std::optional<AuthSessionSnapshot>& matching) const
{
    auto current = readSnapshot();
    if (!current)
        return std::unexpected(current.error());
    if (*current != matching)
        return std::unexpected(AuthSessionError::changed);
    // A leftover copy would keep the tokens on disk after the sign-out.
    removeAbandonedTemporaryFiles();
    // The user's own sign-out: an older reason no longer applies.
    removeEndNote();
    if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT)
        return std::unexpected(AuthSessionError::storage);
    return syncFolder();
}

namespace {

struct EndWord {
    SessionEnd end;
    const char* word;
};

constexpr EndWord kEndWords[] = {
    {SessionEnd::refused, "refused"},
    {SessionEnd::signOutFinished, "sign_out_finished"},
    {SessionEnd::signOutFinishedLinkInDoubt, "sign_out_finished_link_in_doubt"},
};

} // namespace

QString AuthSessionStore::endNotePath() const
{
    return m_path + QStringLiteral(".ended");
}

void AuthSessionStore::removeEndNote() const
{
    ::unlink(QFile::encodeName(endNotePath()).constData());
}

AuthStoreResult<bool> AuthSessionStore::endRefused(const AuthSessionSnapshot& refused) const
{
    auto lock = lockSessionFile();
    if (!lock)
        return std::unexpected(lock.error());
    auto current = readSnapshot();
    if (!current)
        return std::unexpected(current.error());
    if (*current != refused)
        return false;
    // The note goes first: a crash between the two leaves the session and a stale note, which the next sign-in or
    // refusal replaces, never a missing session without its reason.
    AtomicWriteOptions options;
    options.tempName = QFileInfo(endNotePath()).fileName() + QLatin1Char('.') + strict::newUuidString();
    const QByteArray note = json::compactBytes(QJsonObject{{QStringLiteral("reason"), QStringLiteral("refused")}});
    if (!writeFileAtomically(endNotePath(), note, options))
        return std::unexpected(AuthSessionError::storage);
    removeAbandonedTemporaryFiles();
    if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT)
        return std::unexpected(AuthSessionError::storage);
    if (auto synced = syncFolder(); !synced)
        return std::unexpected(synced.error());
    return true;
}

AuthStoreResult<void> AuthSessionStore::noteEnd(SessionEnd end) const
{
    const auto word = std::ranges::find(kEndWords, end, &EndWord::end);
    auto lock = lockSessionFile();
    if (!lock)
        return std::unexpected(lock.error());
    if (QFileInfo::exists(m_path))
        return std::unexpected(AuthSessionError::changed);
    if (word == std::end(kEndWords)) {
        removeEndNote();
        return {};
    }
    AtomicWriteOptions options;
    options.tempName = QFileInfo(endNotePath()).fileName() + QLatin1Char('.') + strict::newUuidString();
    const QByteArray note = json::compactBytes(QJsonObject{{QStringLiteral("reason"), QLatin1String(word->word)}});
    if (!writeFileAtomically(endNotePath(), note, options))
        return std::unexpected(AuthSessionError::storage);
    return {};
}

SessionEnd AuthSessionStore::endReason() const
{
    auto lock = lockSessionFile();
    if (!lock)
        return SessionEnd::signedOut;
    const auto current = readSnapshot();
    if (current && *current)
        return SessionEnd::signedOut;
    // A file that is there but gives no session: its tokens could not be read.
    if (QFileInfo::exists(m_path))
        return SessionEnd::unreadable;
    const auto bytes = readWholeFile(endNotePath());
    if (!bytes || !*bytes)
        return SessionEnd::signedOut;
    const auto note = json::decodeBytes<QJsonObject>(**bytes);
    if (!note)
        return SessionEnd::signedOut;
    const QString reason = note->value(QStringLiteral("reason")).toString();
    for (const EndWord& word : kEndWords) {
        if (reason == QLatin1String(word.word))
            return word.end;
    }
    return SessionEnd::signedOut;
}

AuthStoreResult<AuthSessionSnapshot> AuthSessionStore::currentSnapshot(const AuthSessionSnapshot& matching) const
{
    auto current = [&]() -> AuthStoreResult<std::optional<AuthSessionSnapshot>> {
        auto lock = lockSessionFile();
        if (!lock)
            return std::unexpected(lock.error());
        return readSnapshot();
    }();
    if (!current)
        return std::unexpected(current.error());
    if (!*current || (*current)->localSessionID != matching.localSessionID)
        return std::unexpected(AuthSessionError::changed);
    const auto currentIdentity = accountIdentity((*current)->accessToken);
    if (!currentIdentity)
        return std::unexpected(currentIdentity.error());
    const auto expectedIdentity = accountIdentity(matching.accessToken);
    if (!expectedIdentity)
        return std::unexpected(expectedIdentity.error());
    if (*currentIdentity != *expectedIdentity)
        return std::unexpected(AuthSessionError::changed);
    return std::move(**current);
}

AuthStoreResult<void> AuthSessionStore::saveSignIn(const QString& accessToken, const QString& refreshToken,
                                                   const std::optional<AuthSessionSnapshot>& replacing) const
{
    if (auto identity = accountIdentity(accessToken); !identity)
        return std::unexpected(identity.error());
    if (refreshToken.isEmpty())
        return std::unexpected(AuthSessionError::invalidToken);
    auto saved = swapSnapshot(replacing, {accessToken, refreshToken, strict::newUuidString(), strict::newUuidString()});
    // Signed in again: whatever ended the last session is no longer news.
    if (saved)
        removeEndNote();
    return saved;
}

AuthStoreResult<void> AuthSessionStore::replaceTokens(const AuthSessionSnapshot& expected, const QString& accessToken,
                                                      const QString& refreshToken) const
{
    const auto newIdentity = accountIdentity(accessToken);
    if (!newIdentity)
        return std::unexpected(newIdentity.error());
    const auto expectedIdentity = accountIdentity(expected.accessToken);
    if (!expectedIdentity)
        return std::unexpected(expectedIdentity.error());
    if (*newIdentity != *expectedIdentity || refreshToken.isEmpty())
        return std::unexpected(AuthSessionError::changed);
    return swapSnapshot(expected, {accessToken, refreshToken, expected.localSessionID, strict::newUuidString()});
}

AuthStoreResult<void> AuthSessionStore::swapSnapshot(const std::optional<AuthSessionSnapshot>& expected,
                                                     const AuthSessionSnapshot& next) const
{
    auto lock = lockSessionFile();
    if (!lock)
        return std::unexpected(AuthSessionError::storage);
    auto current = readSnapshot();
    if (!current)
        return std::unexpected(current.error());
    if (*current != expected)
        return std::unexpected(AuthSessionError::changed);
    return writeSnapshot(next);
}

std::expected<QString, AuthSessionError> AuthSessionStore::accountIdentity(const QString& token)
{
    const auto invalid = std::unexpected(AuthSessionError::invalidToken);
    const QStringList segments = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (segments.size() != 3)
        return invalid;
    const auto claims = jwtPayload(segments.at(1));
    if (!claims)
        return invalid;
    const QJsonValue iss = claims->value(QStringLiteral("iss"));
    const QJsonValue sub = claims->value(QStringLiteral("sub"));
    if (!iss.isString() || !iss.toString().startsWith(QLatin1String("https://")) || !sub.isString())
        return invalid;
    const auto subject = strict::parseUuid(sub.toString());
    if (!subject)
        return invalid;
    QString issuer = iss.toString();
    qsizetype begin = 0;
    qsizetype end = issuer.size();
    while (begin < end && issuer.at(begin) == QLatin1Char('/'))
        ++begin;
    while (end > begin && issuer.at(end - 1) == QLatin1Char('/'))
        --end;
    return issuer.mid(begin, end - begin) + QLatin1Char('|') + strict::uuidString(*subject).toLower();
}

std::optional<AuthSessionSnapshot> loadSessionSnapshot(const AuthSessionStore& store)
{
    // Writers replace the file whole under the lock, so a file that is still the version read last
    // needs neither the lock nor a read.
    if (auto unchanged = lastParsedIfUnchanged(store.path()))
        return unchanged;
    auto lock = store.lockSessionFile();
    if (!lock)
        return std::nullopt;
    auto snapshot = store.readSnapshot();
    if (!snapshot)
        return std::nullopt;
    return std::move(*snapshot);
}

std::optional<AuthSessionSnapshot> loadSessionSnapshot()
{
    return loadSessionSnapshot(AuthSessionStore::standard());
}

} // namespace orvane
