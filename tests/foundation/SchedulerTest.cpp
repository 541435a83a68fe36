/*
 * Checks timers against a fake scheduler, whose time a test moves with advance, and against the
 * live one, where a test has to wait. The fake tests have callbacks note a name and the elapsed
 * time, so order and due time are compared in one list. Both halves hold the same rules: a timer
 * lives as long as its handle unless detached, and ends early when it is cancelled or its context
 * object is destroyed. The last live test covers what the end of the application does to pending
 * timers.
 */
#include "FakeClock.h"
#include "FakeScheduler.h"
#include "WaitUntil.h"

#include "foundation/queue/ApplicationEnd.h"
#include "foundation/time/Scheduler.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// The clock is shared with the scheduler, so what advance does to it shows in the callbacks.
// Members are initialised in the order declared: clock has to stay above scheduler and start,
// which are both made from it.
class FakeSchedulerTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeScheduler scheduler{clock};
    QStringList fired;
    const std::chrono::milliseconds start = clock->uptime();

    // Records the name and the clock's elapsed time at firing.
    std::function<void()> record(const QString& name)
    {
        // The elapsed time is worked out when the timer fires, not when record is called, so a
        // timer that fires 100 ms after start adds "early@100".
        return [this, name] { fired.append(name + u'@' + QString::number((clock->uptime() - start).count())); };
    }
};

TEST_F(FakeSchedulerTest, TimersFireInDueOrderAsTimeAdvances)
{
    // Scheduled first but due last, so firing in the order of creation would fail the test. The
    // two timers due at 100 ms must keep the order they were made in.
    auto late = scheduler.after(300ms, nullptr, record(QStringLiteral("late")));
    auto early = scheduler.after(100ms, nullptr, record(QStringLiteral("early")));
    auto sameTime = scheduler.after(100ms, nullptr, record(QStringLiteral("second")));
    // A timer scheduled by a callback fires in the same advance when it is due by then.
    auto chain = scheduler.after(150ms, nullptr, [this] {
        fired.append(QStringLiteral("chain@150"));
        // Due at 150 + 50 = 200 ms, which is within the 250 ms being advanced. Without detach the
        // temporary handle would cancel the timer at the end of this statement.
        scheduler.after(50ms, nullptr, record(QStringLiteral("chained"))).detach();
    });
    const QDateTime wallStart = clock->now();

    scheduler.advance(250ms);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("early@100"), QStringLiteral("second@100"),
                                  QStringLiteral("chain@150"), QStringLiteral("chained@200")}));
    EXPECT_TRUE(late.isActive());
    EXPECT_FALSE(early.isActive());
    // Only "late" is left: it is due at 300 ms and the clock stands at 250, so nextDue gives the
    // 50 ms remaining, not an absolute time.
    EXPECT_EQ(scheduler.pendingCount(), 1);
    EXPECT_EQ(scheduler.nextDue(), 50ms);

    scheduler.advance(50ms);
    EXPECT_EQ(fired.last(), QStringLiteral("late@300"));
    EXPECT_EQ(scheduler.pendingCount(), 0);
    // The wall clock moves in step with the uptime: 250 + 50 = 300 ms.
    EXPECT_EQ(clock->now(), wallStart.addMSecs(300));
}

TEST_F(FakeSchedulerTest, CancelledDroppedAndContextlessTimersNeverFire)
{
    auto cancelled = scheduler.after(10ms, nullptr, record(QStringLiteral("cancelled")));
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isActive());

    // Cancelling through one copy stops the timer for every copy.
    auto original = scheduler.every(10ms, nullptr, record(QStringLiteral("copied")));
    TimerHandle copy = original;
    copy.cancel();
    EXPECT_FALSE(original.isActive());

    {
        // The handle leaves scope at the closing brace, and that alone cancels the timer.
        auto dropped = scheduler.after(10ms, nullptr, record(QStringLiteral("dropped")));
    }

    auto context = std::make_unique<QObject>();
    auto orphaned = scheduler.after(10ms, context.get(), record(QStringLiteral("orphaned")));
    context.reset();
    // The handle turns inactive as soon as the context is gone, before any time passes.
    EXPECT_FALSE(orphaned.isActive());

    scheduler.after(10ms, nullptr, record(QStringLiteral("detached"))).detach();

    // Of the five timers made above only the detached one may remain; the others must already be
    // out of the count, not merely skipped when due.
    EXPECT_EQ(scheduler.pendingCount(), 1);
    scheduler.advance(1s);
    EXPECT_EQ(fired, QStringList{QStringLiteral("detached@10")});
}

TEST_F(FakeSchedulerTest, ContextDestroyedByAnEarlierCallbackDropsLaterOnes)
{
    // Both timers are due at 10 ms and the killer was made first. The victim's context therefore
    // dies in the middle of an advance, so it has to be checked right before each callback, not
    // once at the start.
    auto context = std::make_unique<QObject>();
    auto killer = scheduler.after(10ms, nullptr, [&] { context.reset(); });
    auto victim = scheduler.after(10ms, context.get(), record(QStringLiteral("victim")));
    scheduler.advance(10ms);
    EXPECT_TRUE(fired.isEmpty());
}

TEST_F(FakeSchedulerTest, RepeatingTimerFiresOncePerIntervalUntilCancelled)
{
    int count = 0;
    // Declared before it is assigned so that the callback can capture it by reference and cancel
    // its own timer while it runs.
    TimerHandle repeating;
    repeating = scheduler.every(100ms, nullptr, [&] {
        if (++count == 5)
            repeating.cancel();
    });
    // Fires at 100, 200 and 300 ms. The 50 ms left over count towards the next interval, so
    // another 50 ms reach the fourth firing at 400.
    scheduler.advance(350ms);
    EXPECT_EQ(count, 3);
    scheduler.advance(50ms);
    EXPECT_EQ(count, 4);
    // The fifth firing, at 500 ms, cancels the timer; the remaining 900 ms of this advance must
    // add nothing.
    scheduler.advance(1s);
    EXPECT_EQ(count, 5);
    EXPECT_FALSE(repeating.isActive());
}

TEST_F(FakeSchedulerTest, RepeatingTimerStopsWithItsContext)
{
    auto context = std::make_unique<QObject>();
    int count = 0;
    auto repeating = scheduler.every(100ms, context.get(), [&] { ++count; });
    scheduler.advance(200ms);
    context.reset();
    scheduler.advance(1s);
    EXPECT_EQ(count, 2);
}

TEST(LiveSchedulerTest, FiresAndHonoursCancelAndContext)
{
    auto scheduler = Scheduler::live();
    bool cancelledFired = false;
    bool orphanFired = false;
    bool fired = false;
    int repeats = 0;

    auto cancelled = scheduler->after(1ms, nullptr, [&] { cancelledFired = true; });
    cancelled.cancel();
    auto context = std::make_unique<QObject>();
    auto orphan = scheduler->after(1ms, context.get(), [&] { orphanFired = true; });
    context.reset();
    TimerHandle repeating;
    repeating = scheduler->every(1ms, nullptr, [&] {
        if (++repeats == 3)
            repeating.cancel();
    });
    // Due well after the 1 ms timers, so by the time it fires a cancelled or orphaned one that was
    // still running would have had its chance to show.
    auto last = scheduler->after(20ms, nullptr, [&] { fired = true; });

    // Waits for both conditions, since real timing doesn't promise that three repeats are done
    // when the 20 ms timer fires.
    ASSERT_TRUE(waitUntil([&] { return fired && repeats >= 3; }));
    EXPECT_FALSE(cancelledFired);
    EXPECT_FALSE(orphanFired);
    EXPECT_EQ(repeats, 3);
    EXPECT_FALSE(last.isActive());
    EXPECT_FALSE(repeating.isActive());
}

TEST(LiveSchedulerTest, DetachedTimerRunsWithoutAHandle)
{
    bool fired = false;
    Scheduler::live()->after(1ms, nullptr, [&] { fired = true; }).detach();
    EXPECT_TRUE(waitUntil([&] { return fired; }));
}

// A timer still pending when the application ends (an agent's force-kill due after quit) goes then, and lets go of
// what its callback holds; timers made afterwards still fire.
TEST(LiveSchedulerTest, TimersStillPendingWhenTheApplicationEndsGoWithWhatTheyHold)
{
    auto scheduler = Scheduler::live();
    // Each callback becomes the sole owner of its value, so the weak pointers expire only when the
    // callback itself is destroyed. An hour's delay rules out that the timers simply fired.
    auto detachedHeld = std::make_shared<int>(1);
    auto tiedHeld = std::make_shared<int>(2);
    const std::weak_ptr<int> detachedWeak = detachedHeld;
    const std::weak_ptr<int> tiedWeak = tiedHeld;
    scheduler->after(1h, nullptr, [held = std::move(detachedHeld)] {}).detach();
    QObject context;
    const TimerHandle tied = scheduler->every(1h, &context, [held = std::move(tiedHeld)] {});
    EXPECT_FALSE(detachedWeak.expired());

    // The context and the handle are both still alive here, so nothing but this call can have
    // ended the tied timer.
    applicationEnding();
    EXPECT_TRUE(detachedWeak.expired());
    EXPECT_TRUE(tiedWeak.expired());
    EXPECT_FALSE(tied.isActive());

    bool fired = false;
    scheduler->after(1ms, nullptr, [&] { fired = true; }).detach();
    EXPECT_TRUE(waitUntil([&] { return fired; }));
}

} // namespace
