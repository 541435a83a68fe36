#pragma once

#include <QDateTime>

#include <mutex>
#include <optional>

namespace orvane {

// The failure streak of the agent daemon: quick restarts first, then a doubling backoff.
struct AgentRestartStreak {
    static constexpr qint64 kMaxRestarts = 3;
    static constexpr double kRestartWindowSeconds = 60;
    static constexpr double kInitialDelaySeconds = 2;
    static constexpr double kMaxRestartDelaySeconds = 300;

    qint64 restartCount = 0;
    double restartDelay = kInitialDelaySeconds;
};

struct AgentRestartDecision {
    qint64 count = 0; // failures in the streak, this one included
    double delay = 0; // backoff delay in seconds; 0 for a quick restart
    bool quick = false;
    bool streakReset = false; // the failed child had run long enough to start a fresh streak

    friend bool operator==(const AgentRestartDecision&, const AgentRestartDecision&) = default;
};

// Counts one failure of a child launched at `lastStart` (none when no launch is known) and says how
// to restart it. A child that ran more than 60 s starts a fresh streak.
AgentRestartDecision decideAgentRestart(AgentRestartStreak& streak, const std::optional<QDateTime>& lastStart,
                                        const QDateTime& now);

// Tells a stale heartbeat from a quiet one. Only the file's modification time matters: a change
// counts as a beat, and 150 s of uptime without one (counted from when the current time was first
// seen, and never from before the child's launch) is stale.
struct HeartbeatWatch {
    static constexpr double kThresholdSeconds = 150;

    struct Seen {
        qint64 modified = 0; // the file's modification time, nanoseconds since 1970
        double seenAt = 0;   // uptime in seconds when that time was first seen
    };

    double threshold = kThresholdSeconds;
    std::optional<Seen> last;

    // `modified` none: no heartbeat file. `startUptime`: uptime at the child's launch, if known.
    bool isStale(std::optional<qint64> modified, std::optional<double> startUptime, double nowUptime);
};

// One trouble notification per failure streak.
class AgentTroubleNotifier {
public:
    // True the first time after construction or rearm(): the caller posts the notification.
    bool claim();
    void rearm();

private:
    std::mutex m_lock;
    bool m_notified = false;
};

} // namespace orvane
