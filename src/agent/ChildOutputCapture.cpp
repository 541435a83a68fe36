/*
 * Carries a child's two output streams through pipes into rotating logs. Each stream has its own
 * pump, and the standard output pump also feeds each chunk to a bounded tail and a line splitter.
 * The constructor wires the pipes to the process, so it has to run before the launch; finish()
 * then drains the pumps and returns the tail.
 */
#include "agent/ChildOutputCapture.h"

#include "foundation/strict/Strict.h"
#include "foundation/time/Scheduler.h"
#include "platform/ChildProcess.h"

#include <QDir>

#include <algorithm>
#include <chrono>

namespace orvane {

void TailBuffer::append(const QByteArray& chunk)
{
    std::lock_guard guard(lock);
    buf.append(chunk);
    // Drops the oldest bytes: 16,000 held plus 1,000 new make 17,000, so the first 616 go.
    if (buf.size() > capacity)
        buf.remove(0, buf.size() - capacity);
}

QByteArray TailBuffer::bytes() const
{
    std::lock_guard guard(lock);
    return buf;
}

ChildLineCapture::ChildLineCapture(LineHandler handler)
    : onLine(std::move(handler))
{
}

void ChildLineCapture::append(const QByteArray& chunk)
{
    if (!onLine)
        return;
    // Decoding waits for whole lines because a chunk may end in the middle of a UTF-8 character.
    lines.append(chunk, [this](QByteArrayView line) {
        if (auto text = strict::decodeUtf8(line.toByteArray()))
            onLine(*text);
    });
}

QString ChildOutputCapture::stdoutLogName(const QString& featureKey)
{
    return featureKey + QStringLiteral(".stdout.log");
}

QString ChildOutputCapture::stderrLogName(const QString& featureKey)
{
    return featureKey + QStringLiteral(".stderr.log");
}

ChildOutputCapture::ChildOutputCapture(const QString& logFolder, const QString& featureKey, ChildProcess& process,
                                       ChildLineCapture::LineHandler onLine)
{
    const auto stdoutPipe = makePipe();
    const auto stderrPipe = makePipe();
    stdoutTail = std::make_shared<TailBuffer>();
    const QDir folder(logFolder);
    stdoutLog = std::make_shared<RotatingLogWriter>(folder.filePath(stdoutLogName(featureKey)), kLogMaxBytes, kLogKeep,
                                                    true);
    stderrLog = std::make_shared<RotatingLogWriter>(folder.filePath(stderrLogName(featureKey)), kLogMaxBytes, kLogKeep,
                                                    true);
    auto lines = std::make_shared<ChildLineCapture>(std::move(onLine));

    if (stdoutPipe) {
        // The callback holds shared pointers and not `this`, so it stays valid if the pump
        // outlasts the capture.
        stdoutPump = std::make_unique<PipeLogPump>(*stdoutPipe, stdoutLog,
                                                   [tail = stdoutTail, lines](const QByteArray& chunk) {
                                                       tail->append(chunk);
                                                       lines->append(chunk);
                                                   });
    }
    if (stderrPipe)
        stderrPump = std::make_unique<PipeLogPump>(*stderrPipe, stderrLog);

    process.setStandardOutput(stdoutPump ? ChildProcess::Stream::descriptor(stdoutPump->writeFd())
                                         : ChildProcess::Stream::null());
    process.setStandardError(stderrPump ? ChildProcess::Stream::descriptor(stderrPump->writeFd())
                                        : ChildProcess::Stream::null());
}

QByteArray ChildOutputCapture::finish(double timeoutSeconds)
{
    // Both write ends close before either wait: a pipe reaches end of file only when no writer is
    // left, so an end still open here would hold its pump until the deadline.
    if (stdoutPump)
        stdoutPump->close();
    if (stderrPump)
        stderrPump->close();
    // A negative timeout counts as 0. With 2 s, a standard output that takes 1.5 s leaves 0.5 s
    // for standard error.
    const auto deadline = std::chrono::steady_clock::now() + seconds(std::max(timeoutSeconds, 0.0));
    if (stdoutPump)
        stdoutPump->waitDone(deadline);
    if (stderrPump)
        stderrPump->waitDone(deadline);
    // The logs close only after the waits, so that output still in the pipes can reach them. After
    // a timeout the tail holds what had arrived by then.
    stdoutLog->close();
    stderrLog->close();
    return stdoutTail->bytes();
}

} // namespace orvane
