#include "platform/core/ProcessInfo.h"

#include <QByteArray>
#include <QFile>

#include <climits>
#include <ctime>

#include <unistd.h>

namespace orvane::ProcessInfo {

namespace {

constexpr QLatin1StringView kDeletedSuffix(" (deleted)");

quint64 micros(const timespec& ts)
{
    return static_cast<quint64>(ts.tv_sec) * 1000000ULL + static_cast<quint64>(ts.tv_nsec) / 1000ULL;
}

QByteArray readProcFile(const QByteArray& path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

std::optional<QString> executablePath(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char buffer[4096] = {};
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::nullopt;
    QString path = QString::fromUtf8(buffer, n);
    if (path.endsWith(kDeletedSuffix))
        path.chop(kDeletedSuffix.size());
    return path;
}

namespace {

// Field `number` (counted from 1, 3 or more) of /proc/<pid>/stat. "pid (comm) state ppid ..." — the command may
// hold ") ", so the fields start after the last ')'.
std::optional<quint64> statField(const QByteArray& statText, qsizetype number)
{
    const qsizetype close = statText.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = statText.mid(close + 1).simplified().split(' ');
    const qsizetype index = number - 3;
    if (index < 0 || fields.size() <= index)
        return std::nullopt;
    bool ok = false;
    const quint64 value = fields.at(index).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<quint64> parseStartTicks(const QByteArray& statText)
{
    return statField(statText, 22);
}

std::optional<pid_t> parseParentPid(const QByteArray& statText)
{
    const std::optional<quint64> parent = statField(statText, 4);
    if (!parent || *parent > quint64(INT_MAX))
        return std::nullopt;
    return static_cast<pid_t>(*parent);
}

std::optional<pid_t> parentPid(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const QByteArray text = readProcFile("/proc/" + QByteArray::number(pid) + "/stat");
    return text.isEmpty() ? std::nullopt : parseParentPid(text);
}

quint64 bootTimeMicros()
{
    // The start tick counts on the boot clock, which includes suspend. Realtime minus boottime, taken
    // once, gives a boot epoch that later clock steps cannot move, so identities stay stable.
    static const quint64 boot = [] {
        timespec real{};
        timespec sinceBoot{};
        ::clock_gettime(CLOCK_REALTIME, &real);
        ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
        const quint64 r = micros(real);
        const quint64 b = micros(sinceBoot);
        return r > b ? r - b : 0;
    }();
    return boot;
}

std::optional<quint64> startTime(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const QByteArray text = readProcFile("/proc/" + QByteArray::number(pid) + "/stat");
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<quint64> ticks = parseStartTicks(text);
    if (!ticks)
        return std::nullopt;
    static const quint64 ticksPerSecond = [] {
        const long t = ::sysconf(_SC_CLK_TCK);
        return t > 0 ? static_cast<quint64>(t) : 100ULL;
    }();
    // Whole seconds and the remainder separately, so large tick counts cannot overflow.
    const quint64 sinceBoot = (*ticks / ticksPerSecond) * 1000000ULL
                              + (*ticks % ticksPerSecond) * 1000000ULL / ticksPerSecond;
    return bootTimeMicros() + sinceBoot;
}

std::optional<ProcessIdentity> identity(pid_t pid)
{
    // The start time is read on both sides of the path, so a pid reused in between never yields
    // one process's path with another's start time.
    const std::optional<quint64> before = startTime(pid);
    if (!before)
        return std::nullopt;
    std::optional<QString> path = executablePath(pid);
    if (!path || startTime(pid) != before)
        return std::nullopt;
    return ProcessIdentity{std::move(*path), *before};
}

} // namespace orvane::ProcessInfo
