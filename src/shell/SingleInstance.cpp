/*
 * Makes a newly started copy of the application give way to one that is already running. At
 * launch, resolve looks for an older copy through findOlderCopy, which asks the claim first and
 * compares start times in the process table when the claim tells nothing. It then lets start-up go
 * on, quits, hands over, or replaces the older process once the user has chosen that. forwardURLs
 * uses the same search to pass links on. Contact with the system goes through an Environment, and
 * the delegate's handing-off flag stops resolve from deciding twice.
 */
#include "shell/SingleInstance.h"

#include "platform/InstalledCopy.h"
#include "platform/InstanceChannel.h"
#include "platform/core/Bundle.h"
#include "platform/core/ProcessInfo.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/AlertPresenter.h"
#include "shell/AppDelegate.h"
#include "shell/ShellLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace orvane::SingleInstance {

namespace {

// The same bundle, however its path was spelled.
bool sameBundle(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // An unknown path matches nothing, not even another unknown path.
    if (!a || !b)
        return false;
    const QString left = QFileInfo(*a).canonicalFilePath();
    const QString right = QFileInfo(*b).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so without this check two
    // vanished bundles would count as the same one.
    return !left.isEmpty() && left == right;
}

// Runs `completion` from the event loop, as the workspace's completion handlers hop to the main
// thread.
void completeLater(RequestCompletion completion, std::optional<QString> error)
{
    // With no application object there is no event loop to post to, so the completion runs before
    // this function returns.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        completion(error);
        return;
    }
    // Queued even when called on the application's own thread, so the caller has returned before
    // the completion runs.
    QMetaObject::invokeMethod(
        app, [completion = std::move(completion), error] { completion(error); }, Qt::QueuedConnection);
}

Environment makeLive()
{
    Environment env;
    env.bundleIdentifier = [] { return Bundle::main().bundleIdentifier(); };
    env.bundlePath = []() -> std::optional<QString> {
        const QString path = Bundle::main().bundlePath();
        return path.isEmpty() ? std::nullopt : std::optional(path);
    };
    env.currentPid = [] { return qint32(::getpid()); };
    env.runningApplications = [](const QString& identifier) {
        return RunningApplications::withBundleIdentifier(identifier);
    };
    env.startTime = [](qint32 pid) -> std::optional<quint64> {
        const std::optional<ProcessIdentity> identity = ProcessInfo::identity(pid);
        return identity ? std::optional(identity->startTime) : std::nullopt;
    };
    env.terminate = [](qint32 pid) { ::kill(pid, SIGTERM); };
    env.forceTerminate = [](qint32 pid) { ::kill(pid, SIGKILL); };
    env.isRunning = [](qint32 pid) { return RunningApplications::isRunning(pid); };
    env.sleep = [](double seconds) { QThread::usleep(static_cast<unsigned long>(seconds * 1e6)); };
    env.monotonicSeconds = [] {
        // A steady clock does not jump when the system time is set, which keeps the deadline in
        // waitForExit true.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // On this platform, opening the older copy's bundle is asking it to run its reopen pass, and
    // opening URLs with it is handing them to its URL handler.
    env.openApplication = [](const RunningApplication& application, RequestCompletion completion) {
        completeLater(std::move(completion),
                      InstanceChannel::send(application.pid, InstanceMessage{InstanceMessage::Kind::reopen, {}}));
    };
    env.openURLs = [](const QList<QUrl>& urls, const RunningApplication& application, RequestCompletion completion) {
        completeLater(std::move(completion),
                      InstanceChannel::send(application.pid, InstanceMessage{InstanceMessage::Kind::open, urls}));
    };
    env.terminateApplication = [] {
        // quit does nothing while the event loop is not running yet; the queued call waits for the
        // loop and so also works during start-up.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    env.homePath = [] { return QDir::homePath(); };
    env.claim = [](const QString& identifier) -> std::optional<InstanceClaim::Result> {
        const std::optional<QString> folder = InstanceChannel::directory();
        if (!folder)
            return std::nullopt;
        // Held for the life of the process; the kernel lets go of it when the process ends.
        static std::unique_ptr<InstanceClaim> held;
        const QString path = InstanceClaim::pathFor(*folder, identifier, qgetenv("HOME"));
        // The same path reuses the held object, so a process can claim again, as resolve does
        // after replacing a copy. Only a different path makes a new one and lets the former go.
        if (!held || held->path() != path)
            held = std::make_unique<InstanceClaim>(path);
        return held->claim(qint32(::getpid()));
    };
    env.runningApplication = [](const QString& identifier, qint32 pid) {
        return RunningApplications::withBundleIdentifier(identifier, pid);
    };
    return env;
}

} // namespace

const Environment& Environment::live()
{
    // Built at the first call and kept until exit, so the reference used as a default argument
    // stays valid.
    static const Environment env = makeLive();
    return env;
}

QString decisionName(Decision decision)
{
    return decision == Decision::ask ? QStringLiteral("ask") : QStringLiteral("handOff");
}

std::optional<Copy> copy(const RunningApplication& application, const Environment& env)
{
    // A process without a start time cannot be ranked by age, so it yields no record and is left
    // out of the comparison.
    const std::optional<quint64> startTime = env.startTime(application.pid);
    if (!startTime)
        return std::nullopt;
    const bool awaitingInstall = application.bundlePath && isRunningFromTransientLocation(*application.bundlePath);
    return Copy{application.pid, *startTime, awaitingInstall};
}

// Picks the earliest start among the copies older than this one, with the lower pid winning a tie.
// For pid 500 started at 1000, the candidates (400, 1000), (300, 900) and (200, 1200) give 300:
// the first passes on its pid, the second is earlier still, the third started later. Because of
// the tie rule, two copies started in the same microsecond cannot both give way to each other.
std::optional<Copy> oldestOlderCopy(qint32 pid, quint64 startTime, const QList<Copy>& among)
{
    std::optional<Copy> oldest;
    for (const Copy& candidate : among) {
        // A copy still running from a transient location is not one to give way to, however old it
        // is.
        if (candidate.pid == pid || candidate.awaitingInstall)
            continue;
        const bool startedEarlier = candidate.startTime < startTime
                                    || (candidate.startTime == startTime && candidate.pid < pid);
        if (!startedEarlier)
            continue;
        if (!oldest || candidate.startTime < oldest->startTime
            || (candidate.startTime == oldest->startTime && candidate.pid < oldest->pid))
            oldest = candidate;
    }
    return oldest;
}

namespace {

// What the claim tells: none when no other copy runs; the copy that holds it; or nothing known (the
// claim is unavailable, or its holder cannot be told or is not a running copy), when the process table decides.
std::optional<std::optional<RunningApplication>> claimedCopy(const QString& identifier, const Copy& self,
                                                             const Environment& env)
{
    if (!env.claim)
        return std::nullopt;
    const std::optional<InstanceClaim::Result> claim = env.claim(identifier);
    if (!claim)
        return std::nullopt;
    // The outer value is set and the inner one empty: it is known that no other copy runs. A plain
    // nullopt here would mean "unknown" and send findOlderCopy to the process table.
    if (claim->ours)
        return std::optional<RunningApplication>();
    if (!claim->holder || *claim->holder == self.pid || !env.runningApplication)
        return std::nullopt;
    // The copy that got there first is the running one, even when both started in the same instant.
    const std::optional<RunningApplication> holder = env.runningApplication(identifier, *claim->holder);
    if (!holder || holder->isTerminated)
        return std::nullopt;
    // The holder is held to the same terms as a scanned copy: it needs a start time and must not
    // be awaiting installation. Its age is not compared.
    const std::optional<Copy> record = copy(*holder, env);
    if (!record || record->awaitingInstall)
        return std::nullopt;
    return holder;
}

} // namespace

// Answers none when this copy's own identifier or start time is unknown, which resolve takes as
// leave to start.
std::optional<RunningApplication> findOlderCopy(const Environment& env)
{
    const std::optional<QString> identifier = env.bundleIdentifier();
    if (!identifier)
        return std::nullopt;
    const std::optional<Copy> self = copy(RunningApplication{env.currentPid(), env.bundlePath(), false, {}}, env);
    if (!self)
        return std::nullopt;
    // The condition tests the outer optional only. The inner one may be empty, and that also ends
    // the search without a scan.
    if (const auto claimed = claimedCopy(*identifier, *self, env))
        return *claimed;

    QList<RunningApplication> running;
    // The records carry no bundle path, so the applications are kept beside them and the winner is
    // looked up again by pid.
    QList<Copy> copies;
    for (const RunningApplication& application : env.runningApplications(*identifier)) {
        if (application.isTerminated)
            continue;
        running.append(application);
        if (const std::optional<Copy> record = copy(application, env))
            copies.append(*record);
    }
    const std::optional<Copy> oldest = oldestOlderCopy(self->pid, self->startTime, copies);
    if (!oldest)
        return std::nullopt;
    for (const RunningApplication& application : running) {
        if (application.pid == oldest->pid)
            return application;
    }
    return std::nullopt;
}

QString describe(const std::optional<QString>& bundlePath, const QString& homePath)
{
    if (!bundlePath)
        return QStringLiteral("Nembry");
    QStringList words{QStringLiteral("Nembry")};
    if (const std::optional<QString> version = Bundle(*bundlePath).shortVersionString())
        words << *version;
    QString parent = QFileInfo(*bundlePath).absolutePath();
    // Cleaning drops a trailing slash, so cutting home.size() characters leaves the slash after
    // "~": with home "/home/user", "/home/user/Downloads" becomes "~/Downloads". The slash in the
    // prefix test keeps "/home/user2" whole.
    const QString home = QDir::cleanPath(homePath);
    // With an empty home each absolute path would pass the prefix test, and "/usr" would read
    // "~/usr".
    if (!home.isEmpty() && home != QLatin1String("/")) {
        if (parent == home)
            parent = QStringLiteral("~");
        else if (parent.startsWith(home + u'/'))
            parent = u'~' + parent.mid(home.size());
    }
    words << QStringLiteral("in") << parent;
    return words.join(u' ');
}

bool askUser(const RunningApplication& older, const Environment& env)
{
    Alert alert;
    alert.messageText = QStringLiteral("Nembry is already running");
    alert.informativeText = describe(older.bundlePath, env.homePath()) + QStringLiteral(" is open. ")
                            + QStringLiteral("This copy is ") + describe(env.bundlePath(), env.homePath())
                            + QStringLiteral(". ")
                            + QStringLiteral(
                                "Only one copy can run at a time, because both use the same data on this computer.");
    alert.buttons = {QStringLiteral("Open Running Copy"), QStringLiteral("Use This Copy Instead")};

    ActivationPolicy& policy = ActivationPolicy::shared();
    // The regular policy lasts only as long as the alert; it goes back to accessory whatever the
    // answer.
    policy.set(ActivationPolicy::Policy::regular);
    policy.activateIgnoringOtherApps();
    // -1 (dismissed otherwise) is not the second button.
    const int answer = AlertPresenter::current()->runModal(alert);
    policy.set(ActivationPolicy::Policy::accessory);
    return answer == 1;
}

// Returns on exit and on timeout alike, so the caller has to probe again to know which. A process
// already gone costs no sleep; a 10 s timeout allows about 100 probes.
void waitForExit(qint32 pid, double timeout, const Environment& env)
{
    const double deadline = env.monotonicSeconds() + timeout;
    while (env.isRunning(pid) && env.monotonicSeconds() < deadline)
        env.sleep(kProbeSeconds);
}

// Blocks the calling thread for up to about 12 s: 10 for an orderly quit, then 2 after the forced
// one. It does not report whether the process ended.
void replace(const RunningApplication& older, const Environment& env)
{
    const qint32 pid = older.pid;
    env.terminate(pid);
    waitForExit(pid, kQuitWaitSeconds, env);
    if (env.isRunning(pid)) {
        qCInfo(lcSingleInstance, "pid %d did not quit in 10 s; force-quitting", pid);
        env.forceTerminate(pid);
        waitForExit(pid, kForceQuitWaitSeconds, env);
    }
}

void handOff(const RunningApplication& to, const Environment& env)
{
    // Without a bundle path there is nothing to open, so this copy just quits.
    if (!to.bundlePath) {
        env.terminateApplication();
        return;
    }
    // Captured by value because the completion may run after this function has returned. It
    // ignores the error: this copy quits even when the older one could not be reached.
    const auto terminate = env.terminateApplication;
    env.openApplication(to, [terminate](const std::optional<QString>&) { terminate(); });
}

bool resolve(LaunchReason launchReason, AppDelegate& delegate, const Environment& env)
{
    // The flag is already set when forwardURLs has passed links on; this copy is then on its way
    // out and must not ask or hand over again.
    if (delegate.handingOff())
        return false;
    const std::optional<RunningApplication> older = findOlderCopy(env);
    if (!older)
        return true;
    // Set before the question, so a call that arrives while the alert is up returns false above
    // instead of asking twice.
    delegate.setHandingOff(true);

    // A second start of the same bundle is what the system turns into a reopen of the running
    // copy elsewhere: no question, the running copy comes forward.
    if (sameBundle(older->bundlePath, env.bundlePath())) {
        qCInfo(lcSingleInstance, "older copy pid %d running; launch reason %s, %s", older->pid,
               qUtf8Printable(launchReasonText(launchReason)), qUtf8Printable(decisionName(Decision::handOff)));
        handOff(*older, env);
        return false;
    }

    const Decision decision = launchReason == LaunchReason::user ? Decision::ask : Decision::handOff;
    qCInfo(lcSingleInstance, "older copy pid %d running; launch reason %s, %s", older->pid,
           qUtf8Printable(launchReasonText(launchReason)), qUtf8Printable(decisionName(decision)));
    // A launch the user did not make ends quietly: handOff is not called, so the older copy is not
    // brought forward.
    if (decision == Decision::handOff) {
        env.terminateApplication();
        return false;
    }
    if (askUser(*older, env)) {
        replace(*older, env);
        // The replaced copy's claim ended with it.
        if (env.claim) {
            // The attempt in findOlderCopy came while the older copy was still running, so the
            // claim is tried again. Start-up goes on whatever it answers.
            if (const std::optional<QString> identifier = env.bundleIdentifier())
                env.claim(*identifier);
        }
        // Left set, the flag would make a later resolve refuse although this copy is now the
        // running one.
        delegate.setHandingOff(false);
        return true;
    }
    handOff(*older, env);
    return false;
}

QList<QUrl> mappedForOlderCopy(const QList<QUrl>& urls)
{
    QList<QUrl> mapped;
    for (const QUrl& url : urls) {
        if (url.scheme().toLower() == QLatin1String("nembry")) {
            QUrl rewritten(url);
            rewritten.setScheme(QStringLiteral("orvane"));
            // When the rewritten URL is not valid the original goes through, so no link is
            // dropped.
            mapped.append(rewritten.isValid() ? rewritten : url);
        } else {
            mapped.append(url);
        }
    }
    return mapped;
}

bool forwardURLs(const QList<QUrl>& urls, AppDelegate& delegate, const Environment& env)
{
    const std::optional<RunningApplication> older = findOlderCopy(env);
    // Returning here leaves the flag alone, and the caller keeps the URLs to handle itself.
    if (!older || !older->bundlePath)
        return false;
    delegate.setHandingOff(true);
    const auto terminate = env.terminateApplication;
    // The true returned below means the links were sent off, not that they arrived: a failure is
    // only logged, and this copy quits all the same.
    env.openURLs(mappedForOlderCopy(urls), *older, [terminate](const std::optional<QString>& error) {
        if (error)
            qCCritical(lcSingleInstance, "forwarding a link failed: %s", qUtf8Printable(*error));
        terminate();
    });
    return true;
}

} // namespace orvane::SingleInstance
