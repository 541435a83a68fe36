/*
 * Keeps a child's log within a bounded set of files by counting the bytes in the live one and
 * shifting it to a numbered name when the count reaches the limit. The constructor and append()
 * both go through rotate() and openLogFile(), which work on paths alone and take no lock. One
 * mutex guards the descriptor and the byte count, and a descriptor of -1 means closed, in which
 * state appends are dropped.
 */
#include "agent/RotatingLogWriter.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

QString numbered(const QString& path, qint64 index)
{
    return path + QLatin1Char('.') + QString::number(index);
}

// Creates the missing folders of `folder`, each with mode 0700; existing ones are left as they are.
void makeFolders(const QString& folder)
{
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return;
    // Parents are created first because mkdir makes one level only; the recursion ends at an
    // existing folder or where a path is its own parent, such as "/".
    const QString parent = QFileInfo(folder).path();
    if (parent != folder)
        makeFolders(parent);
    ::mkdir(encoded(folder).constData(), 0700);
}

// Moves `from` onto `to` only when `to` does not exist, as a file manager's move does: when the
// oldest file could not be deleted, nothing overwrites it.
void moveNoReplace(const QString& from, const QString& to)
{
    const QByteArray src = encoded(from);
    const QByteArray dst = encoded(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return;
    // Only these two errors mean that the flag or the call is unsupported, which the
    // check-then-rename below makes up for. Any other error, such as an existing target or a
    // missing source, leaves both names alone.
    if (errno != EINVAL && errno != ENOSYS)
        return;
    struct stat st {};
    if (::lstat(dst.constData(), &st) == 0)
        return;
    ::rename(src.constData(), dst.constData());
}

} // namespace

RotatingLogWriter::RotatingLogWriter(QString path, qint64 maxBytes, qint64 keep, bool rotateNow)
    : m_path(std::move(path))
    , m_maxBytes(maxBytes)
    , m_keep(keep)
{
    if (rotateNow)
        rotate(m_path, m_keep);
    m_fd = openLogFile(m_path, m_maxBytes, m_keep);
    struct stat st {};
    // Content already in the file counts towards the limit, so a reopened log does not start again
    // from zero.
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0)
        m_bytesWritten = st.st_size;
}

RotatingLogWriter::~RotatingLogWriter()
{
    close();
}

bool RotatingLogWriter::isOpen() const
{
    std::lock_guard lock(m_lock);
    return m_fd >= 0;
}

void RotatingLogWriter::close()
{
    std::lock_guard lock(m_lock);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

qint64 RotatingLogWriter::bytesWritten() const
{
    std::lock_guard lock(m_lock);
    return m_bytesWritten;
}

void RotatingLogWriter::append(const QByteArray& chunk)
{
    std::lock_guard lock(m_lock);
    if (m_fd < 0 || chunk.isEmpty())
        return;
    // The count is tested before the write and chunks are never split: with a limit of 100 and 99
    // bytes written, a 50-byte chunk still goes in, making 149, and the next chunk rotates.
    if (m_bytesWritten < m_maxBytes) {
        writeLocked(chunk);
        return;
    }
    ::close(m_fd);
    rotate(m_path, m_keep);
    m_fd = openLogFile(m_path, m_maxBytes, m_keep);
    m_bytesWritten = 0;
    if (m_fd >= 0)
        writeLocked(chunk);
}

void RotatingLogWriter::writeLocked(const QByteArray& chunk)
{
    // One write call; a short or failed write is not retried, and only written bytes count.
    const ssize_t n = ::write(m_fd, chunk.constData(), static_cast<size_t>(chunk.size()));
    if (n > 0)
        m_bytesWritten += n;
}

void RotatingLogWriter::rotate(const QString& path, qint64 keep)
{
    const qint64 files = std::max<qint64>(keep, 1);
    ::chmod(encoded(path).constData(), 0600);
    // Tightens the rotated files too, since renaming keeps a file's mode.
    for (qint64 i = 1; i < files; ++i)
        ::chmod(encoded(numbered(path, i)).constData(), 0600);

    if (keep >= 2) {
        ::unlink(encoded(numbered(path, keep - 1)).constData());
        // Runs from the oldest down so that each target name is already vacated. With keep 4, P.3
        // is deleted, then P.2 becomes P.3, P.1 becomes P.2 and finally P becomes P.1. With keep 1
        // or less nothing is kept and the live file is simply deleted.
        for (qint64 i = keep - 2; i >= 1; --i)
            moveNoReplace(numbered(path, i), numbered(path, i + 1));
        moveNoReplace(path, numbered(path, 1));
    } else {
        ::unlink(encoded(path).constData());
    }
}

int RotatingLogWriter::openLogFile(const QString& path, qint64 maxBytes, qint64 keep)
{
    makeFolders(QFileInfo(path).path());
    const QByteArray file = encoded(path);
    struct stat st {};
    if (::stat(file.constData(), &st) == 0 && st.st_size > maxBytes)
        rotate(path, keep);
    // O_APPEND puts each write at the current end of the file, and O_CLOEXEC keeps the descriptor
    // out of programs started by exec.
    const int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::fchmod(fd, 0600); // tightens a file created earlier with wider permissions
    return fd;
}

} // namespace orvane
