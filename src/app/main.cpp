#include "foundation/defaults/Defaults.h"
#include "foundation/time/Scheduler.h"
#include "shell/OrvaneApp.h"
#include "shell/ShellServices.h"
#include "shell/StatusItem.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    // A menu-bar application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    orvane::OrvaneApp::installQuitSignalHandlers();

    orvane::OrvaneApp orvaneApp(orvane::ShellServices::live(), orvane::Defaults::standard(),
                                orvane::Scheduler::live(), orvane::StatusItemHost::systemTrayAvailable());
    QTimer::singleShot(0, &orvaneApp, [&orvaneApp] { orvaneApp.launch(); });
    return app.exec();
}
