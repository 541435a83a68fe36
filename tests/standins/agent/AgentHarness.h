#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "TempHome.h"

#include <functional>
#include <memory>
#include <optional>

namespace orvane::test {

// The built agent, as the application finds it in its bundle.
QString agentExecutable();

struct AgentRun {
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QList<QByteArray> outLines() const; // complete lines of standard output, without their line feeds
};

// A private home (the test's own HOME meanwhile) and the environment the application gives the agent there.
class AgentHarness {
public:
    AgentHarness();

    QString home() const { return m_home.path(); }
    QString configDir() const;
    QString configFile(const QString& name) const;
    QString agentLog() const;
    QProcessEnvironment environment() const { return m_env; }
    // Points the agent's session refresh at `url` in place of the sign-in service.
    void setSignInService(const QString& url);
    // Points the agent's cloud calls at `url`.
    void setCloudServer(const QString& url);

    // Writes the scenario file and points the agent at it.
    void setScenario(const QJsonObject& scenario);
    void setScenarioText(const QByteArray& text);

    // The daemon, launched as the application launches it: no arguments, in the executable's folder.
    std::unique_ptr<QProcess> startDaemon() const;
    // A one-shot subcommand run to its end; `onLine` sees each line of its standard output as it comes, as the
    // application reads them while the child runs.
    AgentRun run(const QStringList& args, const std::function<void(const QByteArray& line)>& onLine = {}) const;

    // The configuration file's JSON object, when it exists and parses.
    std::optional<QJsonObject> readJson(const QString& name) const;
    // Modification time of a configuration file in nanoseconds, or 0 when it is missing.
    qint64 modifiedNs(const QString& name) const;

private:
    TempHome m_home;
    QProcessEnvironment m_env;
};

} // namespace orvane::test
