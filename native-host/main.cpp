// orvane-nm-host: the browser's native-messaging host. Reads framed requests on standard input
// until it ends and answers each with one framed reply on standard output.

#include "HostLoop.h"
#include "NativeHost.h"
#include "NativeMessaging.h"
#include "platform/Keychain.h"

#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

// The host writes nothing but replies: library warnings must not reach the browser's log.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    qInstallMessageHandler(dropMessage);
    // A keychain access that would need a prompt fails at once instead of blocking.
    orvane::Keychain::setUserInteractionAllowed(false);
    // A reader that went away makes write() fail instead of killing us.
    std::signal(SIGPIPE, SIG_IGN);

    const QString callerOrigin = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    orvane::NativeHost host(callerOrigin, orvane::NativeHost::Dependencies::live());

    return orvane::runHostLoop([](qsizetype n) { return orvane::NativeMessaging::readExactly(STDIN_FILENO, n); },
                               [&host](const QByteArray& request) { return host.reply(request); },
                               [](const QByteArray& bytes) { return writeAll(STDOUT_FILENO, bytes); });
}
