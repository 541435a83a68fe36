#pragma once

#include "AgentEnvironment.h"
#include "AgentLog.h"
#include "AgentScenario.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

namespace orvane {

class AgentSession;
class OutputScriptRunner;
class TerminationWatcher;

// The long-running agent: keeps its heartbeat fresh, keeps its state and offline queue files,
// and ends with status 0 on SIGTERM.
class AgentDaemon : public QObject {
    Q_OBJECT
public:
    AgentDaemon(AgentEnvironment env, DaemonScript script, QObject* parent = nullptr);
    ~AgentDaemon() override;

    // False (with a message on standard error) when the daemon cannot run at all.
    bool start();

private:
    void beat();
    void stopBeating();
    void terminate();
    bool writeHeartbeat();
    void writeState(const QString& status);
    bool writeJsonFile(const QString& path, const QJsonObject& object);

    AgentEnvironment m_env;
    DaemonScript m_script;
    AgentLog m_log;
    QDateTime m_startedAt;
    QTimer m_heartbeatTimer;
    QTimer m_sessionTimer;
    AgentSession* m_session = nullptr;
    TerminationWatcher* m_termination = nullptr;
    OutputScriptRunner* m_output = nullptr;
    bool m_heartbeatFailed = false;
    bool m_stopping = false;
};

} // namespace orvane
