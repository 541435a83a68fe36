#include "platform/gui/RelaunchWaiter.h"

#include "TestBundle.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The real shell waiter, waiting for a child of this test. The started program records whether that
// child still existed when it ran; a bundle path full of shell syntax must reach it as one argument.
TEST(RelaunchWaiter, StartsTheBundleOnlyOnceTheProcessHasGoneAndRunsNothingElse)
{
    const struct {
        const char* name;
        std::function<bool(pid_t, const QString&)> start;
    } waiters[] = {
        {"after a move", &RelaunchWaiter::startAfterMove},
        {"after a permission change", &RelaunchWaiter::startAfterPermissionChange},
    };
    for (const auto& waiter : waiters) {
        SCOPED_TRACE(waiter.name);
        QTemporaryDir dir;
        QTemporaryDir work; // the waiter's working folder, where a spliced "touch" would land
        const QString previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work.path()));

        QProcess child;
        child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(child.waitForStarted());
        const pid_t pid = pid_t(child.processId());

        const QString marker = dir.filePath(QStringLiteral("ran"));
        const QByteArray program = QStringLiteral("#!/bin/sh\n"
                                                  "if kill -0 %1 2>/dev/null; then state=alive; else state=gone; fi\n"
                                                  "echo \"$state $#\" > '%2'\n")
                                       .arg(pid)
                                       .arg(marker)
                                       .toUtf8();
        const QString bundle = writeTestBundle(
            dir.path(), QStringLiteral("My \"Apps\" 'x' $(touch pwned) `touch tick`; a.app"), std::nullopt, program);

        ASSERT_TRUE(waiter.start(pid, bundle));
        QDir::setCurrent(previous);
        EXPECT_FALSE(QFile::exists(marker)) << "started while the process still ran";

        child.kill();
        ASSERT_TRUE(child.waitForFinished()); // reaped: gone for kill -0
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker) && QFileInfo(marker).size() > 0; }, 30s));
        QFile ran(marker);
        ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
        EXPECT_EQ(ran.readAll().trimmed(), QByteArray("gone 0"));
        EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("pwned"))));
        EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("tick"))));
    }
}

} // namespace
} // namespace orvane
