/*
 * Keeps the agent's view of who is signed in up to date and renews an access token that is about
 * to expire. Each refresh runs as a chain of event-loop callbacks: poll for the lease, re-read the
 * session under it, post the refresh token, write the new pair back. m_busy, m_expected and
 * m_lease carry the state between those steps. Once m_busy is set, every path has to end in
 * finishRefresh, or check() would return early from then on.
 */
#include "AgentSession.h"

#include "foundation/json/Json.h"
#include "session/JwtClaims.h"
#include "session/SessionRefresh.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace orvane {

// None also comes back when the token has no readable subject, a case that check() reports as
// signed in with an empty user id.
std::optional<QString> signedInUserId(const AgentEnvironment& env)
{
    const auto session = loadSessionSnapshot(AuthSessionStore(env.tokenFile));
    if (!session)
        return std::nullopt;
    return jwtSubject(session->accessToken);
}

QJsonObject AgentSession::Status::toJson() const
{
    QJsonObject o{
        {QStringLiteral("signed_in"), signedIn},
        {QStringLiteral("refresh"), refresh},
        {QStringLiteral("refreshes_finished"), refreshesFinished},
    };
    if (signedIn)
        o.insert(QStringLiteral("user_id"), userId);
    return o;
}

AgentSession::AgentSession(const AgentEnvironment& env, const AgentLog& log, QObject* parent)
    : QObject(parent)
    , m_env(env)
    , m_log(log)
    , m_store(env.tokenFile)
{
    m_leasePoll.setInterval(AuthSessionStore::kLeasePollInterval);
    connect(&m_leasePoll, &QTimer::timeout, this, &AgentSession::tryLease);
}

void AgentSession::setStatus(const Status& status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void AgentSession::setRefresh(const QString& refresh, bool finished)
{
    Status s = m_status;
    s.refresh = refresh;
    // The count tells apart two refreshes that ended alike: a reader who saw "failed" with 1 and
    // now sees "failed" with 2 knows that another attempt ended in between.
    if (finished)
        s.refreshesFinished += 1;
    setStatus(s);
}

void AgentSession::check()
{
    if (m_busy)
        return;
    const auto session = loadSessionSnapshot(m_store);
    Status s = m_status;
    s.signedIn = session.has_value();
    s.userId = session ? jwtSubject(session->accessToken).value_or(QString()) : QString();
    setStatus(s);
    if (!session)
        return;
    const auto expiry = jwtExpiry(session->accessToken);
    // With a window of 300 seconds, a token with 300 left is kept and one with 299 left is
    // refreshed. An expired token gives a negative difference and is refreshed too, while one
    // without a readable expiry is left alone.
    if (!expiry || *expiry - QDateTime::currentMSecsSinceEpoch() / 1000.0 >= kExpiryWindowSeconds)
        return;

    // The application may be refreshing right now: wait for its lease without blocking the loop,
    // so heartbeats and SIGTERM are still served.
    m_busy = true;
    m_expected = session;
    m_leaseWait.start();
    setRefresh(QStringLiteral("waiting_for_lease"));
    // Started before the first attempt because tryLease stops the timer when it gets the lease or
    // gives up; the other way round it would go on ticking after that.
    m_leasePoll.start();
    tryLease();
}

void AgentSession::tryLease()
{
    auto lease = m_store.acquireRefreshLease(0);
    if (lease) {
        m_leasePoll.stop();
        m_lease = std::move(*lease);
        refreshUnderLease();
        return;
    }
    // A busy lease is retried for 20 * 1000 ms: at 19999 the poll goes on, at 20000 it ends. Any
    // other error ends the refresh at once with the same outcome, and the log line tells which it
    // was.
    if (lease.error().is(AuthSessionError::refreshBusy) && m_leaseWait.elapsed() < kLeaseTimeoutSeconds * 1000)
        return; // the next poll tries again
    m_leasePoll.stop();
    m_log.warning(QStringLiteral("session refresh: lease not obtained (%1)").arg(lease.error().description()));
    finishRefresh(QStringLiteral("lease_busy"));
}

void AgentSession::finishRefresh(const QString& outcome)
{
    // Let go of the lease before telling anyone, so whoever reads the outcome can take it.
    m_lease.reset();
    m_busy = false;
    // Comes last because it emits statusChanged: with m_busy already cleared, a slot may call
    // check() and start the next refresh.
    setRefresh(outcome, true);
}

void AgentSession::refreshUnderLease()
{
    const auto current = m_store.currentSnapshot(*m_expected);
    if (!current) {
        finishRefresh(current.error().is(AuthSessionError::changed) ? QStringLiteral("changed")
                                                                    : QStringLiteral("failed"));
        return;
    }
    if (current->revision != m_expected->revision) {
        // Someone refreshed while we waited: their tokens are ours too.
        m_log.info(QStringLiteral("session refresh: already refreshed by another party"));
        finishRefresh(QStringLiteral("refreshed_elsewhere"));
        return;
    }
    const QUrl url(m_env.supabaseUrl + QStringLiteral("/auth/v1/token?grant_type=refresh_token"));
    // The empty address needs its own test, since the path alone still parses as a valid relative
    // URL.
    if (m_env.supabaseUrl.isEmpty() || !url.isValid()) {
        m_log.warning(QStringLiteral("session refresh: no sign-in service address"));
        finishRefresh(QStringLiteral("failed"));
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("apikey", m_env.supabaseAnonKey.toUtf8());
    // A stalled transfer is aborted after 10 seconds and still emits finished, so handleReply runs
    // and the lease is not held for good.
    request.setTransferTimeout(kRefreshTimeoutMs);
    const QByteArray body = json::compactBytes(QJsonObject{{QStringLiteral("refresh_token"), current->refreshToken}});
    setRefresh(QStringLiteral("refreshing"));
    // The lease stays held across the exchange, until the outcome is written.
    QNetworkReply* reply = m_network.post(request, body);
    // The snapshot is captured by value because `current` is gone by the time the reply arrives,
    // and replaceTokens needs it to see whether the file has changed since.
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, snapshot = *current] { handleReply(reply, snapshot); });
}

void AgentSession::handleReply(QNetworkReply* reply, const AuthSessionSnapshot& current)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    const QJsonObject o = doc.object();
    if (reply->error() != QNetworkReply::NoError || status != 200 || !doc.isObject()
        || !o.value(QStringLiteral("access_token")).isString()
        || !o.value(QStringLiteral("refresh_token")).isString()) {
        m_log.warning(QStringLiteral("session refresh: sign-in service answered %1").arg(status));
        finishRefresh(QStringLiteral("failed"));
        return;
    }
    const auto written = m_store.replaceTokens(current, o.value(QStringLiteral("access_token")).toString(),
                                               o.value(QStringLiteral("refresh_token")).toString());
    if (!written) {
        // The file changed during the exchange (a sign-out, a new sign-in, another refresh): theirs stays.
        m_log.warning(QStringLiteral("session refresh: not saved (%1)").arg(written.error().description()));
        finishRefresh(written.error().is(AuthSessionError::changed) ? QStringLiteral("changed")
                                                                    : QStringLiteral("failed"));
        return;
    }
    m_log.info(QStringLiteral("session refreshed"));
    finishRefresh(QStringLiteral("refreshed"));
}

} // namespace orvane
