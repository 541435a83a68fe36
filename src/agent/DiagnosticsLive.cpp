/*
 * Builds the live set of sources for the diagnostics report by laying closures over the engine
 * client and the permissions manager on top of the installation's fixed values. The closures hold
 * QPointers, so the sources can outlive both objects: a probe whose client is gone answers none,
 * and the facts fall back to their defaults. Engine types are translated here into the report's
 * own.
 */
#include "agent/Diagnostics.h"

#include "engine/EngineClient.h"
#include "engine/ServerVersion.h"
#include "platform/gui/PermissionsManager.h"

#include <QPointer>

namespace orvane {

namespace {

DiagnosticsAgentState agentState(LocalAgentState::Kind kind)
{
    switch (kind) {
    case LocalAgentState::Kind::crashed:
        return DiagnosticsAgentState::crashed;
    case LocalAgentState::Kind::notAuthenticated:
        return DiagnosticsAgentState::notAuthenticated;
    case LocalAgentState::Kind::missing:
        return DiagnosticsAgentState::missing;
    case LocalAgentState::Kind::starting:
        return DiagnosticsAgentState::starting;
    case LocalAgentState::Kind::running:
        return DiagnosticsAgentState::running;
    case LocalAgentState::Kind::stale:
        return DiagnosticsAgentState::stale;
    case LocalAgentState::Kind::blockedByLaunchd:
        return DiagnosticsAgentState::blockedByLaunchd;
    }
    // The switch has no default, so a compiler can warn when a new kind is left out; a value
    // outside the listed kinds lands here.
    return DiagnosticsAgentState::notAuthenticated;
}

} // namespace

DiagnosticsSources DiagnosticsSources::live(EngineClient& engine, PermissionsManager* permissions)
{
    // Must come first: the assignments below add to this value, and a later call would overwrite
    // them.
    DiagnosticsSources sources = installation();
    const QPointer<EngineClient> client(&engine);
    sources.fetchVersion = [client](VersionReply reply) {
        // The reply still has to be called when the client is gone, because the report waits for
        // both probes.
        if (!client) {
            reply(std::nullopt);
            return;
        }
        fetchServerVersion(*client, [reply = std::move(reply)](std::optional<VersionInfo> info) {
            if (!info) {
                reply(std::nullopt);
                return;
            }
            reply(DiagnosticsServerVersion{info->version, info->gitSha});
        });
    };
    sources.fetchOAuthHealth = [client](OAuthHealthReply reply) {
        if (!client) {
            reply(std::nullopt);
            return;
        }
        client->fetchOAuthHealth(std::move(reply));
    };
    sources.engineFacts = [client] {
        DiagnosticsEngineFacts facts;
        // Without a client the report shows not connected, notAuthenticated and no error.
        if (client) {
            facts.isConnected = client->isConnected();
            facts.localAgentState = agentState(client->localAgentState().kind);
            facts.error = client->error();
        }
        return facts;
    };
    if (permissions) {
        const QPointer<PermissionsManager> manager(permissions);
        sources.permissions = DiagnosticsPermissions{
            .refresh =
                [manager] {
                    if (manager)
                        manager->refresh();
                },
            .fullDiskAccessGranted = [manager] { return manager && manager->fullDiskAccessGranted(); },
            .notificationsGranted = [manager] { return manager && manager->notificationsGranted(); },
        };
    }
    return sources;
}

} // namespace orvane
