#include "HostLoop.h"

namespace orvane {

int runHostLoop(const NativeMessaging::Reader& read, const std::function<QByteArray(const QByteArray&)>& answer,
                const std::function<bool(const QByteArray&)>& write)
{
    for (;;) {
        const auto message = NativeMessaging::next(read);
        if (!message || !*message)
            return 0;
        const auto framed = NativeMessaging::frame(answer(**message));
        if (!framed)
            return 1;
        if (!write(*framed))
            return 0;
    }
}

} // namespace orvane
