#pragma once

#include <QDateTime>

#include <chrono>
#include <memory>

namespace orvane {

// Wall-clock time and monotonic uptime behind one seam, so tests move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock now (UTC).
    virtual QDateTime now() const = 0;
    // Seconds since the Unix epoch, with fractions.
    double nowSeconds() const { return now().toMSecsSinceEpoch() / 1000.0; }
    // Monotonic time since an arbitrary start (system uptime for the live clock).
    virtual std::chrono::milliseconds uptime() const = 0;

    // The process-wide live clock.
    static std::shared_ptr<Clock> live();
};

} // namespace orvane
