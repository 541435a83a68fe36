// orvane-nm-host: the browser's native-messaging host. Reads framed requests on standard input
// until it ends and answers each with one framed reply on standard output.

#include "HostLoop.h"
#include "NativeHost.h"
#include "NativeMessaging.h"
#include "platform/core/Keychain.h"

#include <QtGlobal>

#include <csignal>
#include <unistd.h>

namespace {

// The host writes nothing but replies: library warnings must not reach the browser's log.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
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

    // One read takes whatever requests have arrived; each reply goes out in one write.
    orvane::NativeMessaging::FrameReader requests(orvane::NativeMessaging::FrameReader::fromDescriptor(STDIN_FILENO));
    const orvane::NativeMessaging::GatherSink out = orvane::NativeMessaging::descriptorSink(STDOUT_FILENO);
    return orvane::runHostLoop(
        requests, [&host](const QByteArray& request) { return host.reply(request); },
        [&out](QByteArrayView reply) { return orvane::NativeMessaging::writeFrame(out, reply); });
}
