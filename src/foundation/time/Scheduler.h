#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

namespace orvane {

// A cancellable timer handle. Cancelling (or destroying the last copy of) a handle stops the timer;
// a cancelled timer never fires. Handles are cheap to copy; copies share one timer.
//
// Because dropping the last copy cancels, keep the handle for as long as the timer should run
// (usually a member). For a fire-and-forget timer call `detach()`: the timer then runs on its own
// and still goes with its context.
class TimerHandle {
public:
    TimerHandle() = default;
    void cancel();
    bool isActive() const;
    explicit operator bool() const { return isActive(); }
    // Lets the timer outlive every handle; this handle becomes empty.
    void detach();

    // Shared by the handles of one timer; each scheduler supplies its own.
    struct State {
        virtual ~State() = default;
        virtual void cancel() = 0;
        virtual bool isActive() const = 0;
        // Called when the last handle goes: cancels unless detached.
        virtual void release() = 0;
        virtual void detach() = 0;
    };
    explicit TimerHandle(std::shared_ptr<State> s);

private:
    std::shared_ptr<State> m_state;
};

// Runs callbacks on the calling thread's event loop after a delay or repeatedly. `context` ties a
// callback to an object's life: when the object is gone the callback is dropped, never run. A null
// context ties it to nothing.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Once, after `delay`.
    [[nodiscard]] virtual TimerHandle after(std::chrono::milliseconds delay, QObject* context,
                                            std::function<void()> fn) = 0;
    // Every `interval`, first after one interval, until cancelled or the context goes.
    [[nodiscard]] virtual TimerHandle every(std::chrono::milliseconds interval, QObject* context,
                                            std::function<void()> fn) = 0;

    // The live scheduler (QTimer on the calling thread's event loop).
    static std::shared_ptr<Scheduler> live();
};

// Fractional seconds as durations are usually written (0.05 s, 2.5 s).
constexpr std::chrono::milliseconds seconds(double s)
{
    return std::chrono::milliseconds(static_cast<long long>(s * 1000.0 + (s >= 0 ? 0.5 : -0.5)));
}

} // namespace orvane
