// Renders the commerce purchase sheet, light and dark, to build/screens/sheets (or the folder given): loading,
// failed, and ready for each shared prepare reply, plus the action bar's busy, Link and settled states; and the
// basket sheet's window.

#include "sheets/BasketPurchaseSheetController.h"
#include "sheets/BasketPurchaseSheetView.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/CommercePurchaseSheetView.h"
#include "uikit/AppTimeZone.h"

#include "ScreenShots.h"
#include "SheetFixtures.h"

#include <QApplication>
#include <QVBoxLayout>

#include <functional>

using namespace orvane;
using namespace orvane::sheetfixtures;

namespace {

constexpr int kWindowWidth = 560;
constexpr int kWindowHeight = 680;

CommerceIntent intentOf(const CommercePrepareResponse& reply)
{
    return reply.intent;
}

// The sheet as its window shows it, with the model put into a state by `arrange`.
QPixmap renderSheet(const std::function<void(CommercePurchaseSheetModel&)>& arrange)
{
    Suggestion suggestion;
    suggestion.id = QStringLiteral("s1");
    // No client: nothing here talks to the network.
    CommercePurchaseSheetModel model(suggestion, PurchaseBlockModel::Dependencies{});
    model.setAnalyticsCapture({});
    arrange(model);
    QWidget window;
    window.setFixedSize(kWindowWidth, kWindowHeight);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CommercePurchaseSheetView(AppTimeZoneRevision::shared(), model));
    window.show();
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    return window.grab();
}

void ready(CommercePurchaseSheetModel& model, const QString& fixture)
{
    const CommercePrepareResponse reply = prepareFixture(fixture);
    model.applySelection(intentOf(reply), reply, std::nullopt, false);
}

// The basket sheet's window around its view.
QPixmap renderBasket()
{
    const auto model = BasketPurchaseSheetModel::make({}, QStringLiteral("2 things on your list"), {});
    BasketPurchaseSheetWindow window(model->title());
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BasketPurchaseSheetView(model));
    window.show();
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    return window.grab();
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setAppTimeZone(QTimeZone::utc());
    const QString out = screensDirectory(QStringLiteral("sheets"), argc, argv);

    QList<std::pair<QString, std::function<void(CommercePurchaseSheetModel&)>>> screens{
        {QStringLiteral("sheet-loading"), [](CommercePurchaseSheetModel&) {}},
        {QStringLiteral("sheet-failed"),
         [](CommercePurchaseSheetModel& m) {
             m.setState(PurchaseBlockModel::LoadState::failed(QStringLiteral("Couldn't set up checkout right now.")));
         }},
    };
    for (const QString& fixture : prepareFixtures()) {
        QString name = fixture;
        name.replace(QStringLiteral("prepare-"), QStringLiteral("sheet-ready-"));
        screens.append({name, [fixture](CommercePurchaseSheetModel& m) { ready(m, fixture); }});
    }
    screens.append({QStringLiteral("sheet-option-out-of-sync"), [](CommercePurchaseSheetModel& m) {
                        ready(m, kShopifyCart);
                        m.selectOption(2);
                    }});
    screens.append({QStringLiteral("sheet-preparing-checkout"), [](CommercePurchaseSheetModel& m) {
                        ready(m, kBigcommerceCheckout);
                        m.setIsPreparingCheckout(true);
                    }});
    screens.append({QStringLiteral("sheet-buy-with-link"), [](CommercePurchaseSheetModel& m) {
                        ready(m, kShopifyCart);
                        m.setCurrentRunID(QStringLiteral("r1"));
                        m.setLastRunStep(runStepFixture(kRunStepSigning));
                    }});
    screens.append({QStringLiteral("sheet-purchase-setup"), [](CommercePurchaseSheetModel& m) {
                        ready(m, kShopifyCart);
                        PurchaseSetupState setup;
                        setup.plan = {PurchaseSetupStep::address, PurchaseSetupStep::link};
                        setup.remaining = setup.plan;
                        setup.address = PurchaseSetupState::emptyAddress();
                        m.setPurchaseSetup(setup);
                    }});
    screens.append({QStringLiteral("sheet-settled"), [](CommercePurchaseSheetModel& m) {
                        ready(m, kShopifyCart);
                        m.setLastConfirmResponse(confirmFixture(kConfirmSettled));
                    }});

    int failures = 0;
    for (const auto& [name, arrange] : screens)
        failures +=
            saveInAppearances(out, name, lightAndDarkAppearances(), [&arrange] { return renderSheet(arrange); });
    failures += saveInAppearances(out, QStringLiteral("basket-window"), lightAndDarkAppearances(), renderBasket);
    return failures == 0 ? 0 : 1;
}
