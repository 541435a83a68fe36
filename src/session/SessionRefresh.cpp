#include "session/SessionRefresh.h"

#include "engine/JwtClaims.h"
#include "foundation/json/Json.h"
#include "session/ClientIdentity.h"
#include "session/HttpExchange.h"
#include "shell/Configuration.h"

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
    QThreadPool::globalInstance()->start(std::move(fn));
}

void refreshThenRetry(RefreshCompletion completion, const SessionRefreshSettings& settings)
{
    const auto session = loadSessionSnapshot();
    if (!session) {
        completion(false);
        return;
    }
    runInBackground([session = *session, completion = std::move(completion), settings]() mutable {
        refreshSession(session, std::move(completion), settings);
    });
}

namespace {

// Status 200 with both tokens as strings; written back only over the snapshot read under the lease.
bool handleRefreshReply(const HttpExchange& reply, const AuthSessionStore& store, const AuthSessionSnapshot& current)
{
    if (reply.transportError || !reply.isHttpResponse || reply.status != 200 || reply.body.isEmpty())
        return false;
    const auto object = json::decodeBytes<QJsonObject>(reply.body);
    if (!object)
        return false;
    const QJsonValue access = object->value(QStringLiteral("access_token"));
    const QJsonValue refresh = object->value(QStringLiteral("refresh_token"));
    if (!access.isString() || !refresh.isString())
        return false;
    return store.replaceTokens(current, access.toString(), refresh.toString()).has_value();
}

} // namespace

void refreshSession(const AuthSessionSnapshot& expected, RefreshCompletion completion, const SessionRefreshSettings& settings)
{
    const AuthSessionStore store = AuthSessionStore::standard();
    auto lease = store.acquireRefreshLease(settings.leaseTimeoutSeconds);
    if (!lease) {
        completion(false);
        return;
    }
    const auto current = store.currentSnapshot(expected);
    if (!current) {
        completion(false);
        return;
    }
    // Someone refreshed (or rewrote) the session after the caller read it: use theirs.
    if (current->revision != expected.revision) {
        lease->reset();
        completion(true);
        return;
    }
    const QUrl url(settings.signInServiceURL + QLatin1String(SessionRefreshSettings::kTokenPath), QUrl::StrictMode);
    if (!url.isValid()) {
        completion(false);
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

    // The lease stays held through the network exchange and the write.
    startExchange(std::move(request),
                  [store, current = *current, lease = std::move(*lease), completion = std::move(completion)](
                      HttpExchange reply) mutable {
                      const bool refreshed = handleRefreshReply(reply, store, current);
                      lease.reset();
                      completion(refreshed);
                  });
}

} // namespace orvane
