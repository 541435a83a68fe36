#pragma once

#include <QtGlobal>

#include <mutex>

namespace orvane {

// Decides which of crossing start and stop requests wins. A start carries the epoch it was asked
// under and is dropped once a stop (or an internal restart) has moved the epoch on or the agent
// should no longer run.
class AgentLifecycleGate {
public:
    // The agent should run; returns the epoch the start belongs to.
    qint64 requestStart();
    // The agent should stop; pending starts are dropped.
    void requestStop();
    // Drops pending starts but keeps the intent (crash and stale-heartbeat restarts).
    void invalidate();
    qint64 currentEpoch() const;
    // Whether the agent is wanted now.
    bool intent() const;
    bool isCurrent(qint64 epoch) const;

private:
    mutable std::mutex m_lock;
    qint64 m_epoch = 0;
    bool m_intent = false;
};

} // namespace orvane
