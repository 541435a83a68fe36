#pragma once

#include "foundation/time/Clock.h"

#include <QDateTime>

#include <chrono>
#include <mutex>

namespace orvane {

// A clock tests set and move by hand. Starts at 2026-01-01T00:00:00Z with an uptime of one hour.
class FakeClock : public Clock {
public:
    FakeClock();
    explicit FakeClock(const QDateTime& now, std::chrono::milliseconds uptime = std::chrono::hours(1));

    QDateTime now() const override;
    std::chrono::milliseconds uptime() const override;

    void setNow(const QDateTime& now);
    // Moves wall time and uptime together.
    void advance(std::chrono::milliseconds by);

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
    std::chrono::milliseconds m_uptime;
};

} // namespace orvane
