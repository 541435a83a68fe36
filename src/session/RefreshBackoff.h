#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane {

// How the sign-in service met a refresh that renewed nothing.
enum class RefreshFailure {
    refused,     // 401 or 403: it will not take this session, or this app's key, now
    unavailable, // 429, 5xx, any other status, a reply without tokens, or no answer at all
};

// How the app backs off servers that fail it (doublingDelay): 5 s, doubling up to 2 minutes.
inline constexpr std::chrono::milliseconds kServerBackoffFirst = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kServerBackoffLongest = std::chrono::minutes(2);

// The wait after `failures` failed refreshes in a row (1 or more): the servers' back-off. A longer Retry-After from the
// service wins, up to 10 minutes.
std::chrono::milliseconds refreshBackoffDelay(int failures,
                                              std::optional<std::chrono::seconds> retryAfter = std::nullopt);

// The failed refreshes of one session in this process. Every call answered 401 asks for a refresh, so without this
// a service that refuses them all would be asked again at every call; after a failure the next refresh waits
// (refreshBackoffDelay). Refusals that go on end the session: kEndAfterRefusals in a row, the first at least
// kEndAfterSpan before the last, so a refusal for a moment (a key being rotated) never signs anyone out. Failures of
// the other kind neither count nor break the run: a cut connection never ends a session. Thread-safe.
class RefreshBackoff {
public:
    static constexpr int kEndAfterRefusals = 3;
    static constexpr std::chrono::seconds kEndAfterSpan{30};

    // Whether a refresh of the session `key` may go to the service at `now` (monotonic time).
    bool allows(const QString& key, std::chrono::milliseconds now) const;
    // Counts a failed refresh of `key` at `now`; true when the session should end.
    bool failed(const QString& key, std::chrono::milliseconds now, RefreshFailure failure,
                std::optional<std::chrono::seconds> retryAfter = std::nullopt);
    // The wait before the next refresh of `key`, from `now`: zero when one may go now.
    std::chrono::milliseconds waitFrom(const QString& key, std::chrono::milliseconds now) const;
    // A refresh went through: the next failure starts a new run.
    void succeeded();

    // The one record of this process.
    static std::shared_ptr<RefreshBackoff> shared();

private:
    mutable std::mutex m_mutex;
    QString m_key; // the session the counts are for; another session starts afresh
    int m_failures = 0;
    int m_refusals = 0;
    std::chrono::milliseconds m_firstRefusal{0};
    std::chrono::milliseconds m_nextAllowed{0};
};

} // namespace orvane
