/*
 * Keeps one run of failed refreshes under a mutex: each failure moves the next allowed time, which
 * the wait queries compare with the caller's clock, and a success clears the run. The caller must
 * report each outcome and pass times from one clock.
 */
#include "session/RefreshBackoff.h"

#include "foundation/time/Backoff.h"

#include <algorithm>

namespace orvane {

namespace {

// The longest a Retry-After holds the servers' back-off, however long it asks.
constexpr std::chrono::seconds kLongestRetryAfterWaited = std::chrono::minutes(10);

} // namespace

std::chrono::milliseconds refreshBackoffDelay(int failures, std::optional<std::chrono::seconds> retryAfter)
{
    const std::chrono::milliseconds wait = doublingDelay(kServerBackoffFirst, failures, kServerBackoffLongest);
    if (!retryAfter)
        return wait;
    // Bounded in seconds first: a wait of any length converts to milliseconds without overflow.
    const std::chrono::seconds asked = std::clamp(*retryAfter, std::chrono::seconds(0), kLongestRetryAfterWaited);
    return std::max<std::chrono::milliseconds>(wait, asked);
}

bool RefreshBackoff::allows(const QString& key, std::chrono::milliseconds now) const
{
    return waitFrom(key, now) == std::chrono::milliseconds(0);
}

std::chrono::milliseconds RefreshBackoff::waitFrom(const QString& key, std::chrono::milliseconds now) const
{
    std::lock_guard lock(m_mutex);
    // A session other than the recorded one is never held back.
    if (key != m_key || m_failures == 0 || now >= m_nextAllowed)
        return std::chrono::milliseconds(0);
    return m_nextAllowed - now;
}

bool RefreshBackoff::failed(const QString& key, std::chrono::milliseconds now, RefreshFailure failure,
                            std::optional<std::chrono::seconds> retryAfter)
{
    std::lock_guard lock(m_mutex);
    if (key != m_key) {
        // The two time fields need no reset: each is written before the new run reads it.
        m_key = key;
        m_failures = 0;
        m_refusals = 0;
    }
    ++m_failures;
    m_nextAllowed = now + refreshBackoffDelay(m_failures, retryAfter);
    if (failure != RefreshFailure::refused)
        return false;
    if (m_refusals++ == 0)
        m_firstRefusal = now;
    // Refusals at 0, 5 and 15 s reach the count but not the span, so the session stays; a fourth
    // at 35 s ends it.
    return m_refusals >= kEndAfterRefusals && now - m_firstRefusal >= kEndAfterSpan;
}

void RefreshBackoff::succeeded()
{
    std::lock_guard lock(m_mutex);
    m_key.clear();
    // Zero failures alone lifts the wait, so the old next allowed time may stay.
    m_failures = 0;
    m_refusals = 0;
}

std::shared_ptr<RefreshBackoff> RefreshBackoff::shared()
{
    static const auto backoff = std::make_shared<RefreshBackoff>();
    return backoff;
}

} // namespace orvane
