#pragma once

#include "platform/ChildProcess.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace orvane {

class RotatingLogWriter;

// Drains one pipe (a child's standard output, standard error or both) into a RotatingLogWriter on
// its own detached thread, handing every chunk to an optional handler as well. The pipe's read end
// belongs to the thread; the write end stays here until close(), so that end of file arrives only
// after the child's copies and this one are all closed.
class PipeLogPump {
public:
    // Called on the pump thread, without the writer's lock, with the bytes of one read.
    using ChunkHandler = std::function<void(const QByteArray& chunk)>;

    // Each read takes at most `chunkBytes`; without a writer the chunks go to the handler only.
    PipeLogPump(PipeEnds pipe, std::shared_ptr<RotatingLogWriter> writer, ChunkHandler handler = {},
                std::size_t chunkBytes = kBufferSize);
    ~PipeLogPump(); // closes the write end if close() has not
    PipeLogPump(const PipeLogPump&) = delete;
    PipeLogPump& operator=(const PipeLogPump&) = delete;

    // The write end, to attach to the child's standard output and/or error before launching it.
    int writeFd() const { return m_writeEnd.load(); }

    // Closes the write end; a second call does nothing.
    void close();

    // Waits until the thread has finished (end of file or a read error); false at the deadline.
    bool waitDone(std::chrono::steady_clock::time_point deadline) const;
    // Waits without a limit.
    void waitDone() const;
    bool isDone() const;

    static constexpr std::size_t kBufferSize = 65536;

private:
    struct Done;
    std::shared_ptr<Done> m_done;
    std::atomic<int> m_writeEnd;
};

} // namespace orvane
