/*
 * Removes an account's Link card items from the Keychain and leaves files that tell other
 * processes the cards are disabled. cleanUpLinkCards does the work under a per-account file lock:
 * pending marker, disabled marker, a record in the defaults, the Keychain step, then the record
 * and the pending marker are cleared. Whatever is left after a failure or crash is picked up by
 * finishPendingLinkCardCleanup or linkCardCleanupSettled, which run the cleanup again.
 * reenableLinkCards takes the same lock and deletes the disabled marker once no cleanup is pending
 * and the wallet grant is active.
 */
#include "account/LinkCardCleanup.h"

#include "foundation/files/NoFollowTree.h"

#include "HostKeychainAccess.h"
#include "LinkCard.h"
#include "authorization/HostKeychain.h"
#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/files/AtomicFile.h"
#include "foundation/log/Log.h"
#include "foundation/strict/Strict.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// finishPendingLinkCardCleanup finds markers by this prefix and the suffix below, so a change to
// either would leave markers already on disk unnoticed.
const QString kPendingPrefix = QStringLiteral("link_card_cleanup_pending_");
const QString kMarkerSuffix = QStringLiteral(".marker");

// Cleanup and re-enabling must lock this same file, or they would not exclude each other.
QString lockPath(const QString& home, const QString& id)
{
    return home + QStringLiteral("/link_card_index_") + id + QStringLiteral(".lock");
}

QString pendingMarkerPath(const QString& home, const QString& id)
{
    return home + QLatin1Char('/') + kPendingPrefix + id + kMarkerSuffix;
}

QString disabledMarkerPath(const QString& home, const QString& id)
{
    return home + QStringLiteral("/link_card_disabled_") + id + kMarkerSuffix;
}

std::function<void()>& afterPendingMarkerHook()
{
    static std::function<void()> hook;
    return hook;
}

// The folder is shared with the agent: a link planted under one of our names is never followed.
int openFile(const QString& path, int flags)
{
    const QByteArray bytes = QFile::encodeName(path);
    int fd;
    do {
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and, with it,
        // the lock. The mode matters only when O_CREAT makes the file.
        fd = ::open(bytes.constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The account's exclusive flock, waited for; unlocked and closed when it goes.
class AccountLock {
public:
    // The two are told apart for reenableLinkCards, which takes a failed open as nothing to undo
    // but a failed lock as a failure.
    enum class Failure { open, lock };

    // With `create`, a missing lock file is made and its mode set to 0600 before locking.
    static std::expected<AccountLock, Failure> take(const QString& path, bool create)
    {
        const int fd = openFile(path, create ? O_RDWR | O_CREAT : O_RDWR);
        if (fd < 0)
            return std::unexpected(Failure::open);
        // From here the object owns the descriptor, so the early returns below close it; m_locked
        // is still false, so they do not unlock.
        AccountLock lock(fd);
        if (create && ::fchmod(fd, 0600) != 0)
            return std::unexpected(Failure::lock);
        int result;
        do {
            result = ::flock(fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0)
            return std::unexpected(Failure::lock);
        lock.m_locked = true;
        return lock;
    }

    // Empties the source, so that just one of the two objects unlocks and closes the descriptor.
    AccountLock(AccountLock&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
        , m_locked(std::exchange(other.m_locked, false))
    {
    }
    AccountLock& operator=(AccountLock&&) = delete;
    ~AccountLock()
    {
        if (m_fd < 0)
            return;
        // An flock belongs to the open file description, so closing alone would not release it
        // while a forked child still held a copy of the descriptor.
        if (m_locked)
            ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }

private:
    explicit AccountLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
    bool m_locked = false;
};

// Closes `fd` and answers `ok`.
bool closeWith(int fd, bool ok)
{
    ::close(fd);
    return ok;
}

// The file stays empty because its presence is the whole message. The explicit chmod also corrects
// the mode of a file that already existed.
bool writePendingMarker(const QString& path)
{
    const int fd = openFile(path, O_WRONLY | O_CREAT);
    if (fd < 0)
        return false;
    return closeWith(fd, ::fchmod(fd, 0600) == 0);
}

// A fresh random UUID each time, so the agent can tell one disabling from the next.
bool writeDisabledMarker(const QString& path)
{
    const int fd = openFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        return false;
    const QByteArray content = strict::newUuidString().toLatin1();
    ssize_t written;
    do {
        written = ::write(fd, content.constData(), size_t(content.size()));
    } while (written < 0 && errno == EINTR);
    // A short write counts as failure, since a cut-off id would be a wrong marker.
    if (written != content.size())
        return closeWith(fd, false);
    // Flushed before success is reported, because the caller goes on to delete Keychain items on
    // the strength of this marker.
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0)
        return closeWith(fd, false);
    return closeWith(fd, true);
}

QStringList pendingList(const Defaults& defaults)
{
    return defaults.stringListValue(QString::fromLatin1(kLinkCardCleanupPendingKey)).value_or(QStringList{});
}

void storePendingList(Defaults& defaults, const QStringList& list)
{
    const QString key = QString::fromLatin1(kLinkCardCleanupPendingKey);
    if (list.isEmpty())
        defaults.remove(key);
    else
        defaults.setStringList(key, list);
}

// Step 6: record, run the Keychain step, clear the record.
bool recordAndRun(const QString& userID, Defaults& defaults, const LinkCardKeychainStep& keychainStep)
{
    QStringList list = pendingList(defaults);
    if (!list.contains(userID)) {
        list.append(userID);
        storePendingList(defaults, list);
    }
    // The record has to be stored before the Keychain is touched, so that an interruption during
    // the step leaves something to resume from.
    if (!defaults.synchronize()) {
        systemLog(QStringLiteral("[Orvane] Could not persist pending Link card cleanup"));
        return false;
    }
    // The record stays in the list on failure, and that is what brings the next attempt.
    if (!keychainStep(userID))
        return false;
    // Read again rather than reused, so entries that changed while the step ran are not
    // overwritten with the older copy.
    list = pendingList(defaults);
    list.removeAll(userID);
    storePendingList(defaults, list);
    return defaults.synchronize();
}

void logKeychainFailure(const MandateError& error)
{
    systemLog(QStringLiteral("[Orvane] Link card Keychain cleanup failed: ") + error.name());
}

// The card keys of an index: a JSON object whose every value is a number.
std::optional<QStringList> cardKeys(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // An empty object passes and gives an empty list, so the caller then has just the index to
    // delete.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject index = doc.object();
    for (auto it = index.begin(); it != index.end(); ++it) {
        if (!it.value().isDouble())
            return std::nullopt;
    }
    return index.keys();
}

} // namespace

void setLinkCardCleanupAfterPendingMarkerHook(std::function<void()> hook)
{
    afterPendingMarkerHook() = std::move(hook);
}

// Deletes the cards first and the index last, since the index is the only list of them. If the
// index names cards a and b and deleting b fails, the index survives and a retry still knows both
// names.
bool removeLinkCardKeychainItems(const QString& userID)
{
    const auto id = lowerCaseUuid(userID);
    if (!id)
        return false;
    const QString service = agentKeychainService();
    const QString indexAccount = QString::fromLatin1(LinkCardStore::indexPrefix) + *id;
    const auto index = HostKeychain::read(service, indexAccount);
    if (!index) {
        logKeychainFailure(index.error());
        return false;
    }
    // The read worked but found no index, so no cards are listed for this account and the step
    // counts as done.
    if (!*index)
        return true;
    const auto keys = cardKeys(**index);
    if (!keys) {
        // Stays so on every retry: which cards are this account's cannot be known without the index.
        systemLog(QStringLiteral("[Orvane] Link card index cleanup failed: unreadable index"));
        return false;
    }
    for (const QString& key : *keys) {
        if (auto deleted = HostKeychain::deleteItem(service, QString::fromLatin1(LinkCardStore::cardPrefix) + key);
            !deleted) {
            logKeychainFailure(deleted.error());
            return false;
        }
    }
    if (auto deleted = HostKeychain::deleteItem(service, indexAccount); !deleted) {
        logKeychainFailure(deleted.error());
        return false;
    }
    return true;
}

// Returns true only when every step worked, including removal of the pending marker. An early
// return leaves behind what was already written, and a later run starts again from the top.
bool cleanUpLinkCards(const QString& userID, const QString& home, Defaults& defaults,
                      const LinkCardKeychainStep& keychainStep)
{
    // File names use the lower-case id, so differently cased spellings share one lock and one set
    // of markers; the defaults list keeps the id as it was passed.
    const auto id = lowerCaseUuid(userID);
    if (!id)
        return false;
    if (!ensurePrivateFolder(home)) {
        systemLog(QStringLiteral("[Orvane] Could not prepare Link card cleanup lock"));
        return false;
    }
    // Held from before the pending marker until after it is deleted, so a re-enable never sees a
    // half-done cleanup, also from another process.
    auto lock = AccountLock::take(lockPath(home, *id), true);
    if (!lock)
        return false;
    // Written before the disabled marker, so a stop at any later point leaves a file that
    // finishPendingLinkCardCleanup can find.
    const QString pendingMarker = pendingMarkerPath(home, *id);
    if (!writePendingMarker(pendingMarker))
        return false;
    // Runs with the lock held and only the pending marker newly written.
    if (const auto& hook = afterPendingMarkerHook())
        hook();
    if (!writeDisabledMarker(disabledMarkerPath(home, *id)))
        return false;
    if (!recordAndRun(userID, defaults, keychainStep))
        return false;
    // Last on purpose: while the marker exists, reenableLinkCards refuses. The lock is released
    // after this, on return.
    return ::unlink(QFile::encodeName(pendingMarker).constData()) == 0;
}

// Collects ids from two places, the marker files and the defaults list, because a cleanup can stop
// after writing the marker but before the record is made.
void finishPendingLinkCardCleanup(Defaults& defaults, const QString& home)
{
    QStringList entries;
    const QStringList names = QDir(home).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // Prefix and suffix take 26 and 7 characters, so a name needs more than 33 to have an id
        // between them. A 69-character name leaves 69 - 26 - 7 = 36.
        if (name.size() <= kPendingPrefix.size() + kMarkerSuffix.size() || !name.startsWith(kPendingPrefix)
            || !name.endsWith(kMarkerSuffix))
            continue;
        const QString middle = name.mid(kPendingPrefix.size(),
                                        name.size() - kPendingPrefix.size() - kMarkerSuffix.size());
        // A middle part that is not a UUID is skipped; the others are rewritten in one standard
        // form.
        if (const auto uuid = strict::parseUuid(middle))
            entries.append(strict::uuidString(*uuid));
    }
    entries.append(pendingList(defaults));
    entries.removeDuplicates();
    // One failure does not stop the others; the failed entry keeps its marker or record for the
    // next call.
    for (const QString& entry : entries)
        cleanUpLinkCards(entry, home, defaults);
}

// True when nothing is pending for the account or when the cleanup, run again here, succeeds.
bool linkCardCleanupSettled(const QString& userID, Defaults& defaults, const QString& home)
{
    if (pendingList(defaults).contains(userID))
        return cleanUpLinkCards(userID, home, defaults);
    // Markers are written only for valid UUIDs, so an id that is not one has none to look for.
    const auto id = lowerCaseUuid(userID);
    if (!id)
        return true;
    if (entryExists(pendingMarkerPath(home, *id)))
        return cleanUpLinkCards(userID, home, defaults);
    return true;
}

// Undoes the disabling for one account. The lock is held throughout, so no cleanup can start
// between the checks and the deletion.
bool reenableLinkCards(const QString& userID, const QString& home)
{
    const auto id = lowerCaseUuid(userID);
    if (!id)
        return false;
    // The lock file is not created here: a cleanup makes it before any marker, so a missing one
    // means there is no disabling to undo.
    auto lock = AccountLock::take(lockPath(home, *id), false);
    if (!lock)
        return lock.error() == AccountLock::Failure::open;
    if (entryExists(pendingMarkerPath(home, *id)))
        return false;
    if (!linkWalletGrantActive(*id))
        return false;
    // An absent marker counts as success, so calling this twice gives the same answer.
    return ::unlink(QFile::encodeName(disabledMarkerPath(home, *id)).constData()) == 0 || errno == ENOENT;
}

// The id goes into the Keychain account name exactly as given; reenableLinkCards passes the
// lower-case form.
bool linkWalletGrantActive(const QString& userID)
{
    const auto grant = HostKeychain::read(agentKeychainService(), QStringLiteral("link_wallet:") + userID);
    // A failed read and a missing item both count as no active grant, so in doubt the cards stay
    // disabled.
    if (!grant || !*grant)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(**grant);
    if (!doc.isObject())
        return false;
    const QJsonObject object = doc.object();
    if (!object.value(QStringLiteral("refresh_token")).isString())
        return false;
    const QJsonValue revocation = object.value(QStringLiteral("revocation_state"));
    // A missing field and a JSON null both mean not revoked; any other value, even an empty
    // string, makes the grant inactive.
    return revocation.isUndefined() || revocation.isNull();
}

} // namespace orvane
