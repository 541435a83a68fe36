#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

namespace orvane {

// A cancellable timer handle. Cancelling (or destroying the last copy of) a handle stops the timer;
// a cancelled timer never fires. Handles are cheap to copy; copies share one timer.
class TimerHandle {
public:
    TimerHandle() = default;
    void cancel();
    bool isActive() const;
    explicit operator bool() const { return isActive(); }

    struct State;
    explicit TimerHandle(std::shared_ptr<State> s)
        : m_state(std::move(s))
    {
    }

private:
    std::shared_ptr<State> m_state;
};

// Runs callbacks on the GUI thread after a delay or repeatedly. `context` ties a callback to an
// object's life: when the object is gone the callback is dropped, never run.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Once, after `delay`.
    virtual TimerHandle after(std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) = 0;
    // Every `interval`, first after one interval.
    virtual TimerHandle every(std::chrono::milliseconds interval, QObject* context, std::function<void()> fn) = 0;

    // The live scheduler (QTimer on the calling thread's event loop).
    static std::shared_ptr<Scheduler> live();
};

// Convenience for fractional seconds as the Parts state them (0.05 s, 2.5 s).
constexpr std::chrono::milliseconds seconds(double s)
{
    return std::chrono::milliseconds(static_cast<long long>(s * 1000.0 + (s >= 0 ? 0.5 : -0.5)));
}

} // namespace orvane
