/*
 * Starts, installs and cleans up the helper child that the process tests act on. startReadyChild
 * gives the child a pipe as standard output and returns after reading its "ready" line, so a test
 * can send signals knowing that the child's signal setup is done. The returned ReadyChild ends the
 * process when it goes out of scope.
 */
#include "ProcessTestSupport.h"

#include "BuildPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <poll.h>
#include <unistd.h>

namespace orvane::testing {

ReadyChild::~ReadyChild()
{
    // `process` is null when startReadyChild could not make its pipe.
    if (process && process->isRunning()) {
        // SIGKILL, because a child started with "ignore-term" would outlive SIGTERM.
        process->sendSignal(SIGKILL);
        process->waitForExit(std::chrono::seconds(10));
    }
}

QString testChildProgram()
{
    return buildTestChildPath();
}

bool installTestChild(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    // QFile::copy refuses to replace an existing file, so an earlier copy has to go first.
    QFile::remove(path);
    return QFile::copy(testChildProgram(), path)
           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

std::unique_ptr<ReadyChild> startReadyChild(bool ignoreTerm, const QString& program)
{
    auto child = std::make_unique<ReadyChild>();
    auto pipe = makePipe();
    EXPECT_TRUE(pipe.has_value());
    if (!pipe)
        return child;
    child->process = ChildProcess::create(program,
                                          ignoreTerm ? QStringList{QStringLiteral("ignore-term")} : QStringList{});
    child->process->setStandardOutput(ChildProcess::Stream::descriptor(pipe->writeFd));
    const auto started = child->process->start();
    ::close(pipe->writeFd);
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().description().toStdString());

    // Blocks on the child's own report, bounded so a broken child fails the test instead of hanging.
    QByteArray seen;
    while (started && !seen.contains('\n')) {
        pollfd p{pipe->readFd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        char buffer[64];
        // With the parent's write end closed above, a child that dies early gives end of file here
        // and ends the loop.
        const ssize_t n = ::read(pipe->readFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, n);
    }
    ::close(pipe->readFd);
    EXPECT_EQ(seen, QByteArray("ready\n"));
    return child;
}

} // namespace orvane::testing
