#pragma once

#include <functional>
#include <memory>

namespace orvane {

// The rings field's frame clock: calls its tick about 60 times a second while running. Tests put a
// fake in its place and step frames by hand.
class FieldFrameTimer {
public:
    virtual ~FieldFrameTimer() = default;

    // Starting a running timer or stopping a stopped one changes nothing.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // A precise 60-Hz timer on the calling thread's event loop.
    static std::unique_ptr<FieldFrameTimer> live(std::function<void()> tick);
};

} // namespace orvane
