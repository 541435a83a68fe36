/*
 * Finds the running copies of an application bundle by reading /proc. A process is tested for its
 * owner, its executable, the bundle around that executable, the bundle's identifier and its
 * starting HOME, and the first mismatch drops it. The scan and the lookup of one pid share these
 * tests through matchingCopy(). Nothing is kept between calls, so a result describes the moment of
 * the look and a process may end right after it.
 */
#include "platform/RunningApplications.h"

#include "platform/core/Bundle.h"
#include "platform/core/ProcessInfo.h"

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
    // The command may contain blanks and parentheses itself, so the last one is searched for. In
    // "42 (a) b) S 1" it is at index 8, and the state S is two further on, at 10.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return std::nullopt;
    return text.at(close + 2);
}

bool isZombie(qint32 pid)
{
    const std::optional<char> state = processState(pid);
    // A state that cannot be read gives false, so a process is called a zombie just when /proc
    // says so.
    return state && (*state == 'Z' || *state == 'X');
}

} // namespace

std::optional<QByteArray> startHome(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The entries are separated by null bytes and the first HOME wins. "HOME=" gives an empty
    // value, which is not equal to having none.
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
    // Each step takes the parent folder: /opt/X.app/Contents/MacOS/x leads to /opt/X.app/Contents
    // and then to /opt/X.app. The names are checked on the way, so a look-alike path stops early.
    const QString contents = QFileInfo(macOS.absolutePath()).absolutePath();
    if (QFileInfo(contents).fileName() != QLatin1String("Contents"))
        return std::nullopt;
    const QString bundlePath = QFileInfo(contents).absolutePath();
    if (!bundlePath.endsWith(QLatin1String(".app")))
        return std::nullopt;
    const Bundle bundle(bundlePath);
    // Another program in the same folder, such as a helper, is not the application and gives none.
    if (bundle.executableName() != executable.fileName())
        return std::nullopt;
    return bundlePath;
}

namespace {

// What one scan compares every process with.
struct CopyQuery {
    explicit CopyQuery(QString identifier)
        : bundleIdentifier(std::move(identifier))
    {
    }

    QString bundleIdentifier;
    uid_t uid = ::getuid();
    // Kept as none when unset, so that it compares equal to a process that has no HOME either.
    std::optional<QByteArray> home = qEnvironmentVariableIsSet("HOME") ? std::optional(qgetenv("HOME")) : std::nullopt;
    QHash<QString, std::optional<QString>> identifiers; // bundle path → identifier, read once per scan
};

std::optional<RunningApplication> matchingCopy(CopyQuery& query, qint32 pid)
{
    struct stat info {};
    // The owner of the /proc folder is the process's user. Testing it first drops other users'
    // processes before their links and files are read.
    if (::stat(QFile::encodeName(QStringLiteral("/proc/") + QString::number(pid)).constData(), &info) != 0
        || info.st_uid != query.uid)
        return std::nullopt;
    const std::optional<QString> executable = ProcessInfo::executablePath(pid);
    if (!executable) {
        // An exited process keeps its entry (without an executable) until it is reaped.
        return std::nullopt;
    }
    const std::optional<QString> bundlePath = bundleOfExecutable(*executable);
    if (!bundlePath)
        return std::nullopt;
    // Asks whether the path was looked up, not whether it has an identifier, so a bundle without
    // one is also read just once per scan.
    if (!query.identifiers.contains(*bundlePath))
        query.identifiers.insert(*bundlePath, Bundle(*bundlePath).bundleIdentifier());
    // A bundle without an identifier never matches. HOME comes last, as it means reading one more
    // file for the process.
    if (query.identifiers.value(*bundlePath) != query.bundleIdentifier || startHome(pid) != query.home)
        return std::nullopt;
    return RunningApplication{pid, bundlePath, isZombie(pid), query.bundleIdentifier};
}

} // namespace

QList<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier)
{
    CopyQuery query(bundleIdentifier);
    QList<RunningApplication> found;
    // Scanned in pid order, so the list comes out in pid order.
    QList<qint32> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint32 pid = entry.toInt(&numeric);
        // Drops the folders of /proc that are not processes, such as "sys".
        if (numeric && pid > 0)
            pids.append(pid);
    }
    // The folder list is sorted as text, where "10" comes before "9".
    std::sort(pids.begin(), pids.end());
    for (const qint32 pid : std::as_const(pids)) {
        if (std::optional<RunningApplication> copy = matchingCopy(query, pid))
            found.append(std::move(*copy));
    }
    return found;
}

std::optional<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier, qint32 pid)
{
    if (pid <= 0)
        return std::nullopt;
    CopyQuery query(bundleIdentifier);
    return matchingCopy(query, pid);
}

bool isRunning(qint32 pid)
{
    // For kill(), zero and negative numbers mean process groups, so they must not reach the probe.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and just tests the target. EPERM means that the process exists but
    // belongs to someone else, so it counts as running.
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    return !isZombie(pid);
}

} // namespace orvane::RunningApplications
