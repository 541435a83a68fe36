/*
 * Sends both output streams of a child into one pipe, whose pump feeds a crash-log writer that
 * outlives the single launch; attach has to run before the child starts.
 */
#include "agent/AgentLogSink.h"

#include "agent/PipeLogPump.h"
#include "agent/RotatingLogWriter.h"
#include "foundation/log/Log.h"
#include "platform/ChildProcess.h"

namespace orvane {

AgentLogSink::AgentLogSink(QString logDirectory)
    : m_logDirectory(std::move(logDirectory))
{
}

AgentLogSink::~AgentLogSink() = default;

QString AgentLogSink::crashLogPath() const
{
    return m_logDirectory + QStringLiteral("/agent.crash.log");
}

void AgentLogSink::attach(ChildProcess& child)
{
    std::lock_guard lock(m_lock);
    if (m_pump) {
        m_pump->close();
        m_pump.reset();
    }
    // A writer that did not open is replaced here, so each launch tries the log file again.
    if (!m_writer || !m_writer->isOpen())
        m_writer = std::make_shared<RotatingLogWriter>(crashLogPath(), kMaxBytes, kKeep, false);
    if (m_writer->isOpen()) {
        if (auto pipe = makePipe()) {
            m_pump = std::make_unique<PipeLogPump>(*pipe, m_writer);
            child.setStandardOutput(ChildProcess::Stream::descriptor(m_pump->writeFd()));
            child.setStandardError(ChildProcess::Stream::descriptor(m_pump->writeFd()));
            return;
        }
    } else {
        systemLog(QStringLiteral("[AgentManager] Failed to open agent crash log at ") + crashLogPath());
    }
    // Reached when the log did not open and also when no pipe could be made, so the child gets
    // defined streams either way.
    child.setStandardOutput(ChildProcess::Stream::null());
    child.setStandardError(ChildProcess::Stream::null());
}

void AgentLogSink::detach()
{
    std::lock_guard lock(m_lock);
    if (m_pump) {
        m_pump->close();
        m_pump.reset();
    }
}

} // namespace orvane
