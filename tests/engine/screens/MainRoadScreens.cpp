// The purchase road as a user walks it, rendered light and dark to build/screens/main_road (or the folder given):
// the buyer window on the demo's charger ask against the real engine, the buy sheet of the agent's pick, the set-up
// that asks for an address before the approval, the agent's run at two steps and the placed order.

#include "../PurchaseRoad.h"

#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerPurchase.h"
#include "buyer/BuyerSurfaceView.h"
#include "buyer/BuyerWindowController.h"
#include "foundation/time/AppTimeZone.h"
#include "platform/gui/ActivationPolicy.h"

#include "ScreenShots.h"

#include <QApplication>

#include <cstdio>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Returns the exit code, so that main can report and leave in one statement.
int fail(const char* what)
{
    std::fprintf(stderr, "main_road: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Must be set before QApplication is built, which picks its platform then. A value already in
    // the environment wins, so the walk can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A fixed zone keeps any times in the pictures independent of the machine.
    setAppTimeZone(QTimeZone::utc());
    const QString out = screensDirectory(QStringLiteral("main_road"), argc, argv);

    testing::PurchaseRoad road;
    // start returns the failure text, so an empty optional means the road is ready.
    if (const std::optional<QString> failed = road.start())
        return fail(qPrintable(*failed));

    BuyerWindowController::Deps deps;
    deps.modelDeps = [&road] { return road.buyerDeps(); };
    // A fixed area, so that window placement does not depend on the display in use.
    deps.mainScreenVisibleArea = [] { return std::optional<QRect>(QRect(0, 0, 1440, 900)); };
    deps.capture = [](const QString&, const AnalyticsProperties&) {};
    deps.promptPurchaseSearch = [](const QString&, const QString&, int) {};
    deps.policy = &ActivationPolicy::shared();
    auto controller = std::make_shared<BuyerWindowController>(deps);
    BuyerWindowController::setShared(controller);
    Suggestion ask;
    ask.id = QStringLiteral("ask-demo-002");
    controller->open(ask, QStringLiteral("Replacement charger for Dev's laptop"), QStringLiteral("ask"));
    QWidget* window = controller->window();
    auto* view = window ? window->findChild<BuyerSurfaceView*>() : nullptr;
    if (!view)
        return fail("no buyer window");
    BuyerSurfaceModel& model = *controller->model();

    int failures = 0;
    // Grabbing a widget makes it lay out and paint, which can post further events. Four rounds of
    // events and discarded grabs let that settle before the grab that is kept. Failures are added
    // up and not acted on, so one bad picture changes the exit code but does not stop the walk.
    const auto shoot = [&](const QString& name) {
        failures += saveInAppearances(out, name, lightAndDarkAppearances(), [&] {
            view->settleTransitions();
            for (int i = 0; i < 4; ++i) {
                QApplication::processEvents();
                window->grab();
            }
            return window->grab();
        });
    };

    // Until the picks arrive the view may hold another screen; the cast then gives null, which
    // counts as not yet.
    if (!waitUntil(
            [&] {
                auto* forYou = qobject_cast<BuyerForYouView*>(view->screenView());
                return forYou && forYou->leadCard();
            },
            30s))
        return fail("the picks never came");
    shoot(QStringLiteral("01-buy-window"));

    const CommerceBuyerPick lead = model.picks().first();
    model.openBuySheet(lead);
    BuyerPurchase* purchase = model.purchases().value(lead.id());
    if (!purchase)
        return fail("no purchase for the lead pick");
    // The result is not checked: after a timeout the sheet is pictured as it stands.
    waitUntil([&] { return !purchase->block().isRefreshingSelection(); }, 30s);
    shoot(QStringLiteral("02-buy-sheet"));

    PurchaseBlockModel& block = purchase->block();
    purchase->openStorePage(false);
    if (!waitUntil([&] { return block.purchaseSetup().has_value(); }, 30s))
        return fail("the approval never asked for the set-up");
    shoot(QStringLiteral("03-approval-setup"));

    // A copy is edited and set back on the block before the save, so that the save sees the filled
    // address.
    PurchaseSetupState setup = *block.purchaseSetup();
    testing::PurchaseRoad::fillAddress(setup.address);
    block.setPurchaseSetup(setup);
    block.savePurchaseSetupAddress();
    waitUntil([&] { return block.purchaseSetup() && !block.purchaseSetup()->busy; }, 30s);
    block.continuePurchaseSetup();
    if (!waitUntil([&] { return block.lastConfirmResponse().has_value(); }, 60s))
        return fail("the approval was never confirmed");
    waitUntil([&] { return purchase->isPolling(); }, 15s);
    shoot(QStringLiteral("04-approved"));

    // Each round moves the road's run clock on by three seconds and then waits up to ten real
    // seconds for one more step or the order. The count is taken before the clock moves; taken
    // after, it could include the new step and the wait would run out.
    const auto poll = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            const qsizetype shown = purchase->steps().size();
            road.runTime->advance(3s);
            waitUntil([&] { return purchase->steps().size() > shown || purchase->order(); }, 10s);
        }
    };
    poll(1);
    shoot(QStringLiteral("05-progress-opening"));
    poll(2);
    shoot(QStringLiteral("06-progress-filling"));
    // With the three rounds above this makes at most nine, or 27 seconds of run time, and it stops
    // as soon as the order appears.
    for (int i = 0; i < 6 && !purchase->order(); ++i)
        poll(1);
    if (!purchase->order())
        return fail("no order was placed");
    shoot(QStringLiteral("07-order-placed"));

    window->close();
    // Clears the shared reference so that it does not keep the controller alive past QApplication,
    // which widgets must not outlive.
    BuyerWindowController::setShared(nullptr);
    return failures == 0 ? 0 : 1;
}
