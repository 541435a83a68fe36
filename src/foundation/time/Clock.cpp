#include "foundation/time/Clock.h"

#include <time.h>

namespace orvane {

namespace {

class LiveClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    // CLOCK_MONOTONIC stops while the machine sleeps, as the system uptime does elsewhere.
    std::chrono::milliseconds uptime() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return std::chrono::milliseconds(static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
    }
};

} // namespace

std::shared_ptr<Clock> Clock::live()
{
    static const std::shared_ptr<Clock> clock = std::make_shared<LiveClock>();
    return clock;
}

} // namespace orvane
