#pragma once

#include "graph/OAuthHealth.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Clock;
class EngineClient;
class PermissionsManager;

// The engine client's view of the agent, as the report names it.
enum class DiagnosticsAgentState { crashed, notAuthenticated, missing, starting, running, stale, blockedByLaunchd };
QString diagnosticsAgentStateText(DiagnosticsAgentState state);

// What the report shows of the server's GET /version reply.
struct DiagnosticsServerVersion {
    QString version;
    std::optional<QString> gitSha;
};

// What the report shows of the engine client, read on the main thread when the text is built.
struct DiagnosticsEngineFacts {
    bool isConnected = false;
    DiagnosticsAgentState localAgentState = DiagnosticsAgentState::notAuthenticated;
    std::optional<QString> error;
};

// The application's permissions manager, as the report uses it.
struct DiagnosticsPermissions {
    // Probes Full Disk Access of the home folder into fullDiskAccessGranted and asks for a fresh
    // notification status.
    std::function<void()> refresh;
    std::function<bool()> fullDiskAccessGranted;
    std::function<bool()> notificationsGranted;
};

// Everything the report reads. The probes may answer on any thread, each exactly once.
struct DiagnosticsSources {
    using VersionReply = std::function<void(std::optional<DiagnosticsServerVersion>)>;
    using OAuthHealthReply = std::function<void(std::optional<OAuthHealth>)>;

    // GET "/version" (3-second class, resent once after a timeout); none when it failed.
    std::function<void(VersionReply)> fetchVersion;
    // GET "/oauth/health" (10-second class, resent once after a timeout); none when it failed.
    std::function<void(OAuthHealthReply)> fetchOAuthHealth;
    std::function<DiagnosticsEngineFacts()> engineFacts;
    // None when there is no application delegate.
    std::optional<DiagnosticsPermissions> permissions;

    QString appShortVersion; // the identity headers' values
    QString appBuildNumber;
    QString clientID;
    QString systemName;      // "linux", as the identity headers name the platform
    QString systemVersion;   // the operating system's version string
    QString logsDirectory;   // agent.log and agent.crash.log
    QString configDirectory; // agent_heartbeat.json and daemon_version.txt
    std::shared_ptr<Clock> clock;

    // This installation: versions, identity, system, folders and the live clock. The server probes,
    // the engine facts and the permissions are the caller's.
    static DiagnosticsSources installation();
    // This installation with the probes and engine facts of `engine` and the application delegate's
    // `permissions` (none without a delegate).
    static DiagnosticsSources live(EngineClient& engine, PermissionsManager* permissions);
};

// Asks both probes, then on the main thread builds and redacts the report and calls `completion`
// once with it. Returns at once.
void buildDiagnosticsReport(DiagnosticsSources sources, std::function<void(const QString& report)> completion);

// Builds the report and puts it on the pasteboard; `copied` runs after that, on the main thread.
void copyDiagnosticsReport(DiagnosticsSources sources, std::function<void()> copied = {});

// The agent's version: the heartbeat's "agent_version", else daemon_version.txt; none when neither
// gives one.
std::optional<QString> currentAgentVersion();
std::optional<QString> currentAgentVersion(const QString& configDirectory);

// The steps of the report.
namespace Diagnostics {

QString diagnosticsText(const DiagnosticsSources& sources, const std::optional<DiagnosticsServerVersion>& version,
                        const std::optional<OAuthHealth>& oauthHealth);
// Masks tokens, secrets, sensitive keys, e-mail addresses and phone numbers.
QString redactDiagnostics(const QString& text);
// The last 200 lines of the agent log, or "(no agent.log)".
QString agentLogTail(const QString& path);
// The last 50 frame lines of the crash log, or "(no agent.crash.log)".
QString agentCrashFrames(const QString& path);
// The frame line of one crash-log line, or none.
std::optional<QString> crashFrameLine(const QString& line);
// A JSON object pretty-printed with sorted keys.
QString prettyJson(const QJsonObject& object);

} // namespace Diagnostics

} // namespace orvane
