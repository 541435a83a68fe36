#pragma once

#include "FakeClock.h"

#include "foundation/time/Scheduler.h"

#include <chrono>
#include <memory>
#include <vector>

namespace orvane {

// A scheduler on a hand-moved timeline. `advance` fires every due timer in due order (equal times
// in the order they were scheduled), including timers that callbacks schedule on the way, and
// moves the linked FakeClock along to each firing time. Use it from the test's thread only.
class FakeScheduler : public Scheduler {
public:
    explicit FakeScheduler(std::shared_ptr<FakeClock> clock = nullptr);
    ~FakeScheduler() override;

    TimerHandle after(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) override;
    TimerHandle every(std::chrono::milliseconds interval, QObject* context, std::function<void()> fn) override;

    void advance(std::chrono::milliseconds by);

    // Time elapsed on this scheduler's timeline.
    std::chrono::milliseconds elapsed() const { return m_now; }
    // Timers that may still fire (not cancelled, context alive).
    int pendingCount() const;
    // Delay until the next timer that may fire, if any.
    std::optional<std::chrono::milliseconds> nextDue() const;

    struct Entry;

private:
    TimerHandle schedule(std::chrono::milliseconds delay, std::chrono::milliseconds interval, bool repeating,
                         QObject* context, std::function<void()> fn);
    void prune();
    void moveTo(std::chrono::milliseconds time);

    std::shared_ptr<FakeClock> m_clock;
    std::chrono::milliseconds m_now{0};
    quint64 m_nextSequence = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace orvane
