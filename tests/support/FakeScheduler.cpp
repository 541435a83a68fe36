/*
 * Runs timers on simulated time: nothing fires until a test calls advance. Both kinds of timer go
 * through schedule, which stores a shared Entry and returns a handle on that same Entry, so a
 * cancel through the handle only sets a flag. advance then picks the live Entry with the earliest
 * due time, moves the clock there, runs its callback and looks again until nothing is due by the
 * target time.
 */
#include "FakeScheduler.h"

#include <QPointer>

#include <algorithm>

namespace orvane {

struct FakeScheduler::Entry : TimerHandle::State {
    std::chrono::milliseconds due{0};
    std::chrono::milliseconds interval{0};
    bool repeating = false;
    quint64 sequence = 0;
    // Tells a timer made without a context from one whose context has died, since the QPointer is
    // null in both cases.
    bool hasContext = false;
    QPointer<QObject> context;
    std::function<void()> fn;
    bool cancelled = false;
    bool finished = false;
    bool detached = false;

    bool live() const { return !cancelled && !finished && (!hasContext || context); }

    void cancel() override { cancelled = true; }
    bool isActive() const override { return live(); }
    // Letting go of the handle cancels the timer unless detach() came first.
    void release() override
    {
        if (!detached)
            cancelled = true;
    }
    void detach() override { detached = true; }
};

FakeScheduler::FakeScheduler(std::shared_ptr<FakeClock> clock)
    : m_clock(std::move(clock))
{
}

FakeScheduler::~FakeScheduler() = default;

TimerHandle FakeScheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn)
{
    return schedule(std::max(delay, std::chrono::milliseconds(0)), {}, false, context, std::move(fn));
}

TimerHandle FakeScheduler::every(std::chrono::milliseconds interval, QObject* context, std::function<void()> fn)
{
    // At 0 ms a repeating timer would stay due at the same time and the loop in advance() would
    // never end.
    interval = std::max(interval, std::chrono::milliseconds(1));
    return schedule(interval, interval, true, context, std::move(fn));
}

TimerHandle FakeScheduler::schedule(std::chrono::milliseconds delay, std::chrono::milliseconds interval, bool repeating,
                                    QObject* context, std::function<void()> fn)
{
    auto e = std::make_shared<Entry>();
    e->due = m_now + delay;
    e->interval = interval;
    e->repeating = repeating;
    e->sequence = m_nextSequence++;
    e->hasContext = context != nullptr;
    e->context = context;
    e->fn = std::move(fn);
    m_entries.push_back(e);
    return TimerHandle(e);
}

void FakeScheduler::prune()
{
    std::erase_if(m_entries, [](const std::shared_ptr<Entry>& e) { return !e->live(); });
}

void FakeScheduler::moveTo(std::chrono::milliseconds time)
{
    if (time <= m_now)
        return;
    // The clock goes first because its step is computed from the old m_now.
    if (m_clock)
        m_clock->advance(time - m_now);
    m_now = time;
}

// Example: every(10 ms) set at 0, then advance(25 ms), fires at 10 and 20, ends with m_now at 25
// and leaves the timer due at 30, so nextDue() gives 5 ms.
void FakeScheduler::advance(std::chrono::milliseconds by)
{
    const auto target = m_now + std::max(by, std::chrono::milliseconds(0));
    for (;;) {
        prune();
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
        });
        if (next == m_entries.end() || (*next)->due > target)
            break;
        // Owned here, because the callback may schedule timers and so reallocate m_entries, which
        // would leave `next` dangling.
        const std::shared_ptr<Entry> e = *next;
        moveTo(e->due);
        if (e->repeating) {
            e->due += e->interval;
            // Later firings of this timer queue behind timers scheduled meanwhile for the same time.
            e->sequence = m_nextSequence++;
        } else {
            e->finished = true;
        }
        // A copy: the callback may cancel its own timer, which must not destroy the running function.
        const auto fn = e->fn;
        fn();
    }
    moveTo(target);
    prune();
}

int FakeScheduler::pendingCount() const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return e->live(); }));
}

std::optional<std::chrono::milliseconds> FakeScheduler::nextDue() const
{
    std::optional<std::chrono::milliseconds> best;
    for (const auto& e : m_entries) {
        if (e->live() && (!best || e->due < *best))
            best = e->due;
    }
    if (!best)
        return std::nullopt;
    return *best - m_now;
}

} // namespace orvane
