#pragma once

#include "platform/InstanceClaim.h"
#include "platform/RunningApplications.h"
#include "shell/LaunchReason.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvane {

class AppDelegate;

// Only one copy of the application runs for a user: every copy works on the same data. A copy that
// finds an older one quits quietly, hands the user over to it, or (when the user asks) replaces it.
namespace SingleInstance {

struct Copy {
    qint32 pid = 0;
    quint64 startTime = 0; // microseconds since 1970
    bool awaitingInstall = false;

    friend bool operator==(const Copy&, const Copy&) = default;
};

enum class Decision { ask, handOff };
QString decisionName(Decision decision);

// The completion of a request to the older copy: the reason when it failed.
using RequestCompletion = std::function<void(const std::optional<QString>& error)>;

// Everything the rule takes from the system; tests give a process table, a channel and a clock.
struct Environment {
    std::function<std::optional<QString>()> bundleIdentifier; // the main bundle's
    std::function<std::optional<QString>()> bundlePath;       // the main bundle's
    std::function<qint32()> currentPid;
    std::function<QList<RunningApplication>(const QString& bundleIdentifier)> runningApplications;
    // From the process identity; none when the process cannot be identified.
    std::function<std::optional<quint64>(qint32 pid)> startTime;
    std::function<void(qint32 pid)> terminate;
    std::function<void(qint32 pid)> forceTerminate;
    std::function<bool(qint32 pid)> isRunning; // the signal-0 probe
    std::function<void(double seconds)> sleep; // blocks
    std::function<double()> monotonicSeconds;
    // Opens the older copy's bundle (it runs its reopen pass), or opens URLs with it.
    std::function<void(const RunningApplication&, RequestCompletion)> openApplication;
    std::function<void(const QList<QUrl>&, const RunningApplication&, RequestCompletion)> openURLs;
    // Asks this application to quit, from the event loop.
    std::function<void()> terminateApplication;
    std::function<QString()> homePath;
    // The running copy's claim on this user's data (InstanceClaim): taken at once when no other copy
    // runs, else naming the copy that holds it. Unset or unanswered: the process table is scanned.
    std::function<std::optional<InstanceClaim::Result>(const QString& bundleIdentifier)> claim;
    // The process `pid` when it is a running copy of `bundleIdentifier` on this user's data.
    std::function<std::optional<RunningApplication>(const QString& bundleIdentifier, qint32 pid)> runningApplication;

    static const Environment& live();
};

inline constexpr double kQuitWaitSeconds = 10;
inline constexpr double kForceQuitWaitSeconds = 2;
inline constexpr double kProbeSeconds = 0.1;

// True when start-up may continue; false when this copy is quitting or handing over.
bool resolve(LaunchReason launchReason, AppDelegate& delegate, const Environment& env = Environment::live());
// True when an older copy took the URLs (this copy then quits).
bool forwardURLs(const QList<QUrl>& urls, AppDelegate& delegate, const Environment& env = Environment::live());

std::optional<RunningApplication> findOlderCopy(const Environment& env);
std::optional<Copy> copy(const RunningApplication& application, const Environment& env);
std::optional<Copy> oldestOlderCopy(qint32 pid, quint64 startTime, const QList<Copy>& among);
// "Nembry 2.3.1 in ~/Downloads"; "Nembry" without a bundle.
QString describe(const std::optional<QString>& bundlePath, const QString& homePath);
// True when the user chose to use this copy instead.
bool askUser(const RunningApplication& older, const Environment& env);
void replace(const RunningApplication& older, const Environment& env);
void handOff(const RunningApplication& to, const Environment& env);
void waitForExit(qint32 pid, double timeout, const Environment& env);
// "nembry" (in any case) becomes "orvane"; everything else passes unchanged, in order.
QList<QUrl> mappedForOlderCopy(const QList<QUrl>& urls);

} // namespace SingleInstance
} // namespace orvane
