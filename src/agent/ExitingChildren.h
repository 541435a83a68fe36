#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace orvane {

class ChildProcess;

// Children the application has already told to stop and that may still be running (the agent
// daemon, run-feature children). Account wipes wait on them. Safe from any thread.
class ExitingChildren {
public:
    // Drops children that are no longer running, then appends `child`.
    void add(std::shared_ptr<ChildProcess> child);
    // Drops children that are no longer running; returns the rest in registration order.
    std::vector<std::shared_ptr<ChildProcess>> prune();

private:
    void dropExitedLocked();

    std::mutex m_lock;
    std::vector<std::shared_ptr<ChildProcess>> m_children;
};

} // namespace orvane
