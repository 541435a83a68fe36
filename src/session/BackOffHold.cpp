/*
 * Counts failed answers in a row and keeps one timer as the hold: a failure starts it, a success
 * or a lift cancels it, and only a success resets the count.
 */
#include "session/BackOffHold.h"

#include "session/RefreshBackoff.h"

namespace orvane {

BackOffHold::BackOffHold(std::shared_ptr<Clock> clock, std::shared_ptr<Scheduler> scheduler, QObject* context,
                         std::function<void()> ended)
    : m_clock(std::move(clock))
    , m_scheduler(std::move(scheduler))
    , m_context(context)
    , m_ended(std::move(ended))
{
}

void BackOffHold::failed(std::optional<std::chrono::seconds> retryAfter)
{
    ++m_failures;
    const std::chrono::milliseconds wait = refreshBackoffDelay(m_failures, retryAfter);
    m_endsAt = m_clock->now().addDuration(wait);
    m_hold = m_scheduler->after(wait, m_context, [this] { m_ended(); });
}

void BackOffHold::succeeded()
{
    m_failures = 0;
    m_hold.cancel();
}

void BackOffHold::lift()
{
    m_hold.cancel();
}

std::optional<QDateTime> BackOffHold::endsAt() const
{
    // `m_endsAt` keeps its old value after a cancel, so the timer decides whether it still counts.
    if (!holds())
        return std::nullopt;
    return m_endsAt;
}

} // namespace orvane
