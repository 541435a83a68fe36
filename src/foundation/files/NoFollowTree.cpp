/*
 * Lists folders and removes trees through open folder descriptors, so that a path swapped while
 * the work runs can't lead it elsewhere. A removal walks from the root to the parent of the target
 * one component at a time, then deletes depth first: each folder is opened relative to its parent,
 * its names are read in full, the children go and then the folder itself. Errors travel as plain
 * errno values, which is why errno is saved before a later call can overwrite it.
 */
#include "foundation/files/NoFollowTree.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

int openFolderAt(int parent, const char* name, bool followLink)
{
    // O_DIRECTORY makes the open fail on anything but a folder, and O_NOFOLLOW refuses a link in
    // the last component of the name.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = ::openat(parent, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The names in the open folder `fd`; the descriptor stays open.
std::expected<QList<QByteArray>, int> namesIn(int fd)
{
    // closedir also closes the descriptor its stream was made from, so the stream gets a duplicate
    // and the caller's stays usable. The two share one read position, hence the rewind before
    // reading.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return std::unexpected(errno);
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const int error = errno;
        ::close(copy);
        return std::unexpected(error);
    }
    ::rewinddir(dir);
    QList<QByteArray> names;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return std::unexpected(error);
    return names;
}

// Something else may remove the entry first; ENOENT then counts as success because the entry is
// gone either way.
int unlinkGone(int parent, const char* name, int flags)
{
    if (::unlinkat(parent, name, flags) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

// Removes `name` inside the open folder `parent`; 0 or the first errno.
int removeEntryAt(int parent, const char* name)
{
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode))
        return unlinkGone(parent, name, 0);

    // The type seen above may be out of date by now, so the open checks again that this is a real
    // folder.
    const Descriptor folder(openFolderAt(parent, name, false));
    if (folder.get() < 0) {
        if (errno == ENOENT)
            return 0;
        // Swapped for a link or a file since the look: remove that itself, without entering it.
        if (errno == ELOOP || errno == ENOTDIR)
            return unlinkGone(parent, name, 0);
        return errno;
    }
    int first = 0;
    const auto names = namesIn(folder.get());
    if (!names)
        first = names.error();
    else {
        // A child that fails doesn't stop its siblings. The names were collected beforehand, so
        // deleting entries can't disturb the directory read.
        for (const QByteArray& child : *names) {
            const int error = removeEntryAt(folder.get(), child.constData());
            if (error != 0 && first == 0)
                first = error;
        }
    }
    const int error = unlinkGone(parent, name, AT_REMOVEDIR);
    // When a child could not be removed, the folder's own removal usually fails as not empty; the
    // child's error is returned since it names the cause.
    return first != 0 ? first : error;
}

} // namespace

std::expected<QStringList, int> listFolderEntries(const QString& path, bool followLastLink)
{
    const Descriptor folder(openFolderAt(AT_FDCWD, QFile::encodeName(path).constData(), followLastLink));
    if (folder.get() < 0)
        return std::unexpected(errno);
    const auto names = namesIn(folder.get());
    if (!names)
        return std::unexpected(names.error());
    QStringList decoded;
    decoded.reserve(names->size());
    for (const QByteArray& name : *names)
        decoded.append(QFile::decodeName(name));
    return decoded;
}

std::expected<void, int> removeTreeNoFollow(const QString& root, const QString& relativePath)
{
    // Empty parts are dropped, so "/a//b/" is taken as "a/b" below the root and never as an
    // absolute path.
    const QStringList components = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An empty path would name the root itself, and ".." could climb out of it; both are refused
    // before anything is opened.
    if (components.isEmpty() || components.contains(QStringLiteral("..")) || components.contains(QStringLiteral(".")))
        return std::unexpected(EINVAL);

    int parent = openFolderAt(AT_FDCWD, QFile::encodeName(root).constData(), true);
    if (parent < 0)
        return std::unexpected(errno);
    // Opens all components but the last: for "a/b/c" it goes through "a" and "b" and leaves "c" to
    // removeEntryAt. Only one descriptor is kept, the parent being closed once the next is open.
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        const int next = openFolderAt(parent, QFile::encodeName(components.at(i)).constData(), false);
        // Read before close, which may change errno; it has meaning only when next is negative.
        const int error = errno;
        ::close(parent);
        if (next < 0)
            return std::unexpected(error);
        parent = next;
    }
    const int error = removeEntryAt(parent, QFile::encodeName(components.last()).constData());
    ::close(parent);
    if (error != 0)
        return std::unexpected(error);
    return {};
}

QString childPath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

// A dangling link counts as present. A failed lstat gives false whatever its reason, so a path
// that can't be searched looks the same as a missing one.
bool entryExists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString errnoDescription(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace orvane
