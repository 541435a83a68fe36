#include "IsolatedBus.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <signal.h>

namespace orvane {
namespace {

using testing::IsolatedBus;

constexpr const char* kChild = "ORVANE_ISOLATED_BUS_CHILD";
constexpr const char* kDaemonLine = "bus daemon ";

bool runs(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("dbus-daemon");
}

// A bus the program keeps to its end (as the keyring library keeps the first session bus it finds) is never
// destroyed: when its program simply ends, neither its daemon nor a file of it stays behind.
TEST(IsolatedBus, NothingOfABusOutlivesItsProgram)
{
    if (qEnvironmentVariableIsSet(kChild)) {
        // The program's part: a bus left to the end, and its daemon told to the test.
        auto* kept = new IsolatedBus;
        ASSERT_FALSE(kept->problem()) << kept->problem()->toStdString();
        std::printf("%s%lld\n", kDaemonLine, static_cast<long long>(kept->processId()));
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
    ASSERT_TRUE(program.waitForFinished(30000));
    qint64 daemon = 0;
    for (const QByteArray& line : program.readAllStandardOutput().split('\n')) {
        if (line.startsWith(kDaemonLine))
            daemon = line.mid(qsizetype(std::strlen(kDaemonLine))).toLongLong();
    }
    ASSERT_GT(daemon, 0) << "the program made no bus";
    ASSERT_EQ(program.exitCode(), 0);

    const bool gone = waitUntil([&] { return !runs(daemon); }, std::chrono::seconds(5));
    // A daemon left behind is ended here, so a failing run leaves nothing either.
    if (!gone)
        ::kill(pid_t(daemon), SIGKILL);
    EXPECT_TRUE(gone) << "the bus daemon outlived its program";
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{})
        << "files of the bus outlived its program";
}

} // namespace
} // namespace orvane
