#include "session/SessionRefresh.h"

#include "config/Configuration.h"
#include "foundation/json/Json.h"
#include "foundation/log/Log.h"
#include "foundation/queue/HandOff.h"
#include "session/ClientIdentity.h"
#include "session/HttpExchange.h"
#include "session/JwtClaims.h"
#include "session/RefreshBackoff.h"
#include "session/RequestPipeline.h"

#include <QThreadPool>
#include <QUrl>

namespace orvane {

SessionRefreshSettings SessionRefreshSettings::live()
{
    SessionRefreshSettings settings;
    settings.signInServiceURL = orvane::signInServiceURL();
    settings.anonKey = orvane::signInAnonKey();
    return settings;
}

std::optional<double> jwtExpiry(const QString& token)
{
    const QStringList segments = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (segments.size() < 2)
        return std::nullopt;
    const auto claims = jwtPayload(segments.at(1));
    if (!claims)
        return std::nullopt;
    const QJsonValue exp = claims->value(QStringLiteral("exp"));
    if (!exp.isDouble())
        return std::nullopt;
    return exp.toDouble();
}

bool tokenExpires(double within, const Clock& clock)
{
    return tokenExpires(loadSessionSnapshot(), within, clock);
}

bool tokenExpires(const std::optional<AuthSessionSnapshot>& session, double within, const Clock& clock)
{
    if (!session)
        return false;
    const auto expiry = jwtExpiry(session->accessToken);
    if (!expiry)
        return false;
    return *expiry - clock.nowSeconds() < within;
}

void runInBackground(std::function<void()> fn)
{
    QThreadPool::globalInstance()->start(handedOff(std::move(fn)));
}

void refreshThenRetry(const std::optional<AuthSessionSnapshot>& session, RefreshCompletion completion,
                      const SessionRefreshSettings& settings)
{
    if (!session) {
        completion(false);
        return;
    }
    runInBackground([session = *session, completion = std::move(completion), settings]() mutable {
        refreshSession(session, std::move(completion), settings);
    });
}

namespace {

using LeaseOutcome = AuthStoreResult<std::shared_ptr<AuthRefreshLease>>;

// A lease wait in progress. It owns no thread: between attempts it is only a pending timer.
struct LeaseWaitState {
    AuthLockFile leaseFile;
    std::chrono::milliseconds deadline{0};
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Scheduler> scheduler;
    std::function<void(LeaseOutcome)> done;
};

void attemptLease(const std::shared_ptr<LeaseWaitState>& wait)
{
    auto attempt = AuthSessionStore::tryRefreshLease(wait->leaseFile);
    if (attempt && !*attempt) {
        if (wait->clock->uptime() < wait->deadline) {
            // Timers need an event loop, which pool workers lack: the GUI thread runs the attempts.
            runOnMainThread([wait] {
                wait->scheduler->after(AuthSessionStore::kLeasePollInterval, nullptr, [wait] { attemptLease(wait); })
                    .detach();
            });
            return;
        }
        attempt = std::unexpected(AuthSessionError::refreshBusy);
    }
    auto done = std::move(wait->done);
    wait->done = nullptr;
    done(std::move(attempt));
}

// Attempts every 0.05 s until the settings' time-out has passed on the monotonic clock.
void waitForLease(const AuthSessionStore& store, const SessionRefreshSettings& settings,
                  std::function<void(LeaseOutcome)> done)
{
    auto leaseFile = store.openLockFile(QStringLiteral(".refresh.lock"));
    if (!leaseFile) {
        done(std::unexpected(leaseFile.error()));
        return;
    }
    auto wait = std::make_shared<LeaseWaitState>();
    wait->leaseFile = std::move(*leaseFile);
    wait->deadline = settings.clock->uptime() + seconds(settings.leaseTimeoutSeconds);
    wait->clock = settings.clock;
    wait->scheduler = settings.scheduler;
    wait->done = std::move(done);
    attemptLease(wait);
}

// The lease goes before the caller hears the outcome, so that the caller may take it at once.
void finish(std::shared_ptr<AuthRefreshLease>& lease, const RefreshCompletion& completion, bool refreshed)
{
    lease.reset();
    completion(refreshed);
}

// The tokens of a reply of status 200 whose "access_token" and "refresh_token" are both strings.
std::optional<std::pair<QString, QString>> refreshedTokens(const HttpExchange& reply)
{
    if (reply.transportError || !reply.isHttpResponse || reply.status != 200 || reply.body.isEmpty())
        return std::nullopt;
    const auto object = json::decodeBytes<QJsonObject>(reply.body);
    if (!object)
        return std::nullopt;
    const QJsonValue access = object->value(QStringLiteral("access_token"));
    const QJsonValue refresh = object->value(QStringLiteral("refresh_token"));
    if (!access.isString() || !refresh.isString())
        return std::nullopt;
    return std::pair(access.toString(), refresh.toString());
}

bool refusesSession(const HttpExchange& reply)
{
    // The sign-in service answers 400 for a refresh token it will never take again: revoked, used, unknown, or of a
    // session it ended.
    return !reply.transportError && reply.isHttpResponse && reply.status == 400;
}

RefreshFailure failureOf(const HttpExchange& reply)
{
    // 401 and 403 refuse this session or this app's key; they end the session only when they go on.
    const bool refused = !reply.transportError && reply.isHttpResponse && (reply.status == 401 || reply.status == 403);
    return refused ? RefreshFailure::refused : RefreshFailure::unavailable;
}

// The backoff's name for one session at one revision: someone else's refresh starts a new record.
QString backoffKey(const AuthSessionSnapshot& session)
{
    return session.localSessionID + QLatin1Char('/') + session.revision;
}

void endRefusedSession(const AuthSessionStore& store, const AuthSessionSnapshot& current, int status)
{
    // No later call could succeed with this session: it ends here, under the lease, and only while the file still
    // holds the very tokens that were refused.
    if (const auto ended = store.endRefused(current); ended && *ended)
        systemLog(QStringLiteral("[Orvane] the sign-in service refused the session (HTTP %1); signed out").arg(status));
}

// A reply that renewed nothing: a refused refresh token ends the session at once; any other failure is counted, and
// the refusals that go on end it too.
void noteFailedRefresh(const HttpExchange& reply, const AuthSessionStore& store, const AuthSessionSnapshot& current,
                       const SessionRefreshSettings& settings)
{
    if (refusesSession(reply)) {
        endRefusedSession(store, current, reply.status);
        return;
    }
    const QString key = backoffKey(current);
    const auto now = settings.clock->uptime();
    if (RefreshBackoff::shared()->failed(key, now, failureOf(reply), retryAfterOf(reply))) {
        endRefusedSession(store, current, reply.status);
        return;
    }
    const QString answer = reply.transportError || !reply.isHttpResponse ? QStringLiteral("no answer")
                                                                         : QStringLiteral("HTTP %1").arg(reply.status);
    systemLog(QStringLiteral("[Orvane] session refresh failed (%1); next try in %2 s")
                  .arg(answer, QString::number(RefreshBackoff::shared()->waitFrom(key, now).count() / 1000)));
}

// Steps under the lease: re-read, revision check, request; the lease stays held through the reply
// and the write.
void refreshUnderLease(const AuthSessionStore& store, const AuthSessionSnapshot& expected,
                       std::shared_ptr<AuthRefreshLease> lease, RefreshCompletion completion,
                       const SessionRefreshSettings& settings)
{
    const auto current = store.currentSnapshot(expected);
    if (!current) {
        finish(lease, completion, false);
        return;
    }
    // Someone refreshed (or rewrote) the session after the caller read it: use theirs.
    if (current->revision != expected.revision) {
        finish(lease, completion, true);
        return;
    }
    // A refresh that failed a moment ago would fail again: the call goes on with the tokens it has.
    if (!RefreshBackoff::shared()->allows(backoffKey(*current), settings.clock->uptime())) {
        finish(lease, completion, false);
        return;
    }
    const QUrl url(settings.signInServiceURL + QLatin1String(SessionRefreshSettings::kTokenPath), QUrl::StrictMode);
    if (!url.isValid()) {
        finish(lease, completion, false);
        return;
    }

    ExchangeRequest request;
    request.request = QNetworkRequest(url);
    applyClientIdentityHeaders(request.request);
    request.request.setRawHeader("Content-Type", "application/json");
    request.request.setRawHeader("apikey", settings.anonKey.toUtf8());
    request.method = "POST";
    request.body = json::compactBytes(QJsonObject{{QStringLiteral("refresh_token"), current->refreshToken}});
    request.timeout = settings.requestTimeout;

    startExchange(std::move(request), [store, current = *current, lease = std::move(lease),
                                       completion = std::move(completion), settings](HttpExchange reply) mutable {
        bool refreshed = false;
        if (const auto tokens = refreshedTokens(reply)) {
            // Written back only over the snapshot read under the lease.
            refreshed = store.replaceTokens(current, tokens->first, tokens->second).has_value();
            if (refreshed)
                RefreshBackoff::shared()->succeeded();
        } else {
            noteFailedRefresh(reply, store, current, settings);
        }
        finish(lease, completion, refreshed);
    });
}

} // namespace

void refreshSession(const AuthSessionSnapshot& expected, RefreshCompletion completion,
                    const SessionRefreshSettings& settings)
{
    const AuthSessionStore store = AuthSessionStore::standard();
    waitForLease(store, settings,
                 [store, expected, completion = std::move(completion), settings](LeaseOutcome lease) mutable {
                     if (!lease) {
                         completion(false);
                         return;
                     }
                     refreshUnderLease(store, expected, std::move(*lease), std::move(completion), settings);
                 });
}

} // namespace orvane
