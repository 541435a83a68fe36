/*
 * Collects the agent's settings from environment variables and derives its file locations from
 * them. Paths default to files in .orvane under the home folder, while server addresses, product
 * and app version stay empty when absent.
 */
#include "AgentEnvironment.h"

#include "platform/core/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace orvane {

namespace {

// A variable that is set but empty counts as absent, so an empty path never replaces the default.
QString valueOr(const QProcessEnvironment& env, const QString& name, const QString& fallback)
{
    const QString v = env.value(name);
    return v.isEmpty() ? fallback : v;
}

} // namespace

AgentEnvironment AgentEnvironment::from(const QProcessEnvironment& env)
{
    AgentEnvironment e;
    // Must come first, since the default paths below are built on it.
    e.home = valueOr(env, QStringLiteral("HOME"), QDir::homePath());
    const QString config = QDir(e.home).filePath(QStringLiteral(".orvane"));
    const auto inConfig = [&](const char* name) { return QDir(config).filePath(QString::fromLatin1(name)); };

    e.cloudServerUrl = env.value(QStringLiteral("ORVANE_AGENT_CLOUD_SERVER_URL"));
    e.supabaseUrl = env.value(QStringLiteral("ORVANE_AGENT_SUPABASE_URL"));
    e.supabaseAnonKey = env.value(QStringLiteral("ORVANE_AGENT_SUPABASE_ANON_KEY"));
    e.tokenFile = valueOr(env, QStringLiteral("ORVANE_AGENT_TOKEN_FILE"), inConfig("token.json"));
    e.stateFile = valueOr(env, QStringLiteral("ORVANE_AGENT_STATE_FILE"), inConfig("daemon_state.json"));
    e.offlineQueueFile = valueOr(env, QStringLiteral("ORVANE_AGENT_OFFLINE_QUEUE_FILE"),
                                 inConfig("offline_queue.json"));
    e.heartbeatFile = valueOr(env, QStringLiteral("ORVANE_AGENT_HEARTBEAT_FILE"), inConfig("agent_heartbeat.json"));
    e.keyringService = valueOr(env, QStringLiteral("ORVANE_AGENT_KEYRING_SERVICE"), QStringLiteral("com.orvane.agent"));
    e.product = env.value(QStringLiteral("ORVANE_PRODUCT"));
    e.appVersion = env.value(QStringLiteral("ORVANE_APP_VERSION"));
    return e;
}

// Follows the heartbeat file, not the home folder. With the heartbeat at /tmp/a/hb.json this gives
// /tmp/a and the crash record becomes /tmp/a/agent_crash.json, while the token file still defaults
// to .orvane.
QString AgentEnvironment::configDirectory() const
{
    return QFileInfo(heartbeatFile).absolutePath();
}

QString AgentEnvironment::crashRecordFile() const
{
    return QDir(configDirectory()).filePath(QStringLiteral("agent_crash.json"));
}

QString AgentEnvironment::logDirectory() const
{
    return Paths::logsDirectory();
}

QString agentVersion()
{
    return QStringLiteral(ORVANE_AGENT_VERSION);
}

} // namespace orvane
