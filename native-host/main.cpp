// orvane-nm-host: the browser's native-messaging host. Reads framed requests on standard input
// until it ends and answers each with one framed reply on standard output.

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

    const auto readStdin = [](qsizetype n) { return orvane::NativeMessaging::readExactly(STDIN_FILENO, n); };
    for (;;) {
        const auto message = orvane::NativeMessaging::next(readStdin);
        if (!message || !*message)
            return 0;
        const auto framed = orvane::NativeMessaging::frame(host.reply(**message));
        if (!framed)
            return 1;
        if (!writeAll(STDOUT_FILENO, *framed))
            return 0;
    }
}
