#pragma once

#include "EngineConfig.h"
#include "EngineStore.h"
#include "HttpTypes.h"
#include "RouteTable.h"

#include "foundation/time/Clock.h"

#include <QList>
#include <QObject>

#include <expected>
#include <functional>
#include <memory>

namespace orvane::engine {

// Tokens handed to a client at sign-in and at each refresh.
struct IssuedTokens {
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0; // seconds since 1970
};

// Why a bearer token was refused.
enum class AuthFailure { Missing, Invalid, Expired, Revoked, Storage };

// The engine without its network: every request goes through `handle`, so the routes can be
// exercised in-process. The HTTP server is a thin adapter on top.
class EngineService {
public:
    EngineService(EngineConfig config, std::unique_ptr<EngineStore> store, std::shared_ptr<Clock> clock);

    EngineReply handle(const EngineRequest& request);
    // A request to Link's web pages, which the engine serves on a listener of their own: no tokens, forms in.
    EngineReply handleLinkPage(const EngineRequest& request);

    RouteTable& routes() { return m_routes; }
    RouteTable& linkPages() { return m_linkPages; }
    // Where Link's pages are reached ("http://127.0.0.1:<port>"); the questions Link asks link there.
    const QString& linkSiteOrigin() const { return m_linkSiteOrigin; }
    void setLinkSiteOrigin(QString origin) { m_linkSiteOrigin = std::move(origin); }
    EngineStore& store() { return *m_store; }
    const EngineStore& store() const { return *m_store; }
    const EngineConfig& config() const { return m_config; }
    qint64 nowSeconds() const;
    qint64 nowMilliseconds() const;

    // The anon key that the token endpoint compares "apikey" with.
    QString anonKey() const;

    // Opens a new session for `user` with its first pair of tokens.
    std::expected<IssuedTokens, StoreError> startSession(const UserRow& user);
    // A new pair of tokens in an existing session (the old refresh token is the caller's to retire).
    std::expected<IssuedTokens, StoreError> issueTokens(const UserRow& user, const QString& sessionId);
    std::expected<Caller, AuthFailure> authenticate(const EngineRequest& request);
    // The claims of the request's bearer token when its signature, issuer and expiry hold, whether or not its
    // session still exists.
    std::expected<QJsonObject, AuthFailure> verifiedClaims(const EngineRequest& request) const;

    // Runs `work` on the engine's event loop once the current request has been answered.
    void defer(std::function<void()> work);

    // Work the engine does on its own clock, whether or not anybody asks (the shopping agent's runs): `tick` runs it
    // once, as the clock started by `startClock` does every `clockTickMs`.
    void onTick(std::function<void()> work);
    void tick();
    void startClock();

    // Refresh tokens are stored only as this digest.
    QByteArray refreshTokenDigest(const QString& token) const;

private:
    EngineConfig m_config;
    std::unique_ptr<EngineStore> m_store;
    std::shared_ptr<Clock> m_clock;
    RouteTable m_routes;
    RouteTable m_linkPages;
    QString m_linkSiteOrigin;
    std::unique_ptr<QObject> m_deferred; // context of deferred work: it dies with the service
    QList<std::function<void()>> m_tickWork;
};

// 32 random bytes as unpadded base64url.
QString randomToken();

EngineReply storageFailure(const StoreError& error);

// Gives the reply its "X-Request-ID" and, for an error body, the same "request_id".
void stampRequestId(EngineReply& reply);

} // namespace orvane::engine
