/*
 * Answers the engine's API requests and its Link pages, and issues and checks the tokens that
 * signed-in callers send. handle takes a request through size check, route match, caller check,
 * body parsing and handler, and the first failure ends the way with an error reply. issueTokens
 * and authenticate are two ends of one path: the first signs a session id into the access token,
 * the second verifies it and looks that session up in the store. Work can be postponed through
 * defer or repeated by the clock; both hang on m_deferred and need a running event loop.
 */
#include "EngineService.h"

#include "IdempotentReplies.h"

#include "Jwt.h"
#include "routes/Routes.h"

#include "foundation/log/Log.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace orvane::engine {

namespace {

QString newRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

EngineReply authFailureReply(AuthFailure failure)
{
    EngineReply r;
    switch (failure) {
    case AuthFailure::Missing:
        r = errorReply(401, QStringLiteral("missing_token"), QStringLiteral("Sign in to continue."));
        break;
    case AuthFailure::Expired:
        r = errorReply(401, QStringLiteral("token_expired"), QStringLiteral("The access token has expired."));
        break;
    case AuthFailure::Revoked:
        r = errorReply(401, QStringLiteral("session_ended"), QStringLiteral("This session has ended. Sign in again."));
        break;
    case AuthFailure::Invalid:
        r = errorReply(401, QStringLiteral("invalid_token"), QStringLiteral("The access token is not valid."));
        break;
    // A failed lookup says nothing about the token, so it is a 500 and returns before the Bearer
    // header that belongs to the 401 replies.
    case AuthFailure::Storage:
        return storageFailure(StoreError{QStringLiteral("session lookup failed")});
    }
    r.setHeader("WWW-Authenticate", "Bearer");
    return r;
}

} // namespace

QString randomToken()
{
    // 32 bytes fill eight 32-bit words, 256 random bits; as base64url without the padding sign
    // they make a 43-character token.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void stampRequestId(EngineReply& reply)
{
    // Every reply carries a request id; error bodies repeat it so either source reaches the app.
    const QString requestId = newRequestId();
    reply.setHeader("X-Request-ID", requestId.toLatin1());
    if (reply.status >= 400) {
        QJsonObject body = reply.json();
        if (!body.isEmpty() && !body.contains(QStringLiteral("request_id"))) {
            body.insert(QStringLiteral("request_id"), requestId);
            reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        }
    }
}

EngineReply storageFailure(const StoreError& error)
{
    // The details go to the log alone; the client gets a fixed text.
    systemLog(QStringLiteral("[Engine] database error: ") + error.message);
    return errorReply(500, QStringLiteral("storage_error"), QStringLiteral("The engine could not use its database."));
}

EngineService::EngineService(EngineConfig config, std::unique_ptr<EngineStore> store, std::shared_ptr<Clock> clock)
    : m_config(std::move(config))
    , m_store(std::move(store))
    , m_clock(std::move(clock))
    , m_deferred(std::make_unique<QObject>())
{
    registerRoutes(*this);
}

// Runs the work on a later pass of the event loop, after the current handler has returned.
// m_deferred is the context object, so work still waiting when the service is destroyed is dropped
// instead of touching freed memory.
void EngineService::defer(std::function<void()> work)
{
    QTimer::singleShot(0, m_deferred.get(), std::move(work));
}

void EngineService::onTick(std::function<void()> work)
{
    m_tickWork.append(std::move(work));
}

// Work runs in the order it was added. The loop holds iterators into m_tickWork, so a work item
// must not call onTick.
void EngineService::tick()
{
    for (const std::function<void()>& work : std::as_const(m_tickWork))
        work();
}

void EngineService::startClock()
{
    auto* clock = new QTimer(m_deferred.get());
    // An interval of 0 would fire on each pass of the event loop, so 0 and negative settings
    // become 1 ms.
    clock->setInterval(int(std::max<qint64>(1, m_config.clockTickMs)));
    QObject::connect(clock, &QTimer::timeout, m_deferred.get(), [this] { tick(); });
    clock->start();
    // Runs left working or queued when the engine last stopped go on at once.
    defer([this] { tick(); });
}

qint64 EngineService::nowSeconds() const
{
    return m_clock->now().toSecsSinceEpoch();
}

qint64 EngineService::nowMilliseconds() const
{
    return m_clock->now().toMSecsSinceEpoch();
}

QString EngineService::anonKey() const
{
    return m_config.anonKey.isEmpty() ? m_store->anonKey() : m_config.anonKey;
}

EngineReply EngineService::handle(const EngineRequest& request)
{
    // The inner function gives each early return the same way out, through stampRequestId.
    EngineReply reply = [&]() -> EngineReply {
        if (request.body.size() > m_config.maxBodyBytes)
            return errorReply(413, QStringLiteral("body_too_large"),
                              QStringLiteral("The request body is larger than %1 bytes.").arg(m_config.maxBodyBytes));
        const RouteTable::Match match = m_routes.match(request.method, request.path);
        // No route but some allowed methods means the path exists under another method: 405 with
        // an Allow header, otherwise 404.
        if (!match.route) {
            if (match.allowedMethods.isEmpty())
                return errorReply(404, QStringLiteral("not_found"),
                                  QStringLiteral("No such route: %1").arg(request.path));
            EngineReply r = errorReply(
                405, QStringLiteral("method_not_allowed"),
                QStringLiteral("%1 is not allowed on %2.").arg(QString::fromLatin1(request.method), request.path));
            r.setHeader("Allow", match.allowedMethods.join(", "));
            return r;
        }
        RouteCall call{request, match.params, {}, std::nullopt};
        // Before the body is parsed, so a caller without a valid token gets 401 even when the JSON
        // is broken too.
        if (match.route->access == Access::Bearer) {
            auto caller = authenticate(request);
            if (!caller)
                return authFailureReply(caller.error());
            call.caller = *caller;
        }
        if (match.route->body == BodyKind::JsonObject) {
            QJsonParseError err{};
            const QJsonDocument doc = QJsonDocument::fromJson(request.body, &err);
            if (err.error != QJsonParseError::NoError || !doc.isObject())
                return errorReply(400, QStringLiteral("invalid_json"),
                                  QStringLiteral("The request body must be a JSON object."));
            call.body = doc.object();
        }
        // Such a handler is called directly; any other goes to answerOnce as a callback, so the
        // decision to run it lies there.
        if (match.route->ownsIdempotencyKeys)
            return match.route->handler(call);
        return answerOnce(*this, call, [&] { return match.route->handler(call); });
    }();

    stampRequestId(reply);
    return reply;
}

// Link pages skip the caller check, the JSON parsing and the answerOnce step of handle, so their
// handlers get an empty body and no caller and must read what they need from the raw request.
EngineReply EngineService::handleLinkPage(const EngineRequest& request)
{
    EngineReply reply = [&]() -> EngineReply {
        if (request.body.size() > m_config.maxBodyBytes)
            return errorReply(413, QStringLiteral("body_too_large"),
                              QStringLiteral("The request body is larger than %1 bytes.").arg(m_config.maxBodyBytes));
        const RouteTable::Match match = m_linkPages.match(request.method, request.path);
        if (!match.route)
            return errorReply(match.allowedMethods.isEmpty() ? 404 : 405, QStringLiteral("not_found"),
                              QStringLiteral("No such page: %1").arg(request.path));
        return match.route->handler(RouteCall{request, match.params, {}, std::nullopt});
    }();
    stampRequestId(reply);
    return reply;
}

// The store gets this digest and not the token itself. Equal tokens give equal digests, so a token
// sent back can be looked up by hashing it again.
QByteArray EngineService::refreshTokenDigest(const QString& token) const
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

std::expected<IssuedTokens, StoreError> EngineService::startSession(const UserRow& user)
{
    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    // The row comes before the tokens, since authenticate turns away a token whose session is not
    // in the store.
    if (auto r = m_store->createSession(sessionId, user.id, nowSeconds()); !r)
        return std::unexpected(r.error());
    return issueTokens(user, sessionId);
}

std::expected<IssuedTokens, StoreError> EngineService::issueTokens(const UserRow& user, const QString& sessionId)
{
    const qint64 now = nowSeconds();
    IssuedTokens out;
    out.expiresAt = now + m_config.accessTokenLifetime;
    const QJsonObject claims{
        {QStringLiteral("iss"), m_config.issuer},
        {QStringLiteral("sub"), user.id},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("email"), user.email},
        {QStringLiteral("session_id"), sessionId},
        {QStringLiteral("iat"), now},
        {QStringLiteral("exp"), out.expiresAt},
    };
    out.accessToken = QString::fromLatin1(jwt::sign(claims, m_store->tokenSecret()));
    out.refreshToken = randomToken();
    // On failure both tokens are given up, so no caller gets a refresh token the store does not
    // know.
    if (auto r = m_store->putRefreshToken(refreshTokenDigest(out.refreshToken), sessionId, now); !r)
        return std::unexpected(r.error());
    return out;
}

std::expected<QJsonObject, AuthFailure> EngineService::verifiedClaims(const EngineRequest& request) const
{
    const QByteArray header = request.header("authorization");
    static const QByteArray prefix("Bearer ");
    if (!header.startsWith(prefix) || header.size() == prefix.size())
        return std::unexpected(AuthFailure::Missing);
    auto claims = jwt::verify(header.mid(prefix.size()).trimmed(), m_store->tokenSecret());
    if (!claims)
        return std::unexpected(AuthFailure::Invalid);
    const QJsonValue exp = claims->value(QStringLiteral("exp"));
    if (!exp.isDouble())
        return std::unexpected(AuthFailure::Invalid);
    if (claims->value(QStringLiteral("iss")).toString() != m_config.issuer)
        return std::unexpected(AuthFailure::Invalid);
    // The token ends at its exp second: issued at 1000 with a lifetime of 3600, it passes at 4599
    // and has expired at 4600. Tested last, so Expired is reported only for a token whose
    // signature and issuer hold.
    if (exp.toDouble() <= static_cast<double>(nowSeconds()))
        return std::unexpected(AuthFailure::Expired);
    return *claims;
}

std::expected<Caller, AuthFailure> EngineService::authenticate(const EngineRequest& request)
{
    auto claims = verifiedClaims(request);
    if (!claims)
        return std::unexpected(claims.error());
    Caller caller{claims->value(QStringLiteral("sub")).toString(), claims->value(QStringLiteral("email")).toString(),
                  claims->value(QStringLiteral("session_id")).toString()};
    // The outer result tells whether the lookup worked, the inner one whether the session exists.
    // The user must match as well, so a session id cannot vouch for somebody else.
    auto session = m_store->session(caller.sessionId);
    if (!session)
        return std::unexpected(AuthFailure::Storage);
    if (!*session || (*session)->userId != caller.userId)
        return std::unexpected(AuthFailure::Invalid);
    // Lets the end of a session take effect at once: its access tokens still pass verifiedClaims
    // until they expire.
    if ((*session)->revoked)
        return std::unexpected(AuthFailure::Revoked);
    return caller;
}

} // namespace orvane::engine
