/*
 * Removes a deleted account's files and purchase approval key from this computer and reports what
 * stayed. planRemoval inspects the configuration folder and lists paths and failures,
 * removePlanned deletes those paths, then the legacy files and the key follow. wipeDeletedAccount
 * does this once and marks the account pending when a failure is worth a retry; run repeats it
 * from a pending entry. removeLegacyFilesBeforeAgentStart handles the legacy files alone, after
 * asking whether an agent is running. The flags on each failure carry the decisions from the place
 * it was found to the final result.
 */
#include "account/AccountLocalWipe.h"

#include "account/OldRecordsNotice.h"
#include "account/OwnerKey.h"
#include "authorization/PurchaseSigningKey.h"
#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/files/NoFollowTree.h"
#include "foundation/log/Log.h"
#include "foundation/strict/Strict.h"
#include "foundation/strict/TextOrder.h"
#include "mandate/MandateFormat.h"
#include "platform/core/KeychainQueue.h"
#include "session/AuthSessionStore.h"

#include "HostKeychainAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

using Failure = AccountLocalWipe::Failure;

// A failure's fixed text and flags.
struct Reason {
    const char* text;
    // One failure with this flag is enough for wipeDeletedAccount to ask for a retry and for run
    // to return true.
    bool retryable;
    // Set where the owner can't be told. A wipe whose failures all carry it ends as keptOnly.
    bool keptByDesign;
    // Whether the path goes into Result::remaining; the failure is logged either way.
    bool showable;
};

// In each constant below the flags follow the text in the order retryable, keptByDesign, showable.
constexpr Reason kQueueKept{"queue from before accounts were separated; whose it is can't be told, so it is kept",
                            false, true, true};
constexpr Reason kQueueNotListed{"legacy queue is not a regular file the old-records notice lists; not followed", false,
                                 false, true};
constexpr Reason kOwnersLink{"owners/ is a link; not followed", false, false, false};
constexpr Reason kOwnersUninspectable{"owners/ can't be inspected", true, false, false};
constexpr Reason kFragmentNamespaceUnknown{"sign-in fragment kept: the deleted account's namespace is unknown", false,
                                           false, true};
constexpr Reason kFragmentUnreadable{"sign-in fragment couldn't be read; kept, retried at next launch", true, false,
                                     true};
constexpr Reason kFragmentNotSession{
    "sign-in fragment can't be read as a session (a link, not a regular file, or cut short); kept, not followed", false,
    false, true};
constexpr Reason kPollStateLink{"legacy poll state is a link; not followed", false, false, true};
constexpr Reason kPollStateNoOwner{"legacy poll state names no owner; whose it is can't be told, so it is kept", false,
                                   true, true};
constexpr Reason kQuarantineLink{"quarantine is a link; not followed", false, false, false};
constexpr Reason kQuarantineUninspectable{"quarantine can't be inspected", true, false, false};
constexpr Reason kRecordsKept{
    "records from before accounts were separated; whose they are can't be told, so they are kept", false, true, true};
constexpr Reason kQuarantineEntryNotListed{
    "quarantine entry is not a regular file the old-records notice lists; not followed", false, false, true};
constexpr Reason kPlannedUninspectable{"can't be inspected", true, false, true};
constexpr Reason kLegacyNotRegular{"legacy file is not a regular file; not followed", false, false, true};
constexpr Reason kStaleAgent{"a stale agent may still be running; left for the next agent start", true, false, false};
constexpr Reason kNamespaceUnknown{"account namespace unknown; owner directory not found", false, false, false};
constexpr Reason kTokenNotRemoved{"sign-in token could not be removed", false, false, true};
constexpr Reason kAgentRunning{"an agent process was still running", true, false, false};

// Checked twice in readFragment: against the size fstat gives and against the bytes read.
constexpr qint64 kFragmentSizeLimit = 65536;
const QString kFragmentPrefix = QStringLiteral("token.json.");
const QString kQuarantineFolderName = QString::fromLatin1(OldRecordsNotice::kQuarantineFolderName);
const QString kLegacyQueueFileName = QString::fromLatin1(OldRecordsNotice::kLegacyQueueFileName);

Failure failure(const QString& path, const Reason& reason)
{
    return Failure{path, QString::fromUtf8(reason.text), reason.retryable, reason.keptByDesign, reason.showable};
}

// A system error: its text, retryable and shown unless said otherwise.
Failure errorFailure(const QString& path, int code, bool showable = true)
{
    return Failure{path, errnoDescription(code), true, false, showable};
}

// "other" takes in regular files as well as sockets, pipes and devices, so a caller that needs a
// regular file has to test for it separately.
enum class ItemKind { directory, link, other, missing, unreadable };

// The item itself, a final link not followed.
ItemKind classify(const QString& path)
{
    struct stat st {};
    // ENOTDIR means that a parent on the path is no folder, so the item can't exist. Other errors,
    // such as a refused permission, leave open whether it is there, so callers get unreadable and
    // can report it.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ItemKind::missing : ItemKind::unreadable;
    if (S_ISDIR(st.st_mode))
        return ItemKind::directory;
    if (S_ISLNK(st.st_mode))
        return ItemKind::link;
    return ItemKind::other;
}

// Text that is no UUID becomes none and takes no part in matching; a valid one is compared with
// file names in its lower-case form.
std::optional<QString> normalizedUserID(const std::optional<QString>& userID)
{
    return userID ? lowerCaseUuid(*userID) : std::nullopt;
}

// An owner key: 64 characters of 0-9 and a-f.
std::optional<QString> validNamespace(const std::optional<QString>& ownerNamespace)
{
    // The key becomes a path component below owners/, so the fixed length and alphabet also keep
    // "/" and ".." out of the planned path.
    if (!ownerNamespace || ownerNamespace->size() != 64)
        return std::nullopt;
    const bool hex = std::all_of(ownerNamespace->begin(), ownerNamespace->end(),
                                 [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
    return hex ? ownerNamespace : std::nullopt;
}

// True for an empty text, so callers test the length or emptiness themselves.
bool onlyOf(const QString& text, bool (*allowed)(QChar))
{
    return std::all_of(text.begin(), text.end(), allowed);
}

bool isLowerOrUnderscore(QChar c)
{
    return (c >= u'a' && c <= u'z') || c == u'_';
}

bool isFragmentTagCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// The suffixes the agent gives its backfill state files and their temporary copies.
const QStringList& stateEndings()
{
    static const QStringList endings{QStringLiteral(".state.json"), QStringLiteral(".state.json.tmp")};
    return endings;
}

bool isBackfillStateFile(const QString& name, const std::optional<QString>& ownerNamespace,
                         const std::optional<QString>& userID)
{
    for (const QString& ending : stateEndings()) {
        // The dot in front makes the key a whole name component, so a longer run of characters
        // that merely ends in the key does not match.
        if (ownerNamespace && name.endsWith(QLatin1Char('.') + *ownerNamespace + ending))
            return true;
        if (userID) {
            const QString suffix = QStringLiteral("_sealed_backfill.") + *userID + ending;
            // For user id U, contacts_sealed_backfill.U.state.json leaves the kind "contacts" and
            // matches. A bare _sealed_backfill.U.state.json leaves an empty kind, and Contacts2
            // has characters outside a-z and "_", so neither of those does.
            if (name.endsWith(suffix)) {
                const QString kind = name.chopped(suffix.size());
                if (!kind.isEmpty() && onlyOf(kind, isLowerOrUnderscore))
                    return true;
            }
        }
    }
    // In this older-looking form text may stand between the user id and the ending, as in
    // x_encrypted_backfill.U.part.state.json, hence the search inside the name together with a
    // test of the ending.
    if (userID && name.contains(QStringLiteral("_encrypted_backfill.") + *userID))
        return std::any_of(stateEndings().begin(), stateEndings().end(),
                           [&](const QString& ending) { return name.endsWith(ending); });
    return false;
}

// "token.json." followed by a UUID in any case or by eight of a-z, 0-9 and "_"; the lock and lease
// companions are not fragments.
bool isFragmentName(const QString& name)
{
    if (!name.startsWith(kFragmentPrefix))
        return false;
    const QString tail = name.mid(kFragmentPrefix.size());
    if (lowerCaseUuid(tail))
        return true;
    // A tail such as "lock" has four characters and fails both tests. An eight-character tail
    // passes whatever it spells; readFragment then judges the file by its content.
    return tail.size() == 8 && onlyOf(tail, isFragmentTagCharacter);
}

// A file opened read-only without following a final link and without blocking.
struct OpenedFile {
    enum class Outcome { opened, absent, linkOrSocket, failed } outcome = Outcome::failed;
    // Owned by this object and closed in its destructor. Pass the struct by reference: a copy
    // would close the same descriptor a second time.
    int fd = -1;
    int error = 0;
    // Filled once the outcome is opened; not to be relied on otherwise.
    struct stat st {};

    ~OpenedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void openNoFollow(const QString& path, OpenedFile& file)
{
    do {
        // Without O_NONBLOCK, opening a pipe that has no writer would wait for one. O_NOFOLLOW
        // makes a final link fail with ELOOP, which is told apart below.
        file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) {
        file.error = errno;
        // A socket answers EOPNOTSUPP on some systems and ENXIO on Linux.
        if (file.error == ENOENT)
            file.outcome = OpenedFile::Outcome::absent;
        else if (file.error == ELOOP || file.error == EOPNOTSUPP || file.error == ENXIO)
            file.outcome = OpenedFile::Outcome::linkOrSocket;
        else
            file.outcome = OpenedFile::Outcome::failed;
        return;
    }
    // Asking the descriptor and not the path describes the very file that was opened, even if the
    // name is swapped afterwards. When this fails the descriptor is still closed by the
    // destructor.
    if (::fstat(file.fd, &file.st) != 0) {
        file.error = errno;
        file.outcome = OpenedFile::Outcome::failed;
        return;
    }
    file.outcome = OpenedFile::Outcome::opened;
}

// An open file to its end, or its first `limit` + 1 bytes; none on a read error.
std::optional<QByteArray> readAll(int fd, std::optional<qint64> limit = std::nullopt)
{
    QByteArray bytes;
    char buffer[16384];
    // The size is tested before each read of up to 16384 bytes, so with a limit of 65536 the
    // result can reach 81920 bytes. A result above the limit tells the caller that the file is too
    // long.
    while (!limit || bytes.size() <= *limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The bytes read so far are dropped, so a prefix is not parsed as if it were the whole
            // file.
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

struct Fragment {
    // An absent fragment is neither planned nor reported, unreadable is reported with a retry,
    // notSession without one. The two texts below are filled for session alone.
    enum class Kind { absent, session, unreadable, notSession } kind = Kind::absent;
    QString accessToken;
    QString identity; // issuer "|" subject
};

// Sorts a sign-in fragment into one of four kinds for planRemoval. Errors from the system while
// opening, inspecting or reading give unreadable; a wrong file type, an excessive size or content
// without a usable access token gives notSession.
Fragment readFragment(const QString& path)
{
    using Kind = Fragment::Kind;
    OpenedFile file;
    openNoFollow(path, file);
    switch (file.outcome) {
    case OpenedFile::Outcome::absent:
        return {Kind::absent, {}, {}};
    case OpenedFile::Outcome::linkOrSocket:
        return {Kind::notSession, {}, {}};
    case OpenedFile::Outcome::failed:
        return {Kind::unreadable, {}, {}};
    case OpenedFile::Outcome::opened:
        break;
    }
    if (!S_ISREG(file.st.st_mode))
        return {Kind::notSession, {}, {}};
    // An empty file holds no token, so it counts as absent and stays without a report.
    if (file.st.st_size == 0)
        return {Kind::absent, {}, {}};
    if (file.st.st_size > kFragmentSizeLimit)
        return {Kind::notSession, {}, {}};
    const std::optional<QByteArray> bytes = readAll(file.fd, kFragmentSizeLimit);
    if (!bytes)
        return {Kind::unreadable, {}, {}};
    // The file may have grown since fstat, so the bytes really read are measured as well.
    if (bytes->size() > kFragmentSizeLimit)
        return {Kind::notSession, {}, {}};
    // JSON that is cut short parses to a null document, the token is then undefined, and the
    // fragment ends as notSession.
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    const QJsonValue token = document.isObject() ? document.object().value(QStringLiteral("access_token"))
                                                 : QJsonValue();
    if (!token.isString())
        return {Kind::notSession, {}, {}};
    const auto identity = AuthSessionStore::accountIdentity(token.toString());
    if (!identity)
        return {Kind::notSession, {}, {}};
    return {Kind::session, token.toString(), *identity};
}

struct PollState {
    enum class Kind { missing, link, unreadable, noOwner, owner } kind = Kind::missing;
    // Looked at for the unreadable kind alone: true after a system error, false where the content
    // or file type is the obstacle.
    bool retryable = false;
    QString owner;
};

// Reads the owner named in the legacy poll state. The path is classified first and looked at again
// once open, since the file may change between the two steps; what the second look finds decides.
PollState readPollState(const QString& path)
{
    using Kind = PollState::Kind;
    switch (classify(path)) {
    case ItemKind::directory:
        return {Kind::unreadable, false, {}};
    case ItemKind::link:
        return {Kind::link, false, {}};
    case ItemKind::missing:
        return {Kind::missing, false, {}};
    case ItemKind::unreadable:
        return {Kind::unreadable, true, {}};
    case ItemKind::other:
        break;
    }
    // Opened without following, in case the agent swapped it since the look.
    OpenedFile file;
    openNoFollow(path, file);
    if (file.outcome == OpenedFile::Outcome::absent)
        return {Kind::missing, false, {}};
    // ELOOP means a link has taken the file's place since classify looked. The other codes stand
    // for a socket, which a retry would not turn into a readable file.
    if (file.outcome == OpenedFile::Outcome::linkOrSocket)
        return file.error == ELOOP ? PollState{Kind::link, false, {}} : PollState{Kind::unreadable, false, {}};
    if (file.outcome != OpenedFile::Outcome::opened)
        return {Kind::unreadable, true, {}};
    // Anything but a regular file (a socket, a device) is not read: it could block or never end.
    if (!S_ISREG(file.st.st_mode))
        return {Kind::unreadable, false, {}};
    const std::optional<QByteArray> bytes = readAll(file.fd);
    if (!bytes)
        return {Kind::unreadable, true, {}};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return {Kind::unreadable, false, {}};
    const QJsonObject object = document.object();
    // A missing owner and an owner that is no string are kept apart: the first is an old file
    // whose owner can't be told and is kept by design, the second counts as damaged content.
    if (!object.contains(QStringLiteral("owner")))
        return {Kind::noOwner, false, {}};
    const QJsonValue owner = object.value(QStringLiteral("owner"));
    if (!owner.isString())
        return {Kind::unreadable, false, {}};
    return {Kind::owner, false, owner.toString()};
}

// The names in a folder, sorted; a failed listing is reported unless the folder is missing.
QStringList sortedNames(const QString& folder, bool followLastLink, QList<Failure>& failures)
{
    auto names = listFolderEntries(folder, followLastLink);
    if (!names) {
        // A folder that doesn't exist holds nothing to remove, so that is no failure. In either
        // case the empty list lets the caller go on with its remaining steps.
        if (classify(folder) != ItemKind::missing)
            failures.append(errorFailure(folder, names.error(), false));
        return {};
    }
    // Sorting makes the order of planned paths and failures independent of the order in which the
    // file system lists entries.
    std::sort(names->begin(), names->end(), [](const QString& a, const QString& b) { return strict::textLess(a, b); });
    return *names;
}

QString lastComponent(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Plan, remove, legacy files and the approval key: what both wipes do.
QList<Failure> wipeFiles(const QString& configDirectory, const std::optional<QString>& userID,
                         const std::optional<QString>& ownerNamespace, const QString& apiBaseURL,
                         const AccountLocalWipe::ApprovalKeyRemover& removeApprovalKey)
{
    // Planning comes first because removal works from its list. No step stops the next: the
    // failures of all of them are gathered, so one stubborn file does not keep the rest from
    // going.
    AccountLocalWipe::Plan plan = AccountLocalWipe::planRemoval(configDirectory, userID, ownerNamespace, apiBaseURL);
    QList<Failure> failures = plan.failures;
    failures.append(AccountLocalWipe::removePlanned(configDirectory, plan.paths));
    failures.append(AccountLocalWipe::removeLegacyFiles(configDirectory));
    // The key is stored per user, so without a valid user id this step is skipped, and no failure
    // is added for it.
    if (const auto uuid = userID ? strict::parseUuid(*userID) : std::nullopt) {
        if (const auto removed = removeApprovalKey(*uuid, apiBaseURL); !removed) {
            // The key has no path of its own, so the configuration folder stands in for it. Hence
            // the failure is retried but not showable, as the folder would otherwise turn up among
            // the remaining items.
            failures.append(Failure{QDir::cleanPath(configDirectory),
                                    QStringLiteral("purchase approval key not removed from the login keychain: ")
                                        + removed.error().name(),
                                    true, false, false});
        }
    }
    return failures;
}

// Legacy files that are regular files now; the rest is reported.
QStringList collectLegacyFiles(const QString& folder, QList<Failure>& failures)
{
    QStringList collected;
    for (const QString& name : AccountLocalWipe::legacyFileNames()) {
        const QString path = childPath(folder, name);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            // A legacy file that isn't there is the normal case and passes silently.
            if (errno != ENOENT && errno != ENOTDIR)
                failures.append(errorFailure(path, errno));
            continue;
        }
        // A link or a folder that bears a legacy name is left in place and reported without a
        // retry.
        if (!S_ISREG(st.st_mode))
            failures.append(failure(path, kLegacyNotRegular));
        else
            collected.append(path);
    }
    return collected;
}

void unlinkLegacyFiles(const QStringList& paths, QList<Failure>& failures)
{
    for (const QString& path : paths) {
        // A file that vanished between collecting and unlinking is already in the wanted state, so
        // ENOENT is passed over below.
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            systemLog(QStringLiteral("[Orvane] removed legacy %1").arg(lastComponent(path)));
        else if (errno != ENOENT)
            failures.append(errorFailure(path, errno));
    }
}

} // namespace

// The fixed list that both the wipe and the step before an agent start work from. The database
// stands there with the journal, shared-memory and write-ahead files SQLite keeps beside it, since
// those can hold parts of its content.
const QStringList& AccountLocalWipe::legacyFileNames()
{
    // Sorted: they are handled in this order.
    static const QStringList names{
        QStringLiteral("contacts_sync_state.json"), QStringLiteral("excluded_peers.json"),
        QStringLiteral("excluded_peers.json.tmp"),  QStringLiteral("local_fts.db"),
        QStringLiteral("local_fts.db-journal"),     QStringLiteral("local_fts.db-shm"),
        QStringLiteral("local_fts.db-wal"),         QStringLiteral("offline_queue_deadletter.jsonl"),
    };
    return names;
}

// Looks and lists but deletes nothing. Paths are gathered source by source, then filtered at the
// end to those inside the folder that still exist. Without a valid namespace, just backfill state
// files matched by the user id can be planned; without a valid user id either, the plan has no
// paths and still carries the failures found.
AccountLocalWipe::Plan AccountLocalWipe::planRemoval(const QString& configDirectory,
                                                     const std::optional<QString>& userIDText,
                                                     const std::optional<QString>& namespaceText,
                                                     const QString& apiBaseURL)
{
    Plan plan;
    // Both names refer into `plan`, so the assignment of the filtered list at the end changes what
    // is returned.
    QStringList& planned = plan.paths;
    QList<Failure>& failures = plan.failures;
    const std::optional<QString> userID = normalizedUserID(userIDText);
    // A malformed namespace is treated here like an unknown one. wipeDeletedAccount tests the raw
    // value instead and reports just the one that was not given.
    const std::optional<QString> ownerNamespace = validNamespace(namespaceText);
    const QString folder = QDir::cleanPath(configDirectory);

    // Decides between two reports for old records: a path the notice lists is kept by design, one
    // it does not list is "not followed" and keeps the wipe from ending as keptOnly. Both sides
    // are cleaned paths, so that equal files compare equal.
    QSet<QString> listed;
    for (const QString& path : OldRecordsNotice::quarantinedFiles(folder))
        listed.insert(QDir::cleanPath(path));

    // The queue from before per-account queues: never removed, always reported.
    const QString queue = childPath(folder, kLegacyQueueFileName);
    if (classify(queue) != ItemKind::missing)
        failures.append(failure(queue, listed.contains(queue) ? kQueueKept : kQueueNotListed));

    if (ownerNamespace) {
        const QString owners = childPath(folder, QString::fromLatin1(kOwnersFolderName));
        switch (classify(owners)) {
        case ItemKind::directory:
            // The account's whole directory is planned in one entry. Whether it exists is settled
            // by the filter at the end.
            planned.append(childPath(owners, *ownerNamespace));
            break;
        // Planning a path below a link would reach into whatever folder the link points to, so the
        // link itself is reported and nothing under it is planned.
        case ItemKind::link:
            failures.append(failure(owners, kOwnersLink));
            break;
        case ItemKind::unreadable:
            failures.append(failure(owners, kOwnersUninspectable));
            break;
        case ItemKind::other:
        case ItemKind::missing:
            break;
        }
    }

    // The configuration folder itself may be a link the user set up; below it nothing is followed.
    const QStringList names = sortedNames(folder, true, failures);
    for (const QString& name : names) {
        // Matches by either mark: the owner key in the name or the user id.
        if (isBackfillStateFile(name, ownerNamespace, userID))
            planned.append(childPath(folder, name));
    }

    for (const QString& name : names) {
        if (!isFragmentName(name))
            continue;
        const QString path = childPath(folder, name);
        // The name says nothing about the owner, so each fragment is opened and judged by the
        // token in it.
        const Fragment fragment = readFragment(path);
        switch (fragment.kind) {
        case Fragment::Kind::session:
            if (ownerNamespace) {
                // Another account's fragment is none of this wipe's business.
                if (ownerKey(fragment.accessToken, apiBaseURL) == ownerNamespace)
                    planned.append(path);
            } else if (!userID || fragment.identity.endsWith(QLatin1Char('|') + *userID)) {
                // Without the namespace no owner key can be compared, so the fragment stays. It is
                // reported if its subject is this user, or if the user is unknown too: for user id
                // U the identity issuer|U is reported and issuer|V is passed over.
                failures.append(failure(path, kFragmentNamespaceUnknown));
            }
            break;
        case Fragment::Kind::unreadable:
            // Whose fragment this is can't be known without its token, so it is reported for
            // whichever account is being wiped.
            failures.append(failure(path, kFragmentUnreadable));
            break;
        case Fragment::Kind::notSession:
            failures.append(failure(path, kFragmentNotSession));
            break;
        case Fragment::Kind::absent:
            break;
        }
    }

    const QString pollStatePath = childPath(folder, QString::fromLatin1(kPollStateFileName));
    const PollState pollState = readPollState(pollStatePath);
    switch (pollState.kind) {
    case PollState::Kind::unreadable:
        // Built in place because the retry flag varies: a failed open or read may work next time,
        // while a directory or broken JSON under this name would give the same answer again.
        failures.append(Failure{pollStatePath, QStringLiteral("legacy poll state unreadable; kept"),
                                pollState.retryable, false, true});
        break;
    case PollState::Kind::link:
        failures.append(failure(pollStatePath, kPollStateLink));
        break;
    case PollState::Kind::owner:
        // Another account's poll state is left alone without a report, and so is one that names an
        // owner while this wipe has no namespace.
        if (ownerNamespace && pollState.owner == *ownerNamespace)
            planned.append(pollStatePath);
        break;
    case PollState::Kind::noOwner:
        failures.append(failure(pollStatePath, kPollStateNoOwner));
        break;
    case PollState::Kind::missing:
        break;
    }

    const QString quarantine = childPath(folder, kQuarantineFolderName);
    switch (classify(quarantine)) {
    case ItemKind::directory: {
        const QStringList entries = sortedNames(quarantine, false, failures);
        if (ownerNamespace) {
            const QString prefix = *ownerNamespace + QLatin1Char('-');
            for (const QString& name : entries) {
                // With key K both K-1.sealed and K-1.sealed.2 are planned, while K-1.txt is not.
                // The dash after the key ends the comparison at the full key.
                if (name.startsWith(prefix)
                    && (name.endsWith(QStringLiteral(".sealed")) || name.contains(QStringLiteral(".sealed."))))
                    planned.append(childPath(quarantine, name));
            }
        }
        // A separate pass that runs without a namespace too: records from before accounts were
        // separated belong to no known account, so they are reported and not planned on the
        // strength of their name here.
        for (const QString& name : entries) {
            if (!OldRecordsNotice::isQuarantinedName(name))
                continue;
            const QString path = childPath(quarantine, name);
            failures.append(failure(path, listed.contains(path) ? kRecordsKept : kQuarantineEntryNotListed));
        }
        break;
    }
    case ItemKind::link:
        // With no namespace nothing in the quarantine would be planned, and the link goes
        // unreported.
        if (ownerNamespace)
            failures.append(failure(quarantine, kQuarantineLink));
        break;
    case ItemKind::unreadable:
        failures.append(failure(quarantine, kQuarantineUninspectable));
        break;
    case ItemKind::other:
    case ItemKind::missing:
        break;
    }

    // Only what lies inside the folder and is still there stays planned.
    const QString inside = folder + QLatin1Char('/');
    QStringList confined;
    for (const QString& path : std::as_const(planned)) {
        const QString standardized = QDir::cleanPath(path);
        // The slash at the end of `inside` matters: for the folder /a/conf a bare prefix test
        // would also let /a/conf-old/x through. Cleaning comes first so that ".." is resolved
        // before the comparison.
        if (!standardized.startsWith(inside))
            continue;
        switch (classify(standardized)) {
        // Most candidates are built from names without a look at the disk, so one that doesn't
        // exist is dropped here and does not become a failure.
        case ItemKind::missing:
            break;
        case ItemKind::unreadable:
            failures.append(failure(standardized, kPlannedUninspectable));
            break;
        // Directories, links and other items all stay planned.
        default:
            confined.append(standardized);
        }
    }
    planned = confined;
    return plan;
}

// Deletes each path together with what is below it and goes on after a failure. The list is an
// argument and may come from elsewhere than planRemoval, so the test for lying inside the folder
// is made again; a path outside is skipped without a report.
QList<AccountLocalWipe::Failure> AccountLocalWipe::removePlanned(const QString& configDirectory,
                                                                 const QStringList& paths)
{
    const QString folder = QDir::cleanPath(configDirectory);
    const QString inside = folder + QLatin1Char('/');
    QList<Failure> failures;
    for (const QString& path : paths) {
        const QString standardized = QDir::cleanPath(path);
        if (!standardized.startsWith(inside))
            continue;
        // The removal takes the folder and a path relative to it: for the folder /c, `inside` is
        // "/c/" with three characters, and /c/owners/k becomes owners/k.
        if (const auto removed = removeTreeNoFollow(folder, standardized.mid(inside.size())); !removed)
            failures.append(errorFailure(path, removed.error()));
    }
    return failures;
}

// Removes the legacy files without asking about a running agent; the variant for an agent start
// does ask first.
QList<AccountLocalWipe::Failure> AccountLocalWipe::removeLegacyFiles(const QString& folder)
{
    QList<Failure> failures;
    const QStringList collected = collectLegacyFiles(folder, failures);
    unlinkLegacyFiles(collected, failures);
    return failures;
}

// Supplies the real process check, made with this process's id and user id; the overload below
// takes any check.
QList<AccountLocalWipe::Failure> AccountLocalWipe::removeLegacyFilesBeforeAgentStart(const QString& folder)
{
    return removeLegacyFilesBeforeAgentStart(folder, [] {
        return AgentDaemonScanner::agentRunningForUser(static_cast<qint32>(::getpid()), ::getuid());
    });
}

QList<AccountLocalWipe::Failure> AccountLocalWipe::removeLegacyFilesBeforeAgentStart(const QString& folder,
                                                                                     const AgentCheck& agentRunning)
{
    QList<Failure> failures;
    const QStringList collected = collectLegacyFiles(folder, failures);
    // With no file to remove the process check is spared. Failures met while collecting are still
    // returned.
    if (collected.isEmpty())
        return failures;
    // A leftover agent may still have these files open; the next start tries again.
    if (agentRunning() != AgentDaemonScanner::AgentRunning::noneFound) {
        // Any answer but noneFound leaves all collected files in place. The failure names the
        // folder, as no single file is at fault, and is marked for a retry.
        failures.append(failure(folder, kStaleAgent));
        return failures;
    }
    unlinkLegacyFiles(collected, failures);
    return failures;
}

// Removes the local enrollment of one user at one audience. Slashes are trimmed from both ends of
// the base URL, so one ending in "/" or "//" leads to the same audience as one without.
std::expected<void, MandateError> AccountLocalWipe::removePurchaseApprovalKey(const QUuid& userID,
                                                                              const QString& apiBaseURL)
{
    QString audience = apiBaseURL;
    while (audience.startsWith(QLatin1Char('/')))
        audience.remove(0, 1);
    while (audience.endsWith(QLatin1Char('/')))
        audience.chop(1);
    return PurchaseSigningKey(userID, audience).removeLocalEnrollment();
}

// Does the same removal through the shared keychain queue. The real outcome reaches the callback
// and not the caller, so the callback does the logging and asks for the retry.
std::expected<void, MandateError> AccountLocalWipe::removePurchaseApprovalKeyInTurn(const QUuid& userID,
                                                                                    const QString& apiBaseURL)
{
    const QString user = mandate_format::lowercaseUuidText(userID);
    // Both lambdas capture copies, so they do not depend on the arguments still being alive when
    // the queue runs them.
    KeychainQueue::shared().call<std::expected<void, MandateError>>(
        nullptr, QString::fromLatin1(KeychainPurpose::tidyUp),
        [userID, apiBaseURL] { return removePurchaseApprovalKey(userID, apiBaseURL); },
        [user](std::expected<void, MandateError> removed) {
            if (removed)
                return;
            // The pending mark carries the user id without a namespace. That is enough for the
            // key, which is found by user and audience.
            systemLog(QStringLiteral("[Orvane] deleted account's purchase approval key still not removed: ")
                      + removed.error().name());
            // Tried again at the next start, as a file the wipe could not remove is.
            (void)markPending(user, std::nullopt, *Defaults::standard());
        });
    // Success here means handed to the queue, not removed. A wipe given this function as its
    // remover therefore sees no key failure, and a later one is left to the callback.
    return {};
}

// Fills in the configured base URL and the remover that works directly, so a key failure shows up
// in this wipe's own result.
AccountLocalWipe::Result AccountLocalWipe::wipeDeletedAccount(
    const QString& configDirectory, const std::optional<QString>& userID, const std::optional<QString>& ownerNamespace,
    bool tokenRemoved, bool agentStopped, const std::optional<QString>& tokenFile, Defaults& defaults)
{
    return wipeDeletedAccount(configDirectory, userID, ownerNamespace, tokenRemoved, agentStopped, tokenFile, defaults,
                              orvane::apiBaseURL(), &AccountLocalWipe::removePurchaseApprovalKey);
}

// The files are wiped whatever the two flags say; the flags add failures of their own. From the
// complete list come the log lines, the retry decision and the result, so each failure must be
// added before those steps.
AccountLocalWipe::Result AccountLocalWipe::wipeDeletedAccount(
    const QString& configDirectory, const std::optional<QString>& userID, const std::optional<QString>& ownerNamespace,
    bool tokenRemoved, bool agentStopped, const std::optional<QString>& tokenFile, Defaults& defaults,
    const QString& apiBaseURL, const ApprovalKeyRemover& removeApprovalKey)
{
    const QString folder = QDir::cleanPath(configDirectory);
    QList<Failure> failures = wipeFiles(folder, userID, ownerNamespace, apiBaseURL, removeApprovalKey);
    // Only a namespace that was never recorded, not one that is malformed.
    if (!ownerNamespace)
        failures.prepend(failure(childPath(folder, QString::fromLatin1(kOwnersFolderName)), kNamespaceUnknown));
    // Not retryable: a later wipe works on files and the approval key and does not remove the
    // session file. The given token path is named if there is one, else the default file in the
    // folder.
    if (!tokenRemoved)
        failures.append(
            failure(tokenFile.value_or(childPath(folder, QString::fromLatin1(kSessionFileName))), kTokenNotRemoved));
    // A running agent may write files again after the wipe, so this alone is reason for a retry
    // even if all removals succeeded.
    if (!agentStopped)
        failures.append(failure(folder, kAgentRunning));

    for (const Failure& f : std::as_const(failures))
        systemLog(
            QStringLiteral("[Orvane] account deleted but %1 was not removed: %2").arg(lastComponent(f.path), f.reason));

    Result result;
    // When no failure is retryable, or the token is still there, any earlier pending mark for this
    // account is cleared instead.
    const bool retry = std::any_of(failures.begin(), failures.end(), [](const Failure& f) { return f.retryable; });
    // With the session file still there the account is not signed out, and a retry would wipe a live
    // account's data.
    if (tokenRemoved && retry)
        result.retryScheduled = markPending(userID, ownerNamespace, defaults);
    else
        clearPending(userID, ownerNamespace, defaults);

    // Items kept by design are failures too, so a wipe that leaves just those is not complete but
    // keptOnly.
    result.complete = failures.isEmpty();
    for (const Failure& f : std::as_const(failures)) {
        // The same path can fail for more than one reason; it is listed once, at its first place.
        if (f.showable && !result.remaining.contains(f.path))
            result.remaining.append(f.path);
    }
    // all_of is true for an empty list, so the first test keeps a complete wipe from also counting
    // as keptOnly. A kept old queue alone gives true; with an agent failure beside it the result
    // is false.
    result.keptOnly = !failures.isEmpty()
                      && std::all_of(failures.begin(), failures.end(), [](const Failure& f) { return f.keptByDesign; });
    result.agentMayWrite = !agentStopped;
    return result;
}

// Repeats the wipe from a pending entry and returns true if another try is worthwhile. It leaves
// the entry as it is, so acting on the answer is up to the caller. Failures that can't be mended
// by a retry are logged and do not count.
bool AccountLocalWipe::run(const StringDictionary& entry, const QString& configDirectory,
                           const ApprovalKeyRemover& removeApprovalKey, const QString& apiBaseURL)
{
    const auto member = [&](const QString& name) {
        // A member the entry lacks is passed on as none and not as an empty text, so the wipe
        // treats it as unknown.
        return entry.contains(name) ? std::optional<QString>(entry.value(name)) : std::nullopt;
    };
    const QList<Failure> failures = wipeFiles(QDir::cleanPath(configDirectory), member(QStringLiteral("user_id")),
                                              member(QStringLiteral("namespace")), apiBaseURL, removeApprovalKey);
    bool retry = false;
    for (const Failure& f : failures) {
        systemLog(
            QStringLiteral("[Orvane] deleted account's %1 still not removed: %2").arg(lastComponent(f.path), f.reason));
        retry = retry || f.retryable;
    }
    return retry;
}

} // namespace orvane
