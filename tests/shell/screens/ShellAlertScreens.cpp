// Renders the shell's alerts (the purchase search's, its notice, the single-instance question, the question before
// quitting while a purchase is under way, and an alert with a help button) as the live presenter shows them, light and
// dark, to build/screens/shell (or the folder given).

#include "platform/gui/AlertPresenter.h"
#include "shell/QuitQuestion.h"

#include "ScreenShots.h"

#include <QApplication>
#include <QMessageBox>

using namespace orvane;

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = screensDirectory(QStringLiteral("shell"), argc, argv);

    Alert buy;
    buy.style = Alert::Style::informational;
    buy.messageText = QStringLiteral("Buy with Nembry");
    buy.informativeText = QStringLiteral("Couldn’t start a purchase search for “airpods pro 2”.");
    buy.buttons = {QStringLiteral("OK")};

    Alert running;
    running.messageText = QStringLiteral("Nembry is already running");
    running.informativeText = QStringLiteral(
        "Nembry 2.3.1 in ~/Downloads is open. This copy is Nembry 2.4.0 in ~/Applications. "
        "Only one copy can run at a time, because both use the same data on this computer.");
    running.buttons = {QStringLiteral("Open Running Copy"), QStringLiteral("Use This Copy Instead")};

    Alert help = buy;
    help.informativeText = QStringLiteral("Type what you want to buy, e.g. “airpods pro 2”.");
    help.showsHelp = true;
    help.helpAction = [] {};

    // The notice a link whose search breaks the rule shows, as the live presenter shows it without waiting.
    Alert rule = buy;
    rule.informativeText = QStringLiteral("The search holds a line break; keep it on one line.");
    const auto renderNotice = [](const Alert& notice) {
        AlertPresenter::live()->showNotice(QStringLiteral("purchase-search"), notice);
        QPixmap shot;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                box->adjustSize();
                shot = box->grab();
                box->close();
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shot;
    };

    // Quit while the charger's purchase waits in Link.
    ExecutorOrderRecord waiting;
    waiting.runID = QStringLiteral("run-1");
    waiting.terms.title = QStringLiteral("Replacement charger for Dev's laptop");
    waiting.awaitingLink = true;
    const Alert quit = *quitQuestion({waiting});

    int failures = 0;
    failures += saveInAppearances(out, QStringLiteral("quit-question"), lightAndDarkAppearances(),
                                  [&] { return renderAlert(quit); });
    failures += saveInAppearances(out, QStringLiteral("purchase-search-alert"), lightAndDarkAppearances(),
                                  [&] { return renderAlert(buy); });
    failures += saveInAppearances(out, QStringLiteral("purchase-search-notice"), lightAndDarkAppearances(),
                                  [&] { return renderNotice(rule); });
    failures += saveInAppearances(out, QStringLiteral("single-instance-alert"), lightAndDarkAppearances(),
                                  [&] { return renderAlert(running); });
    failures += saveInAppearances(out, QStringLiteral("alert-with-help"), lightAndDarkAppearances(),
                                  [&] { return renderAlert(help); });
    return failures == 0 ? 0 : 1;
}
