#include "agent/AgentServiceUnit.h"

#include "platform/ChildProcess.h"

#include <QRegularExpression>

#include <cerrno>

#include <unistd.h>

namespace orvane::AgentServiceUnit {

CommandResult runSystemctl(const QStringList& arguments)
{
    CommandResult result;
    auto pipe = makePipe();
    if (!pipe) {
        result.launchError = pipe.error().description();
        return result;
    }
    auto child = ChildProcess::create(QLatin1String(kSystemctl), QStringList { QStringLiteral("--user") } + arguments);
    child->setStandardInput(ChildProcess::Stream::null());
    child->setStandardOutput(ChildProcess::Stream::descriptor(pipe->writeFd));
    auto started = child->start();
    ::close(pipe->writeFd);
    if (!started) {
        ::close(pipe->readFd);
        result.launchError = started.error().description();
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe->readFd, buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(pipe->readFd);
    child->waitForExit();
    result.status = child->terminationStatus();
    return result;
}

QStringList listArguments(const QString& unit)
{
    return { QStringLiteral("list-units"), QStringLiteral("--all"), QStringLiteral("--plain"),
             QStringLiteral("--no-legend"), QStringLiteral("--full"), unit };
}

bool listingShowsLoaded(const QString& listing, const QString& unit)
{
    static const QRegularExpression fieldSeparator(QStringLiteral("[ \\t]+"));
    for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(fieldSeparator, Qt::SkipEmptyParts);
        if (fields.size() >= 2 && fields.at(0) == unit && fields.at(1) == QLatin1String("loaded"))
            return true;
    }
    return false;
}

} // namespace orvane::AgentServiceUnit
