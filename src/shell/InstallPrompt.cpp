/*
 * Asks the user to open an installed copy of the app, or to install one, and then quits this
 * process. show() looks through the candidate bundles off the GUI thread and passes the outcome to
 * run(), which puts up the matching alert. If the user chooses to open the copy, handOff() checks
 * it once more and launches it, going back to show() when the check does not pass. Shared copies
 * of the Environment travel with the callbacks, because these can outlive the call that made them.
 */
#include "shell/InstallPrompt.h"

#include "foundation/queue/OffGuiThread.h"
#include "platform/CodeTrust.h"
#include "platform/InstalledCopy.h"
#include "platform/core/Bundle.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/RelaunchWaiter.h"
#include "platform/gui/Workspace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

namespace orvane::InstallPrompt {

namespace {

using EnvironmentPtr = std::shared_ptr<const Environment>;

// A null CodeTrust counts as a failed check, so without a checker no candidate is accepted.
bool isTrusted(const QString& candidate, const EnvironmentPtr& env)
{
    const std::shared_ptr<CodeTrust> trust = env->trust();
    return trust && isTrustedInstalledCopy(candidate, env->bundlePath(), *trust);
}

// The alert can stay up for any length of time, and the copy may be replaced or removed meanwhile,
// so the earlier result is not relied on. A failed check starts the search again rather than
// quitting.
void handOff(QObject* context, const QString& target, const EnvironmentPtr& env)
{
    offGuiThread<bool>(
        context, [target, env] { return isTrusted(target, env); },
        [context, target, env](bool trusted) {
            if (!trusted) {
                show(context, *env);
                return;
            }
            // A failed start still ends in quitting; the first button only reveals the copy
            // beforehand.
            if (!env->openApplication(target)) {
                env->activate();
                if (env->runModal(alert(Row::openFailed)) == 0)
                    env->reveal(target);
            }
            env->terminateApplication();
        });
}

} // namespace

// Button order matters: run() and handOff() take answer 0 as the go-ahead, so the action has to
// stay first and Quit second.
Alert alert(Row row)
{
    Alert a;
    a.style = Alert::Style::informational;
    switch (row) {
    case Row::installedCopyFound:
        a.messageText = QStringLiteral("Nembry is ready to open");
        a.informativeText = QStringLiteral(
            "Open the installed app in Applications to get started. You can then eject this disk.");
        a.buttons = {QStringLiteral("Open installed Nembry"), QStringLiteral("Quit")};
        break;
    case Row::noInstalledCopy:
        a.messageText = QStringLiteral("Install Nembry first");
        a.informativeText = QStringLiteral(
            "Drag Nembry onto Applications in the installer window. Wait for the copy to finish, "
            "then double-click Nembry here again to open the installed app.");
        a.buttons = {QStringLiteral("Open Applications"), QStringLiteral("Quit")};
        break;
    case Row::openFailed:
        a.messageText = QStringLiteral("Nembry couldn't open");
        a.informativeText = QStringLiteral(
            "Open Nembry from Applications. If the copy is still finishing, wait and try again.");
        a.buttons = {QStringLiteral("Open Applications"), QStringLiteral("Quit")};
        break;
    }
    return a;
}

Environment Environment::live()
{
    Environment env;
    env.candidates = [] { return installedCopyCandidates(); };
    env.trust = [] { return CodeTrust::live(); };
    env.bundlePath = [] { return Bundle::main().bundlePath(); };
    env.activate = [] {
        ActivationPolicy::shared().set(ActivationPolicy::Policy::regular);
        ActivationPolicy::shared().activateIgnoringOtherApps();
    };
    env.runModal = [](const Alert& a) { return AlertPresenter::current()->runModal(a); };
    env.openFolder = [](const QString& folder) { return Workspace::current()->openUrl(QUrl::fromLocalFile(folder)); };
    env.openApplication = [](const QString& bundlePath) {
        return Workspace::current()->launchDetached(RelaunchWaiter::executableOf(bundlePath), {});
    };
    env.reveal = [](const QString& path) { Workspace::current()->revealFile(path); };
    env.terminateApplication = [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return env;
}

void show(QObject* context, const Environment& environment)
{
    const auto env = std::make_shared<const Environment>(environment);
    env->activate();
    struct Found {
        QString target;
        bool installed = false;
    };
    offGuiThread<Found>(
        context,
        [env] {
            const QStringList candidates = env->candidates();
            // The first candidate that passes wins, so the list's order is the order of
            // preference. If the first of two fails and the second passes, the second is offered.
            for (const QString& candidate : candidates) {
                if (isTrusted(candidate, env))
                    return Found{candidate, true};
            }
            // value(0) gives an empty string for an empty list, where indexing would be out of
            // range. With installed false, run() opens the applications folder and does not use
            // the target.
            return Found{candidates.value(0), false};
        },
        [context, env](Found found) { run(context, found.target, env->bundlePath(), found.installed, *env); });
}

void run(QObject* context, const QString& target, const QString& /*runningBundle*/, bool installed,
         const Environment& environment)
{
    const auto env = std::make_shared<const Environment>(environment);
    env->activate();
    const int choice = env->runModal(alert(installed ? Row::installedCopyFound : Row::noInstalledCopy));
    // Any answer but the first button quits without opening anything.
    if (choice != 0) {
        env->terminateApplication();
        return;
    }
    if (!installed) {
        env->openFolder(QLatin1String(kApplicationsFolder));
        env->terminateApplication();
        return;
    }
    handOff(context, target, env);
}

} // namespace orvane::InstallPrompt
