#include "engine/EngineClient.h"

#include "engine/ClientTask.h"
#include "engine/ConnectionChecks.h"
#include "foundation/time/Backoff.h"
#include "session/BrokenReply.h"
#include "session/RefreshBackoff.h"

#include <QPointer>

namespace orvane {

void EngineClient::checkHealth()
{
    if (m_healthCache && m_healthCache->isFresh(m_clock->now()))
        return;
    QPointer<EngineClient> self(this);
    auto loadSession = m_env.loadSession;
    ++m_healthChecksOut;
    requestJSON(QStringLiteral("GET"), QStringLiteral("/health"), std::nullopt, RequestTimeout::s3, true, {},
                [self, loadSession](RequestOutcome<QJsonObject> outcome) {
                    applyInArrivalSession<QJsonObject>(self, loadSession, std::move(outcome),
                                                       [](EngineClient* c, const RequestOutcome<QJsonObject>& outcome) {
                                                           if (!c)
                                                               return;
                                                           --c->m_healthChecksOut;
                                                           c->handleHealthReply(outcome);
                                                       });
                });
}

void EngineClient::handleHealthReply(const RequestOutcome<QJsonObject>& outcome)
{
    if (!outcome && isSessionChanged(outcome.error())) {
        // The reply belonged to the session before; the next tick asks for the current one.
        return;
    }
    if (!outcome) {
        const auto* api = std::get_if<EngineAPIError>(&outcome.error());
        if (isUnanswered(outcome.error())) {
            // Silence backs off, as a refused refresh does.
            setSilentHealthChecks(m_silentHealthChecks + 1);
            m_nextHealthCheck = m_clock->uptime()
                                + doublingDelay(kServerBackoffFirst, m_silentHealthChecks, kServerBackoffLongest);
        } else if (api && api->kind != EngineAPIError::Kind::engineOffline) {
            // An answer, if not a healthy one. A refused connection costs nothing and says nothing of silence.
            setSilentHealthChecks(0);
        }
        // The cache stays as it was so the next tick asks again.
        publish(m_isConnected, false);
        publish(m_engineState, EngineState::offline());
        publish(m_connectedSources, QList<SourceStatus>());
        publish(m_error, std::optional<QString>(QString::fromLatin1(kCannotReachServer)));
        return;
    }
    setSilentHealthChecks(0);
    const QDateTime now = m_clock->now();
    m_healthCache = CacheEntry<QJsonObject>{*outcome, now, kHealthCacheTTL};
    const bool healthy = isHealthyReply(*outcome);
    publish(m_isConnected, healthy);
    publish(m_lastHealthCheckTime, std::optional<QDateTime>(now));
    publish(m_error, std::optional<QString>());
    publish(m_engineState, healthy ? EngineState::running() : EngineState::starting());
    // Signed out, the routes below would only answer 401 on every tick.
    if (!healthy || !m_env.loadSession())
        return;

    if (!didInitialRestockKick && m_isConnected) {
        didInitialRestockKick = true;
        if (m_env.hooks.pollCards)
            m_env.hooks.pollCards(*this);
    }
    if (m_env.hooks.reportTimeZoneIfNeeded)
        m_env.hooks.reportTimeZoneIfNeeded();
    QPointer<EngineClient> self(this);
    requestJSON(QStringLiteral("GET"), QStringLiteral("/status"), std::nullopt, RequestTimeout::s3, true, {},
                [self](RequestOutcome<QJsonObject> reply) {
                    if (!reply)
                        return;
                    queueOnClient(self, [reply = *reply](EngineClient& c) { c.updateConnectedSources(reply); });
                });
}

bool EngineClient::healthCheckDue() const
{
    // A silent check takes longer than a tick: the next one waits for it, so checks never pile up.
    if (m_healthChecksOut > 0)
        return false;
    return m_silentHealthChecks == 0 || m_clock->uptime() >= m_nextHealthCheck;
}

void EngineClient::setSilentHealthChecks(int count)
{
    const bool wasSilent = serversSilent();
    m_silentHealthChecks = count;
    if (serversSilent() != wasSilent)
        emit changed();
}

void EngineClient::checkStatus()
{
    // Signed out, the route would only answer 401 and set off a refresh with no session to refresh.
    if (!m_isConnected || !m_isAuthenticated)
        return;
    fetchStatus();
}

void EngineClient::fetchStatus()
{
    QPointer<EngineClient> self(this);
    auto loadSession = m_env.loadSession;
    request<EngineStatus>(QStringLiteral("GET"), QStringLiteral("/status"), std::nullopt, RequestTimeout::s10, true, {},
                          [self, loadSession](RequestOutcome<EngineStatus> outcome) {
                              applyInArrivalSession<EngineStatus>(
                                  self, loadSession, std::move(outcome),
                                  [](EngineClient* c, const RequestOutcome<EngineStatus>& outcome) {
                                      if (c && outcome)
                                          c->publish(c->m_status, std::optional<EngineStatus>(*outcome));
                                  });
                          });
}

void EngineClient::updateConnectedSources(const QJsonObject& reply)
{
    publish(m_connectedSources, connectedSourcesFrom(reply));
}

} // namespace orvane
