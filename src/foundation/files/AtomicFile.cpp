/*
 * Puts files and folders on disk so that a reader of the final path meets either the old contents
 * or the complete new ones. Contents are prepared under a hidden temporary name in the
 * destination's own folder, given their mode and flushed there, then renamed over the target; a
 * flush of the folder makes the rename itself durable. The small helpers repeat interrupted system
 * calls and leave errno for the caller, which turns it into a FileError naming the step and the
 * path. No state is shared between calls, so cleanup of temp files left by a killed process is a
 * separate call that recognizes them by name and age.
 */
#include "foundation/files/AtomicFile.h"
#include "foundation/files/NoFollowTree.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

QString FileError::description() const
{
    // The three texts go into one arg call, which replaces them in a single pass, so a path that
    // itself contains "%3" is left as it is.
    return QStringLiteral("%1 %2: %3").arg(step, path, errnoDescription(code));
}

namespace {

// The default argument is evaluated at each call, so errno is read where the failure happened.
// Callers that clean up first must save the code and pass it, since close and unlink may overwrite
// errno.
FileError errorAt(const QString& step, const QString& path, int code = errno)
{
    return FileError{code, step, path};
}

int closeNoIntr(int fd)
{
    // On Linux the descriptor is gone even when close reports EINTR, so it is never retried.
    const int rc = ::close(fd);
    if (rc != 0 && errno == EINTR)
        return 0;
    return rc;
}

// A write may take fewer bytes than asked, so the loop advances by what was taken: of 10 bytes
// with 4 written, the next call offers the remaining 6. Empty data succeeds without a call. On
// false, errno is still that of the failed write.
bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

int fsyncNoIntr(int fd)
{
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// The mode counts only when the flags include O_CREAT, and the umask may narrow it.
int openNoIntr(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool copyAll(int from, int to)
{
    // The buffer is 1 MiB (1 << 20 bytes) on the heap, so memory use stays the same however large
    // the file is.
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes read means the end of the file and success; a negative count is a real error,
        // with errno left for the caller.
        if (n <= 0)
            return n == 0;
        if (!writeAll(to, buffer.data(), n))
            return false;
    }
}

std::expected<void, FileError> syncFolder(const QString& folder)
{
    const int dfd = openNoIntr(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return std::unexpected(errorAt(QStringLiteral("open folder"), folder));
    const int rc = fsyncNoIntr(dfd);
    // Saved before the close, which may set errno itself.
    const int code = errno;
    closeNoIntr(dfd);
    if (rc != 0)
        return std::unexpected(errorAt(QStringLiteral("fsync folder"), folder, code));
    return {};
}

} // namespace

// Until the rename, a failure removes the temp file and leaves the old contents at the path. After
// it, an error can still be returned although the new contents are already in place.
std::expected<void, FileError> writeFileAtomically(const QString& path, const QByteArray& data,
                                                   const AtomicWriteOptions& options)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QString tempName = options.tempName;
    if (tempName.isEmpty())
        tempName = u'.' + info.fileName() + u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The temp name must be a single entry of the target's folder, because rename cannot cross
    // filesystems. "../x" is refused with EINVAL before anything is created.
    if (tempName.contains(u'/') || tempName == QLatin1String(".") || tempName == QLatin1String(".."))
        return std::unexpected(errorAt(QStringLiteral("open"), tempName, EINVAL));
    const QString tempPath = folder + u'/' + tempName;
    const QByteArray tempBytes = QFile::encodeName(tempPath);
    const QByteArray pathBytes = QFile::encodeName(info.absoluteFilePath());

    // The injector answers false to make a step fail; without one, nothing is injected. It is
    // asked after the real step has succeeded, so the failure paths run against the true state on
    // disk.
    const auto injected = [&](AtomicWriteStep step) { return options.faultInjector && !options.faultInjector(step); };

    int fd;
    do {
        fd = ::open(tempBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(options.mode));
    } while (fd < 0 && errno == EINTR);
    // A temp file that was already there is not ours: it stays untouched.
    if (fd < 0)
        return std::unexpected(errorAt(QStringLiteral("open"), tempPath));

    // Captures fd by reference, so it closes the descriptor only while one is open. The code comes
    // in as an argument, copied before the close and unlink can change errno.
    const auto fail = [&](const QString& step, int code) -> std::expected<void, FileError> {
        if (fd >= 0)
            closeNoIntr(fd);
        ::unlink(tempBytes.constData());
        return std::unexpected(errorAt(step, tempPath, code));
    };

    // The umask may have narrowed the mode given to open.
    if (::fchmod(fd, static_cast<mode_t>(options.mode)) != 0)
        return fail(QStringLiteral("fchmod"), errno);
    if (injected(AtomicWriteStep::Opened))
        return fail(QStringLiteral("open"), EIO);

    if (!writeAll(fd, data.constData(), data.size()))
        return fail(QStringLiteral("write"), errno);
    if (injected(AtomicWriteStep::Written))
        return fail(QStringLiteral("write"), EIO);

    // The contents must be on disk before the rename; otherwise a crash could leave the final name
    // pointing at an empty or partial file.
    if (fsyncNoIntr(fd) != 0)
        return fail(QStringLiteral("fsync"), errno);
    if (injected(AtomicWriteStep::Synced))
        return fail(QStringLiteral("fsync"), EIO);

    const int closed = closeNoIntr(fd);
    // Cleared even when close failed, so that fail does not close a number another thread may have
    // been given meanwhile.
    fd = -1;
    if (closed != 0)
        return fail(QStringLiteral("close"), errno);

    if (::rename(tempBytes.constData(), pathBytes.constData()) != 0)
        return fail(QStringLiteral("rename"), errno);
    // From here the new contents are in place and the temp name is gone.
    if (injected(AtomicWriteStep::Renamed))
        return std::unexpected(errorAt(QStringLiteral("rename"), path, EIO));

    if (options.syncFolder)
        return syncFolder(folder);
    return {};
}

int removeLeftoverTempFiles(const QString& path, std::chrono::seconds olderThan)
{
    const QFileInfo info(path);
    const QString prefix = u'.' + info.fileName() + u'.';
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-olderThan.count());
    int removed = 0;
    // The names start with a dot, so they are listed only with QDir::Hidden.
    const QFileInfoList found = QDir(info.absolutePath())
                                    .entryInfoList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& temp : found) {
        // Exactly the names writeFileAtomically gives: the prefix and an upper-case UUID.
        const QString id = temp.fileName().mid(prefix.size());
        // A UUID without braces has 36 characters, 32 digits and 4 hyphens. Names from
        // moveFileIntoPlace end in ".partial", making 44, and are passed over.
        if (id.size() != 36 || id != id.toUpper() || QUuid::fromString(id).isNull() || temp.isSymLink())
            continue;
        // A younger file may belong to a write still running. With 60 seconds, one changed 61
        // seconds ago goes and one changed 59 seconds ago stays.
        if (temp.lastModified().toUTC() >= before)
            continue;
        if (::unlink(QFile::encodeName(temp.filePath()).constData()) == 0)
            ++removed;
    }
    return removed;
}

std::expected<void, FileError> moveFileIntoPlace(const QString& source, const QString& destination, int mode)
{
    const QFileInfo info(destination);
    const QString folder = info.absolutePath();
    // The partial file lies in the destination's folder, so the last rename stays on one
    // filesystem even when the source came from another.
    const QString partial = folder + QStringLiteral("/.") + info.fileName() + u'.'
                            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".partial");
    const QByteArray sourceBytes = QFile::encodeName(source);
    const QByteArray partialBytes = QFile::encodeName(partial);
    const QByteArray destinationBytes = QFile::encodeName(info.absoluteFilePath());

    bool copied = false;
    if (::rename(sourceBytes.constData(), partialBytes.constData()) != 0) {
        if (errno != EXDEV)
            return std::unexpected(errorAt(QStringLiteral("rename"), partial));
        // Another filesystem (the system's temporary folder often is one): copy, a bounded buffer at a time.
        const int in = openNoIntr(sourceBytes, O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return std::unexpected(errorAt(QStringLiteral("open"), source));
        const int out = openNoIntr(partialBytes, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (out < 0) {
            const int code = errno;
            closeNoIntr(in);
            return std::unexpected(errorAt(QStringLiteral("open"), partial, code));
        }
        const bool done = copyAll(in, out);
        const int code = errno;
        closeNoIntr(in);
        // The close comes first in the condition so that it runs even after a failed copy; it can
        // also report a write error that surfaced late.
        if (closeNoIntr(out) != 0 || !done) {
            ::unlink(partialBytes.constData());
            return std::unexpected(errorAt(QStringLiteral("copy"), partial, done ? errno : code));
        }
        copied = true;
    }

    const auto fail = [&](const QString& step, const QString& path, int code) -> std::expected<void, FileError> {
        ::unlink(partialBytes.constData());
        return std::unexpected(errorAt(step, path, code));
    };
    // Both ways of getting here, rename and copy, have no descriptor open now, so one is opened
    // for setting the mode and flushing before the destination name appears.
    const int fd = openNoIntr(partialBytes, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("open"), partial, errno);
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || fsyncNoIntr(fd) != 0) {
        const int code = errno;
        closeNoIntr(fd);
        return fail(QStringLiteral("fsync"), partial, code);
    }
    closeNoIntr(fd);
    if (::rename(partialBytes.constData(), destinationBytes.constData()) != 0)
        return fail(QStringLiteral("rename"), destination, errno);
    // A rename already took the source away; only a copy leaves it behind, and it is removed once
    // the destination is in place.
    if (copied)
        ::unlink(sourceBytes.constData());
    return syncFolder(folder);
}

std::expected<void, FileError> ensurePrivateFolder(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString current;
    bool made = false;
    for (const QString& part : parts) {
        current += u'/' + part;
        const QByteArray bytes = QFile::encodeName(current);
        // Overwritten for each part, so after the loop it tells whether the last folder, the one
        // asked for, was created here. Existing parents keep their modes.
        made = ::mkdir(bytes.constData(), 0700) == 0;
        if (!made && errno != EEXIST)
            return std::unexpected(errorAt(QStringLiteral("mkdir"), current));
    }
    const QByteArray bytes = QFile::encodeName(absolute);
    struct stat st {};
    if (::stat(bytes.constData(), &st) != 0)
        return std::unexpected(errorAt(QStringLiteral("stat"), absolute));
    // EEXIST is also what mkdir reports for a plain file, so the type is checked here. stat
    // follows links, so a link to a folder is accepted.
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(errorAt(QStringLiteral("mkdir"), absolute, ENOTDIR));
    // A folder made here gets exactly 0700 whatever the umask; one that was there only loses what others may
    // do, so a folder its owner made read-only stays read-only and writes into it fail as they should.
    const mode_t wanted = made ? 0700 : (st.st_mode & 0700);
    // An existing 0755 becomes 0700 and 0555 becomes 0500, while 0500 needs no chmod. Comparing
    // with 07777 also drops a sticky or set-id bit.
    if ((st.st_mode & 07777) != wanted && ::chmod(bytes.constData(), wanted) != 0)
        return std::unexpected(errorAt(QStringLiteral("chmod"), absolute));
    return {};
}

std::expected<QString, FileError> makeUniquePrivateFolder(const QString& parent, const QString& prefix)
{
    QByteArray pattern = QFile::encodeName(QDir(parent).filePath(prefix + QStringLiteral("XXXXXX")));
    // mkdtemp replaces the six X in the buffer with the name it chose and creates the folder with
    // mode 0700, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data()))
        return std::unexpected(errorAt(QStringLiteral("mkdtemp"), QFile::decodeName(pattern)));
    return QFile::decodeName(pattern);
}

// Writes straight to the final name, without a temp file or a flush, and fails if anything, even a
// dangling link, is already there. A failed write or close removes the file it created.
std::expected<void, FileError> writeNewFile(const QString& path, const QByteArray& data, int mode)
{
    const QByteArray bytes = QFile::encodeName(path);
    const int fd = openNoIntr(bytes, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return std::unexpected(errorAt(QStringLiteral("open"), path));
    if (!writeAll(fd, data.constData(), data.size())) {
        const int code = errno;
        closeNoIntr(fd);
        ::unlink(bytes.constData());
        return std::unexpected(errorAt(QStringLiteral("write"), path, code));
    }
    if (closeNoIntr(fd) != 0) {
        const int code = errno;
        ::unlink(bytes.constData());
        return std::unexpected(errorAt(QStringLiteral("close"), path, code));
    }
    return {};
}

} // namespace orvane
