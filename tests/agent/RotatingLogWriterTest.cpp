/*
 * Checks how RotatingLogWriter names, limits and protects its files, using real files in a
 * temporary folder. Some tests call the static rotate() on prepared files, others construct a
 * writer and look at what it left on disk. A rotation shifts each file one suffix up, from the
 * live log to ".1" and on to ".2", and the number of files to keep includes the live one.
 */
#include "agent/RotatingLogWriter.h"

#include "FileMode.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace orvane;

namespace {

QByteArray logContents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The mode is set with chmod after writing, so the process umask has no say in it.
void writeFile(const QString& path, const QByteArray& data, int mode = 0600)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

class RotatingLogWriterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString log() const { return dir.filePath(QStringLiteral("logs/agent.crash.log")); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // QFile does not create missing folders, so writeFile needs this one to exist.
        QDir().mkpath(dir.filePath(QStringLiteral("logs")));
    }
};

} // namespace

TEST_F(RotatingLogWriterTest, ExistingLogIsRotatedAtConstructionOnlyWhenLargerThanTheLimit)
{
    // The limit below is 10: a file of exactly 10 bytes stays, and one of 11 is moved to ".1".
    const struct {
        qint64 size;
        bool rotated;
    } cases[] = {{10, false}, {11, true}};
    for (const auto& c : cases) {
        // Both names are cleared because the cases share one folder, and a ".1" left by an earlier
        // case would look like a rotation.
        QFile::remove(log());
        QFile::remove(log() + ".1");
        writeFile(log(), QByteArray(c.size, 'x'));
        RotatingLogWriter writer(log(), 10, 3, false);
        ASSERT_TRUE(writer.isOpen());
        EXPECT_EQ(QFileInfo::exists(log() + ".1"), c.rotated) << c.size;
        // An existing log is appended to, and its size counts.
        EXPECT_EQ(writer.bytesWritten(), c.rotated ? 0 : c.size) << c.size;
    }
}

TEST_F(RotatingLogWriterTest, KeepsThreeFilesNewestFirst)
{
    writeFile(log(), "A");
    RotatingLogWriter::rotate(log(), 3);
    writeFile(log(), "B");
    // "A" moves from ".1" to ".2" before "B" takes ".1"; the other order would overwrite "A".
    RotatingLogWriter::rotate(log(), 3);
    writeFile(log(), "C");
    EXPECT_EQ(logContents(log()), "C");
    EXPECT_EQ(logContents(log() + ".1"), "B");
    EXPECT_EQ(logContents(log() + ".2"), "A");

    // A third rotation drops the oldest first.
    RotatingLogWriter::rotate(log(), 3);
    // rotate() only moves files. Creating the new live log is left to whoever opens it.
    EXPECT_FALSE(QFileInfo::exists(log()));
    EXPECT_EQ(logContents(log() + ".1"), "C");
    EXPECT_EQ(logContents(log() + ".2"), "B");
    EXPECT_FALSE(QFileInfo::exists(log() + ".3"));
}

TEST_F(RotatingLogWriterTest, KeepOneDeletesAndRotateNowStartsFresh)
{
    writeFile(log(), "old");
    // Keeping one file leaves no room for a ".1", so the live log is deleted instead of moved.
    RotatingLogWriter::rotate(log(), 1);
    EXPECT_FALSE(QFileInfo::exists(log()));
    EXPECT_FALSE(QFileInfo::exists(log() + ".1"));

    // Nothing to rotate: every step fails quietly and a new empty file opens.
    RotatingLogWriter writer(log(), 100, 3, true);
    EXPECT_TRUE(writer.isOpen());
    EXPECT_EQ(logContents(log()), "");
    EXPECT_FALSE(QFileInfo::exists(log() + ".1"));
}

TEST_F(RotatingLogWriterTest, ARotationNeverOverwritesAFileItCouldNotMoveAway)
{
    writeFile(log(), "live");
    writeFile(log() + ".1", "previous");
    // The oldest slot cannot be deleted, so the chain of moves stops without losing anything.
    QDir().mkpath(log() + ".2/blocker");
    // ".2" is now a folder with something in it, which a file removal cannot delete. ".1"
    // therefore has nowhere to go, and the live log must not take its place.
    RotatingLogWriter::rotate(log(), 3);
    EXPECT_EQ(logContents(log()), "live");
    EXPECT_EQ(logContents(log() + ".1"), "previous");
}

TEST_F(RotatingLogWriterTest, FilesAre0600AndCreatedFolders0700)
{
    // SetUp makes only "logs", so the writer has to create both "a" and "a/b" itself.
    const QString nested = dir.filePath(QStringLiteral("a/b/feature.stdout.log"));
    RotatingLogWriter fresh(nested, 100, 3, false);
    ASSERT_TRUE(fresh.isOpen());
    EXPECT_EQ(modeOf(nested), 0600);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("a"))), 0700);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("a/b"))), 0700);

    // Older files with wider permissions are tightened, the live one and the rotated ones.
    writeFile(log(), "x", 0644);
    writeFile(log() + ".1", "y", 0644);
    // Rotating at once moves "x" to ".1" and "y" to ".2" and opens a new live log, so the three
    // checks cover a new file and two that began as 0644.
    RotatingLogWriter widened(log(), 100, 3, true);
    EXPECT_EQ(modeOf(log()), 0600);
    EXPECT_EQ(modeOf(log() + ".1"), 0600);
    EXPECT_EQ(modeOf(log() + ".2"), 0600);
}

TEST_F(RotatingLogWriterTest, ALogThatCannotBeOpenedLeavesTheWriterClosed)
{
    writeFile(dir.filePath(QStringLiteral("notafolder")), "file");
    // The parent in this path is a plain file, so the folder cannot be made and the open fails.
    RotatingLogWriter writer(dir.filePath(QStringLiteral("notafolder/x.log")), 100, 3, false);
    EXPECT_FALSE(writer.isOpen());
    // Appending to a closed writer is allowed: the data is dropped and the count stays at zero.
    writer.append("dropped");
    EXPECT_EQ(writer.bytesWritten(), 0);
}
