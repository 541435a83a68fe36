#include "HostLoop.h"

namespace orvane {

namespace {

template <typename Next, typename Send>
int answerEachFrame(const Next& next, const HostAnswer& answer, const Send& send)
{
    for (;;) {
        const NativeMessaging::Frame message = next();
        if (!message || !*message)
            return 0;
        const QByteArray reply = answer(**message);
        if (reply.size() > NativeMessaging::maxReply)
            return 1;
        if (!send(reply))
            return 0;
    }
}

} // namespace

int runHostLoop(NativeMessaging::FrameReader& frames, const HostAnswer& answer,
                const std::function<bool(QByteArrayView body)>& send)
{
    return answerEachFrame([&frames] { return frames.next(); }, answer, send);
}

int runHostLoop(const NativeMessaging::Reader& read, const HostAnswer& answer,
                const std::function<bool(const QByteArray&)>& write)
{
    return answerEachFrame([&read] { return NativeMessaging::next(read); }, answer,
                           [&write](const QByteArray& reply) { return write(*NativeMessaging::frame(reply)); });
}

} // namespace orvane
