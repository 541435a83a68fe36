#pragma once

#include "AgentEnvironment.h"

#include <QString>

namespace orvane {

// The agent's own log, agent.log in the log folder: one timestamped line per event. It never
// holds tokens or request bodies.
class AgentLog {
public:
    explicit AgentLog(const AgentEnvironment& env);
    void write(const QString& level, const QString& message) const;
    void info(const QString& message) const { write(QStringLiteral("INFO"), message); }
    void warning(const QString& message) const { write(QStringLiteral("WARNING"), message); }

private:
    QString m_folder;
    QString m_path;
};

} // namespace orvane
