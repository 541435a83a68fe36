#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace orvane {

// A small shell that waits for this process to go and then starts the application again. Paths are
// handed to the script as arguments, never written into its text.
namespace RelaunchWaiter {

// After a move: $0 the process to wait for, $1 the executable; waits at most 150 × 0.2 s.
inline constexpr const char* kAfterMoveScript =
    "i=0; while kill -0 \"$0\" 2>/dev/null && [ $i -lt 150 ]; do sleep 0.2; i=$((i+1)); done; exec \"$1\"";
// After a permission change: $0 "relaunch", $1 the process, $2 the executable; waits as long as it takes.
inline constexpr const char* kAfterPermissionScript =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$2\"";

// The argument list of "/bin/sh" for a script and its arguments.
QStringList shellArguments(const QString& script, const QStringList& arguments);

// Starts "/bin/sh -c <script> <arguments…>" detached, in a session of its own, with no descriptor of this
// process. True once the shell started.
bool start(const QString& script, const QStringList& arguments);

// The waiter of a move, for `pid` and the executable inside `bundlePath`.
bool startAfterMove(pid_t pid, const QString& bundlePath);
// The waiter of a permission change.
bool startAfterPermissionChange(pid_t pid, const QString& bundlePath);

// The executable inside a bundle, as its Info.plist names it ("Orvane" when it names none).
QString executableOf(const QString& bundlePath);

} // namespace RelaunchWaiter
} // namespace orvane
