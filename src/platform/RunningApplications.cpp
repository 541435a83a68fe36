#include "platform/RunningApplications.h"

#include "platform/Bundle.h"
#include "platform/ProcessInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::RunningApplications {

namespace {

// The state letter of /proc/<pid>/stat: the field after the command in parentheses.
std::optional<char> processState(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return std::nullopt;
    return text.at(close + 2);
}

bool isZombie(qint32 pid)
{
    const std::optional<char> state = processState(pid);
    return state && (*state == 'Z' || *state == 'X');
}

} // namespace

std::optional<QByteArray> startHome(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& entry : file.readAll().split('\0')) {
        if (entry.startsWith("HOME="))
            return entry.mid(5);
    }
    return std::nullopt;
}

std::optional<QString> bundleOfExecutable(const QString& executablePath)
{
    const QFileInfo executable(executablePath);
    const QDir macOS = executable.absoluteDir();
    if (macOS.dirName() != QLatin1String("MacOS"))
        return std::nullopt;
    const QString contents = QFileInfo(macOS.absolutePath()).absolutePath();
    if (QFileInfo(contents).fileName() != QLatin1String("Contents"))
        return std::nullopt;
    const QString bundlePath = QFileInfo(contents).absolutePath();
    if (!bundlePath.endsWith(QLatin1String(".app")))
        return std::nullopt;
    const Bundle bundle(bundlePath);
    if (bundle.executableName() != executable.fileName())
        return std::nullopt;
    return bundlePath;
}

QList<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier)
{
    const uid_t uid = ::getuid();
    const std::optional<QByteArray> home = qEnvironmentVariableIsSet("HOME") ? std::optional(qgetenv("HOME")) : std::nullopt;
    QList<RunningApplication> found;
    QHash<QString, std::optional<QString>> identifiers; // bundle path → identifier, read once per scan
    // Scanned in pid order, so the list comes out in pid order.
    QList<qint32> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint32 pid = entry.toInt(&numeric);
        if (numeric && pid > 0)
            pids.append(pid);
    }
    std::sort(pids.begin(), pids.end());
    for (const qint32 pid : std::as_const(pids)) {
        const QString entry = QString::number(pid);
        struct stat info {};
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &info) != 0 || info.st_uid != uid)
            continue;
        const std::optional<QString> executable = ProcessInfo::executablePath(pid);
        if (!executable) {
            // An exited process keeps its entry (without an executable) until it is reaped.
            continue;
        }
        const std::optional<QString> bundlePath = bundleOfExecutable(*executable);
        if (!bundlePath)
            continue;
        if (!identifiers.contains(*bundlePath))
            identifiers.insert(*bundlePath, Bundle(*bundlePath).bundleIdentifier());
        if (identifiers.value(*bundlePath) != bundleIdentifier || startHome(pid) != home)
            continue;
        found.append(RunningApplication{pid, bundlePath, isZombie(pid), bundleIdentifier});
    }
    return found;
}

bool isRunning(qint32 pid)
{
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    return !isZombie(pid);
}

} // namespace orvane::RunningApplications
