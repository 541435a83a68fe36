#include "shell/QuitQuestion.h"

#include "platform/gui/WindowPlacement.h"
#include "session/JwtClaims.h"

#include <algorithm>

namespace orvane {

namespace {

QString what(const ExecutorOrderRecord& record)
{
    const QString title = record.terms.title.trimmed();
    return title.isEmpty() ? QStringLiteral("your item") : title;
}

} // namespace

std::optional<Alert> quitQuestion(const QList<ExecutorOrderRecord>& records)
{
    QList<ExecutorOrderRecord> going;
    std::ranges::copy_if(records, std::back_inserter(going),
                         [](const ExecutorOrderRecord& r) { return r.state == ExecutorOrderRecord::State::running; });
    if (going.isEmpty())
        return std::nullopt;
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = QStringLiteral("Quit Nembry?");
    // Quitting ends nothing on the servers or in Link: what is under way goes on, and the next start follows it.
    const QString later = QStringLiteral(" Nembry tells you how it ended when you open it again.");
    if (going.size() > 1)
        alert.informativeText = QStringLiteral("%1 purchases are still under way, in Link or with the shopping agent. "
                                               "Quitting doesn't cancel them: Nembry tells you how they ended when "
                                               "you open it again.")
                                    .arg(going.size());
    else if (going.first().awaitingLink)
        alert.informativeText = QStringLiteral("Your purchase of ") + what(going.first())
                                + QStringLiteral(" still waits for your answer in Link. Quitting doesn't cancel it: "
                                                 "approve or decline it in Link, and Nembry tells you how it ended "
                                                 "when you open it again.");
    else if (going.first().linkReleased)
        // Link let it go without approving it: nothing is being placed, only its end is still to be known.
        alert.informativeText = QStringLiteral("Nembry is still checking on your purchase of ") + what(going.first())
                                + QStringLiteral(", which Link didn't approve.") + later;
    else if (going.first().linkGone)
        // Link let it go without saying whether it approved it: an order may or may not be under way.
        alert.informativeText = QStringLiteral("Nembry is still checking on your purchase of ") + what(going.first())
                                + u'.' + later;
    else
        alert.informativeText = QStringLiteral("Nembry is placing your order for ") + what(going.first())
                                + QStringLiteral(". Quitting doesn't cancel it:") + later;
    alert.buttons = {QStringLiteral("Quit"), QStringLiteral("Cancel")};
    alert.cancelButton = 1;
    return alert;
}

bool quitAllowed()
{
    const std::optional<QString> account = currentSessionAccount();
    if (!account)
        return true;
    const std::optional<Alert> question = quitQuestion(ExecutorOrderLedger::shared().records(*account));
    return !question || AlertPresenter::current()->runModal(*question) == 0;
}

void quitAfterAsking()
{
    if (quitAllowed())
        quitApplication();
}

} // namespace orvane
