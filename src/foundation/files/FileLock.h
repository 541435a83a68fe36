#pragma once

#include "foundation/files/AtomicFile.h"

#include <QString>

#include <chrono>
#include <expected>

namespace orvane {

// An exclusive flock on a lock file, released when the object goes. The lock file is created
// with mode 0600 when missing. Each FileLock opens its own descriptor, so two locks in one
// process exclude each other as two processes do.
class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Waits without limit.
    static std::expected<FileLock, FileError> acquire(const QString& lockPath);
    // One non-blocking attempt; error code EWOULDBLOCK when another holder has it.
    static std::expected<FileLock, FileError> tryAcquire(const QString& lockPath);
    // Non-blocking attempts every `interval` until `timeout`; EWOULDBLOCK when it ran out.
    static std::expected<FileLock, FileError> acquire(const QString& lockPath, std::chrono::milliseconds timeout,
                                                      std::chrono::milliseconds interval);

    bool isLocked() const { return m_fd >= 0; }
    void release();

private:
    explicit FileLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};

} // namespace orvane
