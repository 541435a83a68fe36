#pragma once

#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "session/AuthSessionStore.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace orvane {

// Where and how the session is refreshed at the hosted sign-in service.
struct SessionRefreshSettings {
    QString signInServiceURL; // base URL, no trailing slash
    QString anonKey;          // the service's public anonymous key, sent as "apikey"
    std::chrono::milliseconds requestTimeout{10000};
    double leaseTimeoutSeconds = 20;
    // The lease wait's timeline: its time-out on the monotonic clock, its attempts on timers.
    std::shared_ptr<Clock> clock = Clock::live();
    std::shared_ptr<Scheduler> scheduler = Scheduler::live();

    static constexpr const char* kTokenPath = "/auth/v1/token?grant_type=refresh_token";

    // The application's sign-in service and key.
    static SessionRefreshSettings live();
};

// The "exp" claim of a JWT as seconds since 1970 (UTC); absent when it cannot be read.
// No signature check, and laxer than the account identity: two segments are enough.
std::optional<double> jwtExpiry(const QString& token);

// Whether `session`'s access token expires less than `within` seconds from now (an expiry in the
// past counts). No session, or an unreadable expiry: false.
bool tokenExpires(const std::optional<AuthSessionSnapshot>& session, double within,
                  const Clock& clock = *Clock::live());
// The same for the current session of the standard store.
bool tokenExpires(double within, const Clock& clock = *Clock::live());

// Completions get true when the session file now holds tokens newer than those the caller saw
// (refreshed by this call or by someone else), false when nothing changed. Each is called once,
// on a worker thread or the GUI thread, after the refresh lease has been released.
using RefreshCompletion = std::function<void(bool refreshed)>;

// Refreshes `session`, the stored one a call was answered 401 in, in the background; no session: false at once, on
// this thread.
void refreshThenRetry(const std::optional<AuthSessionSnapshot>& session, RefreshCompletion completion,
                      const SessionRefreshSettings& settings = SessionRefreshSettings::live());

// Refreshes `expected` under the refresh lease. The lease is tried at once on this thread; while
// another party holds it, the next attempts run every 0.05 s on timers of the GUI thread, so no
// thread sleeps through the wait. The file work under the lease can block briefly on the file
// lock, as every session read does.
void refreshSession(const AuthSessionSnapshot& expected, RefreshCompletion completion,
                    const SessionRefreshSettings& settings = SessionRefreshSettings::live());

// Starts `fn` on a worker of the global pool.
void runInBackground(std::function<void()> fn);

} // namespace orvane
