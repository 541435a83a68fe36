/*
 * Runs the agent as a daemon on the Qt event loop, where timers drive the heartbeat and the
 * session check. start() sets up signal handling and the private folder first, since these can
 * make it fail, then writes the first heartbeat and state file and starts the timers. Session
 * changes rewrite the state file until terminate() records "stopped" and leaves the loop. The
 * script can change the intervals, end the heartbeat early, print output or schedule a crash.
 */
#include "AgentDaemon.h"

#include "AgentSession.h"
#include "CrashReport.h"
#include "ProcessOutput.h"
#include "TerminationWatcher.h"

#include "foundation/files/AtomicFile.h"
#include "foundation/json/Json.h"
#include "foundation/strict/Strict.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <unistd.h>

namespace orvane {

namespace {

// Fractions of a millisecond are cut off: 1.5 gives 1500 ms, 1.2345 gives 1234 ms.
std::chrono::milliseconds toMs(double seconds)
{
    return std::chrono::milliseconds(qint64(seconds * 1000.0));
}

} // namespace

AgentDaemon::AgentDaemon(AgentEnvironment env, DaemonScript script, QObject* parent)
    : QObject(parent)
    , m_env(std::move(env))
    , m_script(std::move(script))
    , m_log(m_env)
{
}

AgentDaemon::~AgentDaemon() = default;

bool AgentDaemon::start()
{
    m_startedAt = QDateTime::currentDateTimeUtc();
    // When the script ignores SIGTERM no watcher is made, so terminate() is never connected and
    // m_termination stays null.
    if (m_script.ignoreSigterm) {
        TerminationWatcher::ignoreTermination();
    } else {
        m_termination = new TerminationWatcher(this);
        if (!m_termination->watch()) {
            writeStderr("orvane-agent: cannot watch for SIGTERM\n");
            return false;
        }
        connect(m_termination, &TerminationWatcher::terminationRequested, this, &AgentDaemon::terminate);
    }

    // This secures the heartbeat's folder; writeJsonFile() does the same for the folder of each
    // file it writes.
    if (auto folder = ensurePrivateFolder(m_env.configDirectory()); !folder) {
        writeStderr(("orvane-agent: " + folder.error().description() + "\n").toUtf8());
        return false;
    }
    m_log.info(QStringLiteral("daemon started (agent %1, app %2, product %3)")
                   .arg(agentVersion(), m_env.appVersion.isEmpty() ? QStringLiteral("unknown") : m_env.appVersion,
                        m_env.product.isEmpty() ? QStringLiteral("unset") : m_env.product));

    // The first beat is written at once, because the timer first fires a full interval later.
    beat();
    m_session = new AgentSession(m_env, m_log, this);
    // The check comes before the first state write, so that write already carries the status the
    // check has reached by then.
    m_session->check();
    writeState(QStringLiteral("running"));
    // Connected after the first write, so a status signalled while check() was still running
    // causes no extra write. The m_stopping test keeps a late change from replacing "stopped" with
    // "running".
    connect(m_session, &AgentSession::statusChanged, this, [this] {
        if (!m_stopping)
            writeState(QStringLiteral("running"));
    });
    m_sessionTimer.setInterval(toMs(m_script.sessionCheckIntervalSeconds));
    connect(&m_sessionTimer, &QTimer::timeout, m_session, &AgentSession::check);
    m_sessionTimer.start();

    m_heartbeatTimer.setInterval(toMs(m_script.heartbeatIntervalSeconds));
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &AgentDaemon::beat);
    m_heartbeatTimer.start();
    if (m_script.stopHeartbeatAfterSeconds)
        QTimer::singleShot(toMs(*m_script.stopHeartbeatAfterSeconds), this, &AgentDaemon::stopBeating);

    if (!m_script.steps.isEmpty()) {
        m_output = new OutputScriptRunner(m_script.steps, this);
        m_output->start({});
    }
    if (m_script.crash) {
        // The plan is captured by value for the delayed call. With this object as the timer's
        // context, the crash is dropped if the daemon is destroyed first.
        const CrashPlan plan = *m_script.crash;
        QTimer::singleShot(toMs(plan.afterSeconds), this, [this, plan] { crashAsPlanned(m_env, plan); });
    }
    return true;
}

void AgentDaemon::beat()
{
    const bool ok = writeHeartbeat();
    // Returns when nothing changed. With m_heartbeatFailed false, a first failure gets past this
    // test and logs a warning; a second failure returns here, and the next success logs the
    // recovery. A first beat that succeeds logs nothing.
    if (ok == !m_heartbeatFailed)
        return;
    // Log only the changes, not every failed beat.
    m_heartbeatFailed = !ok;
    if (ok)
        m_log.info(QStringLiteral("heartbeat written again"));
    else
        m_log.warning(QStringLiteral("cannot write the heartbeat file %1").arg(m_env.heartbeatFile));
}

void AgentDaemon::stopBeating()
{
    // Just the heartbeat ends: the process, the session checks and the state file carry on, which
    // looks like a stalled agent from outside.
    m_heartbeatTimer.stop();
    m_log.info(QStringLiteral("heartbeat stopped by the scenario"));
}

void AgentDaemon::terminate()
{
    // Set before anything else, so no session change can write "running" after the final state.
    m_stopping = true;
    m_heartbeatTimer.stop();
    m_sessionTimer.stop();
    m_log.info(QStringLiteral("SIGTERM received, stopping"));
    writeState(QStringLiteral("stopped"));
    QCoreApplication::exit(0);
}

bool AgentDaemon::writeHeartbeat()
{
    return writeJsonFile(m_env.heartbeatFile, QJsonObject{
                                                  {QStringLiteral("pid"), qint64(::getpid())},
                                                  {QStringLiteral("agent_version"), agentVersion()},
                                              });
}

void AgentDaemon::writeState(const QString& status)
{
    QJsonObject state{
        {QStringLiteral("pid"), qint64(::getpid())},
        {QStringLiteral("agent_version"), agentVersion()},
        {QStringLiteral("status"), status},
        {QStringLiteral("started_at"), strict::formatIso8601(m_startedAt)},
        {QStringLiteral("updated_at"), strict::formatIso8601(QDateTime::currentDateTimeUtc())},
    };
    // The optional keys are left out when unknown, not written as empty texts. The session is also
    // missing until start() has created it.
    if (!m_env.appVersion.isEmpty())
        state.insert(QStringLiteral("app_version"), m_env.appVersion);
    if (!m_env.product.isEmpty())
        state.insert(QStringLiteral("product"), m_env.product);
    if (m_session)
        state.insert(QStringLiteral("session"), m_session->status().toJson());
    if (!writeJsonFile(m_env.stateFile, state))
        m_log.warning(QStringLiteral("cannot write the state file %1").arg(m_env.stateFile));
}

bool AgentDaemon::writeJsonFile(const QString& path, const QJsonObject& object)
{
    // Needed on every path because the state file can be configured into a different folder from
    // the heartbeat.
    if (!ensurePrivateFolder(QFileInfo(path).absolutePath()))
        return false;
    AtomicWriteOptions options;
    // A fresh UUID in the temporary name keeps two writers of the same file from sharing one
    // temporary file.
    options.tempName = QFileInfo(path).fileName() + QLatin1Char('.') + strict::newUuidString();
    return writeFileAtomically(path, json::compactBytes(object), options).has_value();
}

} // namespace orvane
