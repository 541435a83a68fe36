#include "platform/gui/Workspace.h"

#include "WaitUntil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The started program sees only its three standard streams, whatever this process holds open, and
// runs in another session.
TEST(WorkspaceLaunchDetached, InheritsNoDescriptorAndLeavesThisSession)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report"));
    // An open descriptor without close-on-exec, as a library might leave one.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);

    // ls lists its own descriptors: the three streams and the folder it reads (3).
    ASSERT_TRUE(Workspace::spawnDetached(QStringLiteral("/bin/sh"),
                                         {QStringLiteral("-c"),
                                          QStringLiteral("ls /proc/self/fd > \"$1.fds\"; "
                                                         "echo \"$(cut -d' ' -f6 /proc/$$/stat) $$\" > \"$1.tmp\"; "
                                                         "mv \"$1.tmp\" \"$1\""),
                                          QStringLiteral("sh"), report}));
    ::close(leaked);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(report); }, 30s));

    QFile fds(report + QStringLiteral(".fds"));
    ASSERT_TRUE(fds.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(fds.readAll()).simplified(), QStringLiteral("0 1 2 3"));
    QFile session(report);
    ASSERT_TRUE(session.open(QIODevice::ReadOnly));
    const QStringList ids = QString::fromUtf8(session.readAll()).simplified().split(u' ');
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids.at(0), QString::number(::getsid(0))); // not this process's session
}

TEST(WorkspaceLaunchDetached, AProgramThatCannotStartIsReported)
{
    EXPECT_FALSE(Workspace::spawnDetached(QStringLiteral("/nonexistent/Nembry.app/Contents/MacOS/Orvane"), {}));
}

} // namespace
} // namespace orvane
