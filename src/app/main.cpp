#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/log/Log.h"
#include "foundation/queue/ApplicationEnd.h"
#include "foundation/time/Scheduler.h"
#include "platform/LaunchEvent.h"
#include "platform/core/Paths.h"
#include "shell/AppIdentity.h"
#include "shell/OrvaneApp.h"
#include "shell/ShellServices.h"
#include "shell/StatusItem.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// How long a quit waits, once the event loop has ended, for work on other threads.
constexpr std::chrono::milliseconds kEndBudget{300};

// For the start-up benchmark only: prints the monotonic time (ns) at which the status item is
// shown and at the first idle turn of the event loop, then quits.
void installStartupProbe(orvane::OrvaneApp& orvaneApp)
{
    const auto stamp = [](const char* what) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        std::printf("%s %lld\n", what, static_cast<long long>(ns));
        std::fflush(stdout);
    };
    QObject::connect(&orvaneApp, &orvane::OrvaneApp::statusItemShown, &orvaneApp, [stamp] {
        stamp("status-item-shown");
        auto* dispatcher = QAbstractEventDispatcher::instance();
        auto idle = std::make_shared<QMetaObject::Connection>();
        *idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [stamp, idle] {
            QObject::disconnect(*idle);
            stamp("first-idle");
            QCoreApplication::quit();
        });
    });
}

// For the start-up benchmark only: prints the monotonic time (ns) at which URLs handed over by
// another copy were handled.
void installUrlProbe(orvane::OrvaneApp& orvaneApp)
{
    QObject::connect(&orvaneApp, &orvane::OrvaneApp::urlsFromAnotherCopyHandled, &orvaneApp, [] {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        std::printf("url-handled %lld\n", static_cast<long long>(ns));
        std::fflush(stdout);
    });
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const auto ending = qScopeGuard(orvane::applicationEnding);
    orvane::applyAppIdentity();
    // Everything at info level and above goes to the log file; the terminal keeps warnings and errors.
    orvane::installAppLog(orvane::Paths::logsDirectory() + QStringLiteral("/Orvane.log"));
    // A menu-bar application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    orvane::OrvaneApp::installQuitSignalHandlers();
    // What started this process (a plain start, the login item, a URL) settles the launch reason.
    const QStringList arguments = QApplication::arguments().mid(1);
    orvane::LaunchEvent::setCurrent(orvane::LaunchEvent::fromArguments(arguments));

    orvane::OrvaneApp orvaneApp(orvane::ShellServices::live(), orvane::Defaults::standard(), orvane::Scheduler::live(),
                                orvane::StatusItemHost::systemTrayAvailable(), &orvane::EngineClient::shared());
    if (qEnvironmentVariableIsSet("ORVANE_STARTUP_PROBE"))
        installStartupProbe(orvaneApp);
    if (qEnvironmentVariableIsSet("ORVANE_URL_PROBE"))
        installUrlProbe(orvaneApp);
    orvaneApp.listenForOtherCopies();
    // URLs reach the handler before the launch sequence, so a copy that hands them to an older
    // one never runs its start-up.
    if (const QList<QUrl> urls = orvane::LaunchEvent::urlsFromArguments(arguments); !urls.isEmpty())
        orvaneApp.appDelegate().openURLs(urls);
    QTimer::singleShot(0, &orvaneApp, [&orvaneApp] { orvaneApp.launch(); });
    const int code = app.exec();
    // A quit ends the process promptly: work still running on other threads past a short budget (a huge reply's
    // decode, a keyring call that hangs) is not awaited, and the application object is not taken down under it.
    const auto deadline = std::chrono::steady_clock::now() + kEndBudget;
    const auto left = [deadline] {
        return int(std::max<std::chrono::milliseconds::rep>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                   .count()));
    };
    if (!orvane::applicationEndingBy(deadline) || !QThreadPool::globalInstance()->waitForDone(left()))
        std::_Exit(code);
    return code;
}
