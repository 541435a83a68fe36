#pragma once

#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace orvane {

// The back-off after failed answers to one kind of request: each failure in a row holds the next request for
// refreshBackoffDelay (5 s after the failure came, doubling to 2 minutes, or the servers' Retry-After when longer, up
// to 10 minutes). A good answer ends it and starts the count afresh. `ended` runs on `context`'s thread when a hold
// runs out. Lives on one thread.
class BackOffHold {
public:
    BackOffHold(std::shared_ptr<Clock> clock, std::shared_ptr<Scheduler> scheduler, QObject* context,
                std::function<void()> ended);

    // One more failed answer: holds from now for the grown back-off, or `retryAfter` when longer.
    void failed(std::optional<std::chrono::seconds> retryAfter = std::nullopt);
    // A good answer, or a new start: no hold, no count.
    void succeeded();
    // Lets the next request through now (the user asked); the count stays, so its failure grows the back-off.
    void lift();
    bool holds() const { return m_hold.isActive(); }
    // When the hold runs out; none when nothing is held.
    std::optional<QDateTime> endsAt() const;

private:
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Scheduler> m_scheduler;
    QObject* m_context;
    std::function<void()> m_ended;
    TimerHandle m_hold;
    QDateTime m_endsAt;
    int m_failures = 0;
};

} // namespace orvane
