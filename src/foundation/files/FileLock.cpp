/*
 * Turns a path into an exclusive flock held by a movable object. A descriptor is opened and locked
 * first and only then wrapped, so a failed attempt closes it and reports errno with the step that
 * failed. One FileLock owns the descriptor at a time, and -1 marks an object that holds nothing.
 * Releasing leaves the lock file on disk.
 */
#include "foundation/files/FileLock.h"

#include <QFile>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvane {

namespace {

std::expected<int, FileError> openLockFile(const QString& lockPath)
{
    const QByteArray bytes = QFile::encodeName(lockPath);
    int fd;
    do {
        fd = ::open(bytes.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(FileError{errno, QStringLiteral("open"), lockPath});
    return fd;
}

// 0 when locked, else errno.
int lockNoIntr(int fd, int operation)
{
    // A signal can interrupt a waiting flock, so EINTR starts the call again instead of reaching
    // the caller as a failure.
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(other.m_fd)
{
    // Without this both objects would close the same descriptor number, the second time perhaps
    // one reused for another file.
    other.m_fd = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        // The lock held so far is dropped before the other's is taken over, since overwriting m_fd
        // would leak its descriptor and keep that lock held.
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FileLock::~FileLock()
{
    release();
}

void FileLock::release()
{
    if (m_fd < 0)
        return;
    // Closing the only descriptor of the open file drops the flock.
    ::close(m_fd);
    m_fd = -1;
}

std::expected<FileLock, FileError> FileLock::acquire(const QString& lockPath)
{
    auto fd = openLockFile(lockPath);
    if (!fd)
        return std::unexpected(fd.error());
    if (const int code = lockNoIntr(*fd, LOCK_EX); code != 0) {
        ::close(*fd);
        return std::unexpected(FileError{code, QStringLiteral("flock"), lockPath});
    }
    return FileLock(*fd);
}

std::expected<FileLock, FileError> FileLock::tryAcquire(const QString& lockPath)
{
    // With a zero timeout the deadline has passed by the first check, so a busy lock fails without
    // a sleep.
    return acquire(lockPath, std::chrono::milliseconds(0), std::chrono::milliseconds(0));
}

std::expected<FileLock, FileError> FileLock::acquire(const QString& lockPath, std::chrono::milliseconds timeout,
                                                     std::chrono::milliseconds interval)
{
    auto fd = openLockFile(lockPath);
    if (!fd)
        return std::unexpected(fd.error());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int code = lockNoIntr(*fd, LOCK_EX | LOCK_NB);
        if (code == 0)
            return FileLock(*fd);
        const auto now = std::chrono::steady_clock::now();
        // Only a busy lock is worth another try; other errors end the wait at once.
        if (code != EWOULDBLOCK || now >= deadline) {
            ::close(*fd);
            return std::unexpected(FileError{code, QStringLiteral("flock"), lockPath});
        }
        // At least 1 ms, so a zero interval doesn't spin, and at most the time left: a timeout of
        // 250 ms with an interval of 100 ms tries at about 0, 100, 200 and 250 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::max(interval, std::chrono::milliseconds(1)), deadline - now));
    }
}

} // namespace orvane
