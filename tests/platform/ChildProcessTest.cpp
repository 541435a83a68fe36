/*
 * Runs small system programs through ChildProcess and checks what a parent can rely on: exit
 * status, signals, the exit handler, arguments, environment and descriptors. Most output checks go
 * through runCapturing, which joins both output streams in one pipe, starts the child, reads to
 * the end and only then waits. The exit handler runs on another thread, so the tests share atomics
 * with it. The programs are given by absolute path, and one test reads /proc, so a Linux system is
 * assumed.
 */
#include "platform/ChildProcess.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Takes over the descriptor and closes it at the end. A pipe reports its end once every write end
// is closed, so this blocks for as long as some process still holds one.
QByteArray readToEnd(int fd)
{
    QByteArray out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, n);
            continue;
        }
        // A signal can interrupt read before data arrives. That is not the end of the stream, so
        // the read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(fd);
    return out;
}

// Runs `child` with standard output and error both into one pipe; returns everything it wrote.
QByteArray runCapturing(const std::shared_ptr<ChildProcess>& child)
{
    auto pipe = makePipe();
    EXPECT_TRUE(pipe.has_value());
    child->setStandardOutput(ChildProcess::Stream::descriptor(pipe->writeFd));
    child->setStandardError(ChildProcess::Stream::descriptor(pipe->writeFd));
    // The parent's copy of the write end is closed right after the start, whether it worked or
    // not. If it stayed open, readToEnd would wait forever, even after the child was gone.
    const auto started = child->start();
    ::close(pipe->writeFd);
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().description().toStdString());
    // Reading comes before waiting: a child that fills the pipe blocks until somebody reads, and
    // would never exit if the parent waited first.
    const QByteArray out = readToEnd(pipe->readFd);
    EXPECT_TRUE(child->waitForExit(10s));
    return out;
}

std::shared_ptr<ChildProcess> shell(const QString& script, QStringList extra = {})
{
    // With "sh -c", the arguments after the script become $0, $1 and so on, so the first extra one
    // is the name of the script and not its first parameter.
    return ChildProcess::create(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script} + extra);
}

} // namespace

TEST(ChildProcessTest, ExitCodeOrKillingSignalIsTheTerminationStatus)
{
    auto exits = shell(QStringLiteral("exit 3"));
    runCapturing(exits);
    EXPECT_FALSE(exits->isRunning());
    EXPECT_EQ(exits->terminationStatus(), 3);
    EXPECT_EQ(exits->terminationReason(), TerminationReason::exit);

    // A SIGTERM death reads as status 15 with the signal reason: "0 or 15" means a deliberate stop.
    auto sleeper = ChildProcess::create(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(sleeper->start().has_value());
    EXPECT_TRUE(sleeper->isRunning());
    EXPECT_TRUE(sleeper->terminate());
    // The status and reason below describe a finished child, so the test stops here if the exit
    // has not been seen.
    ASSERT_TRUE(sleeper->waitForExit(10s));
    EXPECT_EQ(sleeper->terminationStatus(), SIGTERM);
    EXPECT_EQ(sleeper->terminationReason(), TerminationReason::uncaughtSignal);
    // Once reaped, the pid may belong to someone else: nothing is sent any more.
    EXPECT_FALSE(sleeper->sendSignal(SIGKILL));
}

TEST(ChildProcessTest, ExitHandlerRunsOnceOffTheGuiThread)
{
    // The start values are the opposite of what is expected, so a handler that never ran cannot
    // pass the checks.
    std::atomic<int> calls = 0;
    std::atomic<bool> onGuiThread = true;
    std::atomic<int> statusSeen = -1;
    QThread* gui = QCoreApplication::instance()->thread();

    auto child = shell(QStringLiteral("exit 7"));
    child->setExitHandler([&](ChildProcess& c) {
        onGuiThread = QThread::currentThread() == gui;
        statusSeen = c.terminationStatus();
        // Counted last on purpose: the test waits for this number, and once it is above 0 the
        // thread and the status have been stored as well.
        ++calls;
    });
    ASSERT_TRUE(child->start().has_value());
    ASSERT_TRUE(waitUntil([&] { return calls.load() > 0; }));
    EXPECT_FALSE(onGuiThread.load());
    EXPECT_EQ(statusSeen.load(), 7);
    // A handler set after the exit never runs.
    child->setExitHandler([&](ChildProcess&) { ++calls; });
    EXPECT_EQ(calls.load(), 1);
}

TEST(ChildProcessTest, ClearedExitHandlerNeverRuns)
{
    std::atomic<int> calls = 0;
    auto child = ChildProcess::create(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    child->setExitHandler([&](ChildProcess&) { ++calls; });
    ASSERT_TRUE(child->start().has_value());
    // The child would sleep for 60 seconds, which leaves ample time to remove the handler before
    // terminate brings the exit about.
    child->clearExitHandler();
    child->terminate();
    ASSERT_TRUE(child->waitForExit(10s));
    EXPECT_EQ(calls.load(), 0);
}

TEST(ChildProcessTest, ArgumentsWorkingDirectoryAndEnvironmentAreExact)
{
    auto args = shell(QStringLiteral("printf '%s|' \"$0\" \"$@\""),
                      {QStringLiteral("zero"), QStringLiteral("a b"), QString(), QStringLiteral("c")});
    // printf repeats its format for each argument, so every one ends in a bar. The double bar is
    // the empty argument, and "a b" stays in one piece.
    EXPECT_EQ(runCapturing(args), QByteArray("zero|a b||c|"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto pwd = ChildProcess::create(QStringLiteral("/bin/pwd"));
    pwd->setWorkingDirectory(dir.path());
    // pwd may print the path with symbolic links resolved, so the temporary folder is resolved in
    // the same way before comparing.
    EXPECT_EQ(runCapturing(pwd), QFileInfo(dir.path()).canonicalFilePath().toUtf8() + '\n');

    // This environment starts out empty, not as a copy of the parent's. The exact output below
    // therefore also proves that nothing was inherited.
    QProcessEnvironment env;
    env.insert(QStringLiteral("ALPHA"), QStringLiteral("1"));
    env.insert(QStringLiteral("BETA"), QStringLiteral("two words"));
    auto printEnv = ChildProcess::create(QStringLiteral("/usr/bin/env"));
    printEnv->setEnvironment(env);
    EXPECT_EQ(runCapturing(printEnv), QByteArray("ALPHA=1\nBETA=two words\n"));
}

TEST(ChildProcessTest, StandardOutputAndErrorShareOnePipe)
{
    const QByteArray out = runCapturing(shell(QStringLiteral("echo out; echo err >&2")));
    // Both streams write to the same pipe and the shell runs its commands one after the other, so
    // the order of the lines is fixed.
    EXPECT_EQ(out, QByteArray("out\nerr\n"));
}

TEST(ChildProcessTest, NoDescriptorOfTheParentReachesTheChild)
{
    // Descriptors opened without close-on-exec, as a careless library would leave them.
    const int leakedFile = ::open("/dev/null", O_RDONLY);
    int leakedPipe[2] = {-1, -1};
    ASSERT_EQ(::pipe(leakedPipe), 0);
    // A high number, well apart from the others, catches cleanup that covers just the first few
    // descriptors.
    ASSERT_GE(::dup2(leakedFile, 200), 0);

    const QByteArray out = runCapturing(
        ChildProcess::create(QStringLiteral("/bin/ls"), {QStringLiteral("-1"), QStringLiteral("/proc/self/fd")}));
    QList<int> fds;
    for (const QByteArray& line : out.split('\n')) {
        if (!line.isEmpty())
            fds.append(line.toInt());
    }
    // 0-2 are the standard streams; ls itself opens one descriptor for the folder it lists.
    EXPECT_FALSE(fds.contains(200));
    EXPECT_FALSE(fds.contains(leakedPipe[0]));
    EXPECT_FALSE(fds.contains(leakedPipe[1]));
    // Descriptors that the test process had open for other reasons count too, so the limit is
    // checked for the whole list and not just for the ones opened above.
    for (int fd : fds)
        EXPECT_LE(fd, 3) << "descriptor " << fd << " leaked into the child";

    ::close(leakedFile);
    ::close(200);
    ::close(leakedPipe[0]);
    ::close(leakedPipe[1]);
}

TEST(ChildProcessTest, AMissingProgramFailsToStartAndNeverReportsAnExit)
{
    std::atomic<int> calls = 0;
    auto child = ChildProcess::create(QStringLiteral("/nonexistent/program"));
    child->setExitHandler([&](ChildProcess&) { ++calls; });
    // The failure has to come back from start itself, with the system's error code. A child that
    // exits because the program was not found would look like a normal run.
    const auto started = child->start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().code, ENOENT);
    EXPECT_FALSE(child->isRunning());
    // With a zero timeout this returns at once, and false means that no exit was recorded.
    EXPECT_FALSE(child->waitForExit(0ms));
    EXPECT_EQ(calls.load(), 0);
}

TEST(ChildProcessTest, RunCapturingOutputReadsAllOfStandardOutputAndTheStatus)
{
    // More than a pipe holds, so the output is read while the child still writes; standard input
    // is empty (cat ends at once) and standard error goes where it is told.
    const auto ran = runCapturingOutput(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"),
                                         QStringLiteral("head -c 200000 /dev/zero; echo err >&2; cat; exit 4")},
                                        ChildProcess::Stream::null());
    ASSERT_TRUE(ran.has_value()) << ran.error().description().toStdString();
    // The output consists of zero bytes, so the comparison also shows that it is kept as binary
    // data and not cut at the first one.
    EXPECT_EQ(ran->output, QByteArray(200000, '\0'));
    EXPECT_EQ(ran->status, 4);

    const auto missing = runCapturingOutput(QStringLiteral("/nonexistent/program"), {}, ChildProcess::Stream::null());
    ASSERT_FALSE(missing.has_value());
    // The step names the stage that failed, which separates a program that could not be started
    // from one that ran and returned an error status.
    EXPECT_EQ(missing.error().step, QStringLiteral("spawn"));
}
