#include "foundation/time/Scheduler.h"

#include "foundation/queue/ApplicationEnd.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace orvane {

TimerHandle::TimerHandle(std::shared_ptr<State> s)
{
    if (!s)
        return;
    // The handles share their own count: when the last one goes the timer is released, even though
    // the scheduler keeps the state alive for as long as the timer exists.
    State* raw = s.get();
    m_state = std::shared_ptr<State>(raw, [keep = std::move(s)](State* p) { p->release(); });
}

void TimerHandle::cancel()
{
    if (m_state)
        m_state->cancel();
}

bool TimerHandle::isActive() const
{
    return m_state && m_state->isActive();
}

void TimerHandle::detach()
{
    if (!m_state)
        return;
    m_state->detach();
    m_state.reset();
}

namespace {

// One QTimer; the timer's callback holds the state, the handles only release it.
class LiveTimerState final : public TimerHandle::State {
public:
    void cancel() override
    {
        if (m_cancelled.exchange(true))
            return;
        stopTimer();
    }
    bool isActive() const override { return !m_cancelled && !m_finished; }
    void release() override
    {
        if (!m_detached)
            cancel();
    }
    void detach() override { m_detached = true; }

    bool cancelled() const { return m_cancelled; }
    void finish() { m_finished = true; }

    void attach(QTimer* timer)
    {
        std::lock_guard lock(m_mutex);
        m_timer = timer;
    }
    void timerDestroyed()
    {
        std::lock_guard lock(m_mutex);
        m_timer = nullptr;
    }

private:
    void stopTimer()
    {
        // May run on any thread; the timer is stopped on its own. The mutex keeps the timer from
        // being destroyed between the check and the call.
        std::lock_guard lock(m_mutex);
        if (!m_timer)
            return;
        QTimer* timer = m_timer;
        QMetaObject::invokeMethod(
            timer,
            [timer] {
                timer->stop();
                timer->deleteLater();
            },
            Qt::AutoConnection);
    }

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_detached{false};
    std::mutex m_mutex;
    QTimer* m_timer = nullptr;
};

// The timers of the application's thread that have neither fired nor been deleted. A timer deletes itself once it
// has fired or been cancelled, but only through the event loop: one still pending when the loop has stopped (a
// force-kill due in five seconds at quit, a timer whose context goes after the loop) would never be freed, with
// everything its callback holds. They are deleted when the application ends, while it is still whole.
class PendingMainThreadTimers {
public:
    static PendingMainThreadTimers& shared()
    {
        static PendingMainThreadTimers timers;
        return timers;
    }

    void add(QTimer* timer)
    {
        std::lock_guard lock(m_mutex);
        m_timers.insert(timer);
        if (!m_endRegistered) {
            m_endRegistered = true;
            runBeforeApplicationEnds([this] { deleteAll(); });
        }
    }
    void remove(QTimer* timer)
    {
        std::lock_guard lock(m_mutex);
        m_timers.erase(timer);
    }

private:
    void deleteAll()
    {
        // A callback's captures may schedule again as they go: repeat until none is left.
        for (;;) {
            std::unordered_set<QTimer*> timers;
            {
                std::lock_guard lock(m_mutex);
                timers.swap(m_timers);
                if (timers.empty()) {
                    m_endRegistered = false;
                    return;
                }
            }
            for (QTimer* timer : timers)
                delete timer;
        }
    }

    std::mutex m_mutex;
    std::unordered_set<QTimer*> m_timers;
    bool m_endRegistered = false;
};

bool onApplicationThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

class LiveScheduler final : public Scheduler {
public:
    TimerHandle after(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) override
    {
        return start(std::max(delay, std::chrono::milliseconds(0)), true, context, std::move(fn));
    }

    TimerHandle every(std::chrono::milliseconds interval, QObject* context, std::function<void()> fn) override
    {
        return start(std::max(interval, std::chrono::milliseconds(1)), false, context, std::move(fn));
    }

private:
    static TimerHandle start(std::chrono::milliseconds interval, bool once, QObject* context, std::function<void()> fn)
    {
        auto state = std::make_shared<LiveTimerState>();
        auto* timer = new QTimer;
        timer->setSingleShot(once);
        timer->setInterval(interval);
        state->attach(timer);
        const bool tracked = onApplicationThread();
        if (tracked)
            PendingMainThreadTimers::shared().add(timer);
        QObject::connect(timer, &QObject::destroyed, [state, timer, tracked] {
            if (tracked)
                PendingMainThreadTimers::shared().remove(timer);
            state->finish();
            state->timerDestroyed();
        });

        const bool hasContext = context != nullptr;
        QPointer<QObject> guard(context);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, state, guard, hasContext, once, fn = std::move(fn)] {
            if (state->cancelled() || (hasContext && !guard)) {
                state->finish();
                timer->stop();
                timer->deleteLater();
                return;
            }
            if (once) {
                state->finish();
                timer->deleteLater();
            }
            fn();
        });
        if (context) {
            QObject::connect(context, &QObject::destroyed, timer, [timer, state] {
                state->finish();
                timer->stop();
                timer->deleteLater();
            });
        }
        timer->start();
        return TimerHandle(state);
    }
};

} // namespace

std::shared_ptr<Scheduler> Scheduler::live()
{
    static const std::shared_ptr<Scheduler> scheduler = std::make_shared<LiveScheduler>();
    return scheduler;
}

} // namespace orvane
