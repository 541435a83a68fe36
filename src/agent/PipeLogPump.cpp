/*
 * Moves bytes from a pipe to a log writer and a handler on a detached thread until end of file or
 * a read error. The thread and the pump object share only a reference-counted Done, through which
 * the thread announces its end. Call close() before an unlimited waitDone(), since the write end
 * held here keeps end of file from arriving.
 */
#include "agent/PipeLogPump.h"

#include "agent/RotatingLogWriter.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace orvane {

// Signalled once, when the pump thread has finished.
struct PipeLogPump::Done {
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    bool finished = false;

    void signal()
    {
        {
            // Setting the flag under the mutex keeps a waiter from missing the wake-up between
            // testing the flag and going to sleep.
            std::lock_guard lock(mutex);
            finished = true;
        }
        cv.notify_all();
    }
};

namespace {

void pumpLoop(int readFd, const std::shared_ptr<RotatingLogWriter>& writer, const PipeLogPump::ChunkHandler& handler,
              std::size_t chunkBytes)
{
    std::vector<char> buffer(chunkBytes, 0);
    for (;;) {
        const ssize_t n = ::read(readFd, buffer.data(), buffer.size());
        if (n > 0) {
            // Copies the n bytes out of the reused buffer, so a handler may keep the chunk past
            // the next read.
            const QByteArray chunk(buffer.data(), n);
            if (writer)
                writer->append(chunk);
            if (handler)
                handler(chunk);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // end of file, or a read error that ends the pump the same way
    }
    ::close(readFd);
}

} // namespace

PipeLogPump::PipeLogPump(PipeEnds pipe, std::shared_ptr<RotatingLogWriter> writer, ChunkHandler handler,
                         std::size_t chunkBytes)
    : m_done(std::make_shared<Done>())
    , m_writeEnd(pipe.writeFd)
{
    try {
        // The lambda owns all it uses and never captures this, so the thread may outlive the pump.
        // The minimum of 1 matters because a zero-length read returns 0, which the loop takes for
        // end of file.
        std::thread([readFd = pipe.readFd, writer = std::move(writer), handler = std::move(handler), done = m_done,
                     chunkBytes = std::max<std::size_t>(chunkBytes, 1)] {
            pumpLoop(readFd, writer, handler, chunkBytes);
            done->signal();
        }).detach();
    } catch (const std::system_error&) {
        ::close(pipe.readFd);
        // With no thread to signal later, this keeps waitDone() from blocking forever.
        m_done->signal();
    }
}

PipeLogPump::~PipeLogPump()
{
    close();
}

void PipeLogPump::close()
{
    // The atomic exchange hands the descriptor to one caller only, so a repeated close cannot hit
    // a number the system has since reused.
    const int fd = m_writeEnd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

bool PipeLogPump::waitDone(std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock lock(m_done->mutex);
    return m_done->cv.wait_until(lock, deadline, [this] { return m_done->finished; });
}

void PipeLogPump::waitDone() const
{
    std::unique_lock lock(m_done->mutex);
    m_done->cv.wait(lock, [this] { return m_done->finished; });
}

bool PipeLogPump::isDone() const
{
    std::lock_guard lock(m_done->mutex);
    return m_done->finished;
}

} // namespace orvane
