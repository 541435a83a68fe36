/*
 * Keeps shared ownership of stopping children until a later add or prune finds them exited; both
 * calls take the lock before sweeping.
 */
#include "agent/ExitingChildren.h"

#include "platform/ChildProcess.h"

#include <algorithm>

namespace orvane {

void ExitingChildren::add(std::shared_ptr<ChildProcess> child)
{
    std::lock_guard lock(m_lock);
    dropExitedLocked();
    m_children.push_back(std::move(child));
}

std::vector<std::shared_ptr<ChildProcess>> ExitingChildren::prune()
{
    std::lock_guard lock(m_lock);
    dropExitedLocked();
    // Returns a copy, so callers can wait on it without the lock.
    return m_children;
}

void ExitingChildren::dropExitedLocked()
{
    std::erase_if(m_children, [](const std::shared_ptr<ChildProcess>& c) { return !c || !c->isRunning(); });
}

} // namespace orvane
