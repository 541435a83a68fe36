/*
 * One mutex guards the intent flag and the epoch counter together, so a start issued at epoch 4 is
 * no longer current once a stop or an invalidation has moved the counter to 5.
 */
#include "agent/AgentLifecycleGate.h"

namespace orvane {

qint64 AgentLifecycleGate::requestStart()
{
    std::lock_guard lock(m_lock);
    m_intent = true;
    return m_epoch;
}

void AgentLifecycleGate::requestStop()
{
    std::lock_guard lock(m_lock);
    m_intent = false;
    ++m_epoch;
}

void AgentLifecycleGate::invalidate()
{
    std::lock_guard lock(m_lock);
    ++m_epoch;
}

qint64 AgentLifecycleGate::currentEpoch() const
{
    std::lock_guard lock(m_lock);
    return m_epoch;
}

bool AgentLifecycleGate::intent() const
{
    std::lock_guard lock(m_lock);
    return m_intent;
}

bool AgentLifecycleGate::isCurrent(qint64 epoch) const
{
    std::lock_guard lock(m_lock);
    return m_intent && m_epoch == epoch;
}

} // namespace orvane
