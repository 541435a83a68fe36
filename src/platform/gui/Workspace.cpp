#include "platform/gui/Workspace.h"

#include "platform/Replaceable.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");

class DesktopWorkspace final : public Workspace {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool launchDetached(const QString& executablePath, const QStringList& arguments) override
    {
        return spawnDetached(executablePath, arguments);
    }

    bool revealFile(const QString& path) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kFileManagerService)) {
            QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                               kFileManagerService, QStringLiteral("ShowItems"));
            call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
            if (bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage)
                return true;
        }
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    }
};

Replaceable<Workspace>& installed()
{
    static Replaceable<Workspace> workspace(&Workspace::live);
    return workspace;
}

} // namespace

bool Workspace::spawnDetached(const QString& executablePath, const QStringList& arguments)
{
    // Everything the children touch is built before fork: between fork and exec only
    // async-signal-safe calls are allowed.
    const QByteArray program = QFile::encodeName(executablePath);
    std::vector<QByteArray> storage{program};
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (middle == 0) {
        // A session of its own, and a grandchild so that nobody has to reap it.
        ::setsid();
        const pid_t child = ::fork();
        if (child != 0)
            ::_exit(child < 0 ? 1 : 0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // The report pipe is close-on-exec, so it may stay open up to the exec.
        const unsigned int first = 3;
        if (report[1] > 3) {
            ::syscall(SYS_close_range, first, static_cast<unsigned int>(report[1] - 1), 0U);
            ::syscall(SYS_close_range, static_cast<unsigned int>(report[1] + 1), ~0U, 0U);
        } else {
            ::syscall(SYS_close_range, static_cast<unsigned int>(report[1] + 1), ~0U, 0U);
        }
        ::execv(program.constData(), argv.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

std::shared_ptr<Workspace> Workspace::live()
{
    static const std::shared_ptr<Workspace> desktop = std::make_shared<DesktopWorkspace>();
    return desktop;
}

std::shared_ptr<Workspace> Workspace::current()
{
    return installed().get();
}

std::shared_ptr<Workspace> Workspace::setCurrent(std::shared_ptr<Workspace> workspace)
{
    return installed().replace(std::move(workspace));
}

} // namespace orvane
