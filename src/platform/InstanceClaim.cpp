#include "platform/InstanceClaim.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

// A holder writes its pid right after taking the lock; a reader that comes in between waits this long.
constexpr int kHolderReadTries = 10;
constexpr auto kHolderReadPause = std::chrono::milliseconds(5);

std::optional<qint32> readHolder(int fd)
{
    char text[16] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0)
        return std::nullopt;
    bool ok = false;
    const qint32 pid = QByteArray(text, got).trimmed().toInt(&ok);
    return ok && pid > 0 ? std::optional(pid) : std::nullopt;
}

} // namespace

InstanceClaim::InstanceClaim(QString path)
    : m_path(std::move(path))
{
}

InstanceClaim::~InstanceClaim()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<InstanceClaim::Result> InstanceClaim::claim(qint32 pid)
{
    if (m_fd >= 0)
        return Result{true, pid};
    // Close-on-exec: a child (the agent, a browser) must never keep the claim alive.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const QByteArray text = QByteArray::number(pid) + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size()) {
            // A claim nobody can read is still a claim: a reader falls back to looking for the copy.
        }
        m_fd = fd;
        return Result{true, pid};
    }
    const int error = errno;
    std::optional<qint32> holder;
    if (error == EWOULDBLOCK) {
        for (int attempt = 0; attempt < kHolderReadTries && !holder; ++attempt) {
            holder = readHolder(fd);
            if (!holder)
                std::this_thread::sleep_for(kHolderReadPause);
        }
    }
    ::close(fd);
    if (error != EWOULDBLOCK)
        return std::nullopt;
    return Result{false, holder};
}

QString InstanceClaim::pathFor(const QString& directory, const QString& bundleIdentifier, const QByteArray& home)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(bundleIdentifier.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(home);
    return directory + QStringLiteral("/claim-") + QString::fromLatin1(hash.result().toHex().left(24))
           + QStringLiteral(".lock");
}

} // namespace orvane
