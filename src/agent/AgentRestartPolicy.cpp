/*
 * Works out how soon a failed agent is relaunched, when its heartbeat is stale and whether a
 * trouble notification is due. The decisions use only state and times passed in and take no lock;
 * the notifier locks its own flag.
 */
#include "agent/AgentRestartPolicy.h"

#include <algorithm>

namespace orvane {

AgentRestartDecision decideAgentRestart(AgentRestartStreak& streak, const std::optional<QDateTime>& lastStart,
                                        const QDateTime& now)
{
    AgentRestartDecision decision;
    // Exactly 60 s still belongs to the old streak, and so does a failure with no known launch.
    if (lastStart && lastStart->msecsTo(now) > qint64(AgentRestartStreak::kRestartWindowSeconds * 1000)) {
        streak.restartCount = 0;
        streak.restartDelay = AgentRestartStreak::kInitialDelaySeconds;
        decision.streakReset = true;
    }
    streak.restartCount += 1;
    decision.count = streak.restartCount;
    // Failures 1 to 3 restart with delay 0; the 4th waits 2 s, the 5th 4 s, then doubling up to
    // 300 s.
    if (decision.count > AgentRestartStreak::kMaxRestarts) {
        decision.delay = std::min(streak.restartDelay, AgentRestartStreak::kMaxRestartDelaySeconds);
        streak.restartDelay = std::min(2 * streak.restartDelay, AgentRestartStreak::kMaxRestartDelaySeconds);
    }
    decision.quick = decision.count <= AgentRestartStreak::kMaxRestarts;
    return decision;
}

bool HeartbeatWatch::isStale(std::optional<qint64> modified, std::optional<double> startUptime, double nowUptime)
{
    if (!modified) {
        if (!startUptime)
            return true;
        return nowUptime - *startUptime > threshold;
    }
    if (!last || last->modified != *modified) {
        last = Seen{*modified, nowUptime};
        return false;
    }
    // Counting from the later time gives a relaunched child the full threshold although the old
    // file time was seen long before.
    const double base = startUptime ? std::max(last->seenAt, *startUptime) : last->seenAt;
    return nowUptime - base > threshold;
}

bool AgentTroubleNotifier::claim()
{
    std::lock_guard lock(m_lock);
    const bool was = m_notified;
    m_notified = true;
    return !was;
}

void AgentTroubleNotifier::rearm()
{
    std::lock_guard lock(m_lock);
    m_notified = false;
}

} // namespace orvane
