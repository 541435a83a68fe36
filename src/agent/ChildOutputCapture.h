#pragma once

#include "agent/PipeLogPump.h"
#include "agent/RotatingLogWriter.h"
#include "foundation/text/LineSplitter.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace orvane {

class ChildProcess;

// The last bytes a child wrote to its standard output. Fed on the pump thread, read after the exit.
class TailBuffer {
public:
    static constexpr qsizetype kCapacity = 16384;

    void append(const QByteArray& chunk);
    QByteArray bytes() const;

private:
    const qsizetype capacity = kCapacity;
    QByteArray buf;
    mutable std::mutex lock;
};

// Splits a child's standard output into lines for a handler, on the pump thread. Without a handler
// it keeps nothing. Lines that are not UTF-8 are dropped, and so is an unfinished line once it
// holds more than 16 KiB; a last line without a line feed is never delivered.
class ChildLineCapture {
public:
    using LineHandler = std::function<void(const QString& line)>;
    static constexpr qsizetype kMaxPending = 16384;

    explicit ChildLineCapture(LineHandler onLine = {});
    void append(const QByteArray& chunk);
    // The bytes of the line still waiting for its line feed.
    qsizetype pendingBytes() const { return lines.pendingBytes(); }

private:
    LineSplitter lines{kMaxPending, LineSplitter::AfterDrop::newLine};
    LineHandler onLine;
};

// A run-feature child's output: both streams into rotated per-feature logs, standard output also
// into a tail and, for a line handler, into lines. Attaches itself to the process before its launch.
class ChildOutputCapture {
public:
    static constexpr qint64 kLogMaxBytes = 2'000'000;
    static constexpr qint64 kLogKeep = 3;

    ChildOutputCapture(const QString& logFolder, const QString& featureKey, ChildProcess& process,
                       ChildLineCapture::LineHandler onLine = {});
    ChildOutputCapture(const ChildOutputCapture&) = delete;
    ChildOutputCapture& operator=(const ChildOutputCapture&) = delete;

    // Closes the pumps' write ends, waits for both (one deadline), closes the logs; the tail.
    QByteArray finish(double timeoutSeconds);

    static QString stdoutLogName(const QString& featureKey);
    static QString stderrLogName(const QString& featureKey);

private:
    // A pump is missing only when its pipe could not be made; that stream then goes to /dev/null.
    std::unique_ptr<PipeLogPump> stdoutPump;
    std::unique_ptr<PipeLogPump> stderrPump;
    std::shared_ptr<RotatingLogWriter> stdoutLog;
    std::shared_ptr<RotatingLogWriter> stderrLog;
    // Shared with the pump thread, which may outlive this capture when a grandchild keeps the pipe open.
    std::shared_ptr<TailBuffer> stdoutTail;
};

} // namespace orvane
