/*
 * Starts a detached /bin/sh that outlives this process, waits for it to exit and then runs the
 * bundle's executable.
 */
#include "platform/gui/RelaunchWaiter.h"

#include "platform/core/Bundle.h"
#include "platform/gui/Workspace.h"

namespace orvane::RelaunchWaiter {

QStringList shellArguments(const QString& script, const QStringList& arguments)
{
    // The shell numbers what follows the script from $0, so the order must match the script: the
    // move script reads the pid as $0, the permission script as $1, after "relaunch".
    return QStringList{QStringLiteral("-c"), script} + arguments;
}

bool start(const QString& script, const QStringList& arguments)
{
    return Workspace::spawnDetached(QStringLiteral("/bin/sh"), shellArguments(script, arguments));
}

QString executableOf(const QString& bundlePath)
{
    const Bundle bundle(bundlePath);
    return bundle.executablesPath() + u'/' + bundle.executableName().value_or(QStringLiteral("Orvane"));
}

bool startAfterMove(pid_t pid, const QString& bundlePath)
{
    return start(QLatin1String(kAfterMoveScript), {QString::number(pid), executableOf(bundlePath)});
}

bool startAfterPermissionChange(pid_t pid, const QString& bundlePath)
{
    return start(QLatin1String(kAfterPermissionScript),
                 {QStringLiteral("relaunch"), QString::number(pid), executableOf(bundlePath)});
}

} // namespace orvane::RelaunchWaiter
