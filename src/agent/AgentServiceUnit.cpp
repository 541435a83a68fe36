/*
 * Finds out through systemctl whether systemd has a user unit loaded. The parts form a chain: the
 * socket check tells whether asking makes sense, listArguments() supplies the query for
 * runSystemctl(), and listingShowsLoaded() reads its output.
 */
#include "agent/AgentServiceUnit.h"

#include "platform/ChildProcess.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace orvane::AgentServiceUnit {

CommandResult runSystemctl(const QStringList& arguments)
{
    CommandResult result;
    auto ran = runCapturingOutput(QLatin1String(kSystemctl), QStringList{QStringLiteral("--user")} + arguments,
                                  ChildProcess::Stream::inherit());
    // On this path status stays -1 and output empty; a systemctl that ran and failed reports its
    // own status without a launchError.
    if (!ran) {
        result.launchError = ran.error().description();
        return result;
    }
    result.status = ran->status;
    result.output = std::move(ran->output);
    return result;
}

bool userManagerReachable(const QString& runtimeDirectory)
{
    if (runtimeDirectory.isEmpty())
        return false;
    struct stat info {};
    const QByteArray socket = QFile::encodeName(runtimeDirectory + QStringLiteral("/systemd/private"));
    return ::stat(socket.constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool userManagerReachable()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An empty variable counts as unset: uid 1000 gives /run/user/1000.
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/") + QString::number(::getuid());
    return userManagerReachable(runtime);
}

QStringList listArguments(const QString& unit)
{
    // --all includes inactive units, and --full keeps long names unshortened, which the exact name
    // comparison in listingShowsLoaded() needs.
    return {QStringLiteral("list-units"),  QStringLiteral("--all"),  QStringLiteral("--plain"),
            QStringLiteral("--no-legend"), QStringLiteral("--full"), unit};
}

bool listingShowsLoaded(const QString& listing, const QString& unit)
{
    static const QRegularExpression fieldSeparator(QStringLiteral("[ \\t]+"));
    for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(fieldSeparator, Qt::SkipEmptyParts);
        // "a.service loaded inactive dead" matches a.service; "a.service not-found inactive dead"
        // does not.
        if (fields.size() >= 2 && fields.at(0) == unit && fields.at(1) == QLatin1String("loaded"))
            return true;
    }
    return false;
}

} // namespace orvane::AgentServiceUnit
