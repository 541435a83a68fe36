#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace orvane {

// Who a pid is: the executable path plus the start time. A pid that the kernel hands to another
// process gives another identity, so comparing identities before a signal protects a reused pid.
struct ProcessIdentity {
    QString executablePath;
    quint64 startTime = 0; // microseconds since 1970

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// Process information from /proc.
namespace ProcessInfo {

// The executable of `pid` as the kernel reports it; a " (deleted)" suffix (the file was replaced,
// as an update does) is stripped so that the identity of a running process stays comparable.
std::optional<QString> executablePath(pid_t pid);

// Start time of `pid` in microseconds since 1970 (10-ms resolution): the start tick of
// /proc/<pid>/stat on a boot epoch read once per process, so two reads of one process agree.
std::optional<quint64> startTime(pid_t pid);

// Both of the above; none when either cannot be read (a gone process, a zombie, another user's).
std::optional<ProcessIdentity> identity(pid_t pid);

// The parent of `pid` from /proc/<pid>/stat; none when it cannot be read.
std::optional<pid_t> parentPid(pid_t pid);
// Parses the parent pid (field 4) out of the text of /proc/<pid>/stat.
std::optional<pid_t> parseParentPid(const QByteArray& statText);

// The boot time in microseconds since 1970, computed once.
quint64 bootTimeMicros();

// Parses the start tick (field 22) out of the text of /proc/<pid>/stat; the command name in
// parentheses may itself hold spaces and parentheses.
std::optional<quint64> parseStartTicks(const QByteArray& statText);

} // namespace ProcessInfo
} // namespace orvane
