#pragma once

#include <QString>

#include <memory>
#include <mutex>

namespace orvane {

class ChildProcess;
class PipeLogPump;
class RotatingLogWriter;

// Captures the agent daemon's standard output and standard error, through one pipe, into
// "agent.crash.log" (2,000,000 bytes, three files kept). One writer for the application's run, one
// pump per launched child.
class AgentLogSink {
public:
    static constexpr qint64 kMaxBytes = 2'000'000;
    static constexpr qint64 kKeep = 3;

    explicit AgentLogSink(QString logDirectory);
    ~AgentLogSink();
    AgentLogSink(const AgentLogSink&) = delete;
    AgentLogSink& operator=(const AgentLogSink&) = delete;

    QString crashLogPath() const;

    // Points the child's output at the crash log (or the null device when the log cannot be opened).
    void attach(ChildProcess& child);
    // Closes the current pump; the writer stays for the next launch.
    void detach();

private:
    const QString m_logDirectory;
    std::mutex m_lock;
    std::unique_ptr<PipeLogPump> m_pump;
    std::shared_ptr<RotatingLogWriter> m_writer;
};

} // namespace orvane
