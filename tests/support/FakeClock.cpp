/*
 * Holds wall time and uptime as plain values behind one mutex, so they move only when told to and
 * may be read from other threads.
 */
#include "FakeClock.h"

namespace orvane {

FakeClock::FakeClock()
    : FakeClock(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC))
{
}

FakeClock::FakeClock(const QDateTime& now, std::chrono::milliseconds uptime)
    : m_now(now.toUTC())
    , m_uptime(uptime)
{
}

QDateTime FakeClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::chrono::milliseconds FakeClock::uptime() const
{
    std::lock_guard lock(m_mutex);
    return m_uptime;
}

void FakeClock::setNow(const QDateTime& now)
{
    // Uptime stays put, as when a wall clock is corrected.
    std::lock_guard lock(m_mutex);
    m_now = now.toUTC();
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    std::lock_guard lock(m_mutex);
    m_now = m_now.addMSecs(by.count());
    m_uptime += by;
}

} // namespace orvane
