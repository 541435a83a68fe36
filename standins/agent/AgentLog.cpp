/*
 * Appends single lines, with UTC time, level and process id, to agent.log. Logging is best effort:
 * if the folder or file cannot be used, the line is dropped and the caller is not told.
 */
#include "AgentLog.h"

#include "ProcessOutput.h"

#include "foundation/files/AtomicFile.h"
#include "foundation/strict/Strict.h"

#include <QDateTime>
#include <QDir>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

AgentLog::AgentLog(const AgentEnvironment& env)
    : m_folder(env.logDirectory())
    , m_path(QDir(env.logDirectory()).filePath(QStringLiteral("agent.log")))
{
}

void AgentLog::write(const QString& level, const QString& message) const
{
    if (!ensurePrivateFolder(m_folder))
        return;
    const QByteArray line = (strict::formatIso8601(QDateTime::currentDateTimeUtc()) + QLatin1Char(' ') + level
                             + QStringLiteral(" [%1] ").arg(::getpid()) + message + QLatin1Char('\n'))
                                .toUtf8();
    // Opened anew for each line; O_APPEND puts it at the current end even if another process has
    // written meanwhile.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeAllTo(fd, line);
    ::close(fd);
}

} // namespace orvane
