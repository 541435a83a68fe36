/*
 * Checks that a process is identified by its executable path together with its start time, so that
 * a pid used again is not taken for the earlier process. The live tests start a sleeping child,
 * read its identity through ProcessInfo, and then kill and reap it. The parser test feeds in
 * handwritten lines in the format of /proc/<pid>/stat instead.
 */
#include "platform/core/ProcessInfo.h"

#include "platform/ChildProcess.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// The child lives for 60 seconds unless it is passed to stop. A failed start is only noted as a
// test failure, and the child is returned all the same.
std::shared_ptr<ChildProcess> startSleeper(const QString& program = QStringLiteral("/bin/sleep"))
{
    auto child = ChildProcess::create(program, {QStringLiteral("60")});
    child->setStandardOutput(ChildProcess::Stream::null());
    EXPECT_TRUE(child->start().has_value());
    return child;
}

// The wait matters as much as the signal: a killed child keeps its pid as a zombie until its
// parent reaps it.
void stop(const std::shared_ptr<ChildProcess>& child)
{
    child->sendSignal(SIGKILL);
    child->waitForExit(10s);
}

} // namespace

TEST(ProcessInfoTest, IdentityOfALiveChildIsStableAndANewChildDiffers)
{
    auto first = startSleeper();
    const auto a = ProcessInfo::identity(first->pid());
    const auto b = ProcessInfo::identity(first->pid());
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a, b);
    // Started as /bin/sleep but expected under /usr/bin: the identity holds the resolved path, on
    // a system where /bin is a link to /usr/bin.
    EXPECT_EQ(a->executablePath, QStringLiteral("/usr/bin/sleep"));
    // Start times are wall-clock microseconds: near now, not ticks since boot.
    const qint64 nowMicros = QDateTime::currentMSecsSinceEpoch() * 1000;
    EXPECT_LT(std::llabs(static_cast<qint64>(a->startTime) - nowMicros), 60LL * 1000000);

    stop(first);
    // Reaped: no identity; whatever process comes to hold the pid later has another start time.
    EXPECT_EQ(ProcessInfo::identity(first->pid()), std::nullopt);

    // Start times tick every 10 ms: a process started in a later tick differs even on the same path.
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() * 1000 > qint64(a->startTime) + 20000; }));
    // The clock is now more than 20,000 microseconds, or two ticks, past the first start, so
    // rounding to a tick cannot make the two start times equal.
    auto second = startSleeper();
    const auto c = ProcessInfo::identity(second->pid());
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->executablePath, a->executablePath);
    EXPECT_GT(c->startTime, a->startTime);
    stop(second);
}

TEST(ProcessInfoTest, AReplacedExecutableKeepsItsPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("sleeper"));
    // A private copy, because the test deletes the file while it is running.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    auto child = startSleeper(copy);
    const auto before = ProcessInfo::identity(child->pid());

    // An update replaces the file under the running process; the kernel then adds " (deleted)".
    ASSERT_TRUE(QFile::remove(copy));
    const auto after = ProcessInfo::identity(child->pid());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->executablePath, copy);
    // after is known to hold a value, so this equality also proves that the first reading
    // succeeded.
    EXPECT_EQ(before, after);
    stop(child);
}

TEST(ProcessInfoTest, OwnProcessAndImpossiblePids)
{
    const auto own = ProcessInfo::executablePath(::getpid());
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(*own, QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    EXPECT_EQ(ProcessInfo::identity(0), std::nullopt);
    EXPECT_EQ(ProcessInfo::identity(-1), std::nullopt);
}

TEST(ProcessInfoTest, StartTickIsFieldTwentyTwoWhateverTheCommandName)
{
    // Fields 3..21 are filler; field 22 is the start tick.
    const QByteArray tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 19 20";
    // The command name may itself hold spaces and parentheses, so fields can only be counted from
    // the last ")". For "(x) S 1 2)", counting from the first one would shift the fields by three
    // and give 16 as the start tick instead of 987654.
    const struct {
        QByteArray comm;
    } cases[] = {{"(sleep)"}, {"(a b)"}, {"(x) S 1 2)"}, {"(()"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessInfo::parseStartTicks("42 " + c.comm + tail), 987654ULL) << c.comm.constData();
        // The parent pid is field 4, the first number after the state letter.
        EXPECT_EQ(ProcessInfo::parseParentPid("42 " + c.comm + tail), 1) << c.comm.constData();
    }
    // This line ends at field 5, and "garbage" has no command name to count from. Both give no
    // value rather than a wrong number.
    EXPECT_EQ(ProcessInfo::parseStartTicks("42 (short) S 1 2"), std::nullopt);
    EXPECT_EQ(ProcessInfo::parseStartTicks("garbage"), std::nullopt);
    // Field 4 is missing here, and in the next line it is not a number.
    EXPECT_EQ(ProcessInfo::parseParentPid("42 (short) S"), std::nullopt);
    EXPECT_EQ(ProcessInfo::parseParentPid("42 (short) S x"), std::nullopt);
    EXPECT_EQ(ProcessInfo::parentPid(::getpid()), ::getppid());
}
