#include "IsolatedBus.h"
#include "WaitUntil.h"

#include "platform/core/ProcessInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane {
namespace {

using testing::IsolatedBus;

constexpr const char* kChild = "ORVANE_ISOLATED_BUS_CHILD";
constexpr const char* kDaemonLine = "bus daemon ";

// The bus daemon a program started, as that program saw it while it ran.
struct Daemon {
    pid_t pid = 0;
    quint64 startTime = 0;
    pid_t parent = 0;
};

// Whether the process at `daemon.pid` is still that daemon: a pid the kernel handed to another process since (another
// test's bus, say) has another start time.
bool runs(const Daemon& daemon)
{
    return ProcessInfo::startTime(daemon.pid) == daemon.startTime;
}

// Kills the daemon if the process at its pid is still it. The check is made through a handle on the process, so the
// signal reaches the process checked even if the pid is handed on meanwhile.
void killIfStillRuns(const Daemon& daemon)
{
    // Through syscall(): glibc's own wrappers are not declared for C++ in Debian 12's headers.
    const auto handle = int(::syscall(SYS_pidfd_open, daemon.pid, 0));
    if (handle < 0)
        return;
    if (runs(daemon))
        ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
    ::close(handle);
}

// A bus the program keeps to its end (as the keyring library keeps the first session bus it finds) is never
// destroyed: when its program simply ends, neither its daemon nor a file of it stays behind.
TEST(IsolatedBus, NothingOfABusOutlivesItsProgram)
{
    if (qEnvironmentVariableIsSet(kChild)) {
        // The program's part: a bus held to the end from a static, as the keyring library holds its connection, so
        // it is never destroyed and still reachable at exit (no leak); its daemon told to the test.
        static IsolatedBus* const kept = new IsolatedBus;
        ASSERT_FALSE(kept->problem()) << kept->problem()->toStdString();
        const auto pid = pid_t(kept->processId());
        std::printf("%s%d %llu %d\n", kDaemonLine, int(pid),
                    static_cast<unsigned long long>(ProcessInfo::startTime(pid).value_or(0)),
                    int(ProcessInfo::parentPid(pid).value_or(0)));
        std::fflush(stdout);
        return;
    }
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The program's own runtime folder elsewhere: without one Qt makes one in the temporary folder.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=IsolatedBus.NothingOfABusOutlivesItsProgram")});
    ASSERT_TRUE(program.waitForStarted(30000));
    const auto programPid = pid_t(program.processId());
    ASSERT_TRUE(program.waitForFinished(30000));
    const QByteArray output = program.readAllStandardOutput();
    std::optional<Daemon> daemon;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.startsWith(kDaemonLine))
            continue;
        const QList<QByteArray> fields = line.mid(qsizetype(std::strlen(kDaemonLine))).split(' ');
        if (fields.size() == 3)
            daemon = Daemon{pid_t(fields[0].toInt()), fields[1].toULongLong(), pid_t(fields[2].toInt())};
    }
    ASSERT_TRUE(daemon && daemon->pid > 0 && daemon->startTime > 0) << "the program made no bus: " << output.data();
    // Only a daemon the program itself started is the test's to end.
    ASSERT_EQ(daemon->parent, programPid);
    const bool gone = waitUntil([&] { return !runs(*daemon); }, std::chrono::seconds(5));
    // A daemon left behind is ended here, so a failing run leaves nothing either.
    if (!gone)
        killIfStillRuns(*daemon);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(gone) << "the bus daemon outlived its program";
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{})
        << "files of the bus outlived its program";
}

} // namespace
} // namespace orvane
