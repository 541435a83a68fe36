#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// One running copy of an application, as the process table shows it.
struct RunningApplication {
    qint32 pid = 0;
    std::optional<QString> bundlePath; // the folder ending in ".app"; absent when it cannot be told
    bool isTerminated = false;
    QString bundleIdentifier; // empty when the lookup did not go by identifier

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

namespace RunningApplications {

// This user's processes whose executable is the executable of a bundle with `bundleIdentifier`
// (…/X.app/Contents/MacOS/<CFBundleExecutable>) and that work on this process's data (they were
// started with the same HOME), in pid order. Processes that have exited but are not reaped yet are
// listed as terminated.
QList<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier);
// The process `pid` when it is such a copy.
std::optional<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier, qint32 pid);

// The bundle whose executable `executablePath` is, when that bundle's Info.plist names it.
std::optional<QString> bundleOfExecutable(const QString& executablePath);

// The HOME that `pid` was started with; none when its environment cannot be read or has none.
std::optional<QByteArray> startHome(qint32 pid);

// A signal-0 probe that also counts an unreaped (zombie) process as gone.
bool isRunning(qint32 pid);

} // namespace RunningApplications
} // namespace orvane
