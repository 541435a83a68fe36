/*
 * Drives a PipeLogPump through a real pipe and checks both of its outputs: the log files kept by a
 * RotatingLogWriter and the handler that receives each chunk. Every test follows the same path:
 * make the writer and pipe, start the pump, write to the pipe's write end, wait until the handler
 * has counted the bytes, then look at the files. The pump finishes only at end of file, so close()
 * has to come before waitDone().
 */
#include "agent/PipeLogPump.h"

#include "agent/RotatingLogWriter.h"
#include "platform/ChildProcess.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mutex>

#include <unistd.h>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, which reads as "".
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

std::chrono::steady_clock::time_point in(std::chrono::milliseconds d)
{
    return std::chrono::steady_clock::now() + d;
}

class PipeLogPumpTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString log() const { return dir.filePath(QStringLiteral("run.stdout.log")); }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes `data` as one chunk and waits until the pump has taken it.
    static void feed(int fd, const QByteArray& data, const std::function<bool()>& taken)
    {
        // One small write goes into the pipe whole. Waiting for it before the next feed keeps two
        // writes from being read as one chunk, which would move the rotation point.
        ASSERT_EQ(::write(fd, data.constData(), data.size()), data.size());
        ASSERT_TRUE(waitUntil(taken));
    }
};

} // namespace

TEST_F(PipeLogPumpTest, RotatesAtTheFirstChunkAfterTheLimitIsReached)
{
    auto writer = std::make_shared<RotatingLogWriter>(log(), 10, 3, false);
    // The handler and the polling test may run on different threads, so both sides take this lock
    // around `seen`.
    std::mutex m;
    QByteArray seen;
    auto pipe = makePipe();
    ASSERT_TRUE(pipe.has_value());
    const int fd = pipe->writeFd;
    PipeLogPump pump(*pipe, writer, [&](const QByteArray& chunk) {
        std::lock_guard lock(m);
        seen += chunk;
    });
    const auto seenSize = [&] {
        std::lock_guard lock(m);
        return seen.size();
    };

    // Below the limit before the write: the chunk goes in whole, past the limit.
    feed(fd, "012345", [&] { return seenSize() == 6; });
    // Six bytes are in the file, below the limit of 10, so these six bring it to 12 without a
    // rotation.
    feed(fd, "6789ab", [&] { return seenSize() == 12; });
    EXPECT_EQ(contents(log()), "0123456789ab");
    EXPECT_FALSE(QFileInfo::exists(log() + ".1"));

    // The count has reached the limit: this chunk starts a fresh file.
    feed(fd, "next", [&] { return seenSize() == 16; });
    EXPECT_EQ(contents(log() + ".1"), "0123456789ab");
    EXPECT_EQ(contents(log()), "next");
    // Only the live file is counted: 4 bytes for "next", not the 16 written in all.
    EXPECT_EQ(writer->bytesWritten(), 4);

    pump.close();
    EXPECT_TRUE(pump.waitDone(in(5s)));
}

TEST_F(PipeLogPumpTest, ChildOutputIsBoundedAndDoneComesOnlyAfterEveryWriteEndCloses)
{
    constexpr qint64 limit = 100000;
    auto writer = std::make_shared<RotatingLogWriter>(log(), limit, 3, true);
    auto pipe = makePipe();
    ASSERT_TRUE(pipe.has_value());
    std::atomic<qint64> handed = 0;
    PipeLogPump pump(*pipe, writer, [&](const QByteArray& chunk) { handed += chunk.size(); });

    auto child = ChildProcess::create(QStringLiteral("/bin/sh"),
                                      {QStringLiteral("-c"),
                                       QStringLiteral("head -c 250000 /dev/zero; head -c 50000 /dev/zero >&2")});
    child->setStandardOutput(ChildProcess::Stream::descriptor(pump.writeFd()));
    child->setStandardError(ChildProcess::Stream::descriptor(pump.writeFd()));
    ASSERT_TRUE(child->start().has_value());
    // The output is larger than a pipe's usual capacity, so the child can finish only because the
    // pump keeps reading.
    ASSERT_TRUE(child->waitForExit(10s));
    // Both streams share the one pipe: 250000 bytes from stdout plus 50000 from stderr.
    ASSERT_TRUE(waitUntil([&] { return handed.load() == 300000; }));

    // The child is gone but this process still holds a write end: no end of file yet.
    EXPECT_FALSE(pump.isDone());
    pump.close();
    ASSERT_TRUE(pump.waitDone(in(5s)));

    qint64 total = 0;
    for (const QString& name : {log(), log() + ".1", log() + ".2"}) {
        const qint64 size = QFileInfo(name).size();
        // A chunk is still accepted at limit - 1 bytes and adds at most one buffer, which gives
        // the largest size a file can reach.
        EXPECT_LE(size, limit + qint64(PipeLogPump::kBufferSize) - 1) << name.toStdString();
        total += size;
    }
    EXPECT_GT(total, 0);
    // The 3 files to keep include the live log, so the highest suffix is ".2".
    EXPECT_FALSE(QFileInfo::exists(log() + ".3"));
}

TEST_F(PipeLogPumpTest, AFailedReopenClosesTheWriterButTheHandlerStillGetsEveryChunk)
{
    const QString folder = dir.filePath(QStringLiteral("logs"));
    const QString path = folder + QStringLiteral("/x.log");
    auto writer = std::make_shared<RotatingLogWriter>(path, 3, 3, false);
    ASSERT_TRUE(writer->isOpen());
    auto pipe = makePipe();
    ASSERT_TRUE(pipe.has_value());
    const int fd = pipe->writeFd;
    std::atomic<int> handed = 0;
    PipeLogPump pump(*pipe, writer, [&](const QByteArray& chunk) { handed += int(chunk.size()); });

    // Three bytes reach the limit of 3, so the next chunk has to rotate.
    feed(fd, "abc", [&] { return handed.load() == 3; });
    // The folder disappears and a plain file takes its name: the rotation cannot reopen the log.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Opening for writing creates the file. While it holds the folder's name, no folder can be
    // made there and no log opened under it.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    feed(fd, "def", [&] { return handed.load() == 6; });
    EXPECT_FALSE(writer->isOpen());
    feed(fd, "ghi", [&] { return handed.load() == 9; });
    // Neither "def" nor "ghi" was stored, so the count is zero although the handler has had 9
    // bytes.
    EXPECT_EQ(writer->bytesWritten(), 0);

    pump.close();
    EXPECT_TRUE(pump.waitDone(in(5s)));
}
