#pragma once

// A commerce purchase sheet's model over the checkout model's fake network, with its events recorded as they are
// handed to the application's capture (and then passed on to it, so the configured fake client sees what leaves).

#include "checkout/PurchaseBlockFixture.h"
#include "config/Analytics.h"
#include "config/Configuration.h"
#include "sheets/CommercePurchaseSheetLayout.h"
#include "sheets/CommercePurchaseSheetModel.h"

#include "FakeAnalyticsClient.h"
#include "SheetFixtures.h"

#include <QProcessEnvironment>

namespace orvane::testing {

using namespace orvane::sheetfixtures;

struct CapturedEvent {
    QString name;
    AnalyticsProperties properties;
};

class SheetFixture : public PurchaseBlockFixture {
protected:
    FakeAnalyticsClient::Installed analytics;
    QList<CapturedEvent> captured;
    std::unique_ptr<CommercePurchaseSheetModel> sheet;

    void SetUp() override
    {
        PurchaseBlockFixture::SetUp();
        // The shared set-up stays configured for the rest of the process; it sends to whichever client is shared.
        AnalyticsSetup::shared().configure(
            AppConfiguration({{QString::fromLatin1(kAnalyticsKeyInfoKey), QStringLiteral("phc_test")}},
                             QProcessEnvironment(), home.path()));
        analytics.fake->setConfigured(true);
        analytics.fake->clear();
        sheet = makeSheet();
    }

    void TearDown() override
    {
        sheet.reset();
        PurchaseBlockFixture::TearDown();
    }

    CommercePurchaseSheetModel::AnalyticsCapture recorder()
    {
        return [this](const QString& name, const AnalyticsProperties& properties) {
            captured.append({name, properties});
            captureAnalyticsEvent(name, properties);
        };
    }

    // A sheet's model on the fixture's network, for the suggestion `id`, its events recorded.
    std::unique_ptr<CommercePurchaseSheetModel> makeSheet(const QString& id = QStringLiteral("s1"))
    {
        auto made = makeModel<CommercePurchaseSheetModel>(id);
        made->setAnalyticsCapture(recorder());
        return made;
    }

    QList<CapturedEvent> events(const QString& name) const
    {
        QList<CapturedEvent> out;
        for (const CapturedEvent& event : captured) {
            if (event.name == name)
                out.append(event);
        }
        return out;
    }

    void apply(const QString& fixture)
    {
        sheet->applySelection(intentRecord(), prepareFixture(fixture), std::nullopt, false);
    }

    // Answers the run a press on `shownOn` started with the step that asks to sign what its sheet shows: the
    // selected product at its price, one of it, no options, the store's grand total `grandTotal`.
    QString signingRunAsShown(const PurchaseBlockModel& shownOn, const QString& grandTotal)
    {
        const CommercePurchaseSheet& shown = shownOn.prepared()->purchaseSheet;
        const QString runID = answerRun();
        CommerceRunStepResponse step = runStepFixture(kRunStepSigning);
        step.runId = runID;
        PurchaseTerms& terms = *step.signingTerms;
        terms.runID = runID;
        terms.productID = shown.selectedProductCandidateId;
        terms.title = shown.productName;
        terms.options.clear();
        terms.unitPrice = QString::number(shown.currentPrice.value_or(0), 'f', 2);
        terms.confirmedTotal = terms.unitPrice;
        terms.confirmedGrandTotal = grandTotal;
        answerStep(runID, step);
        return runID;
    }

    // `on` showing the dripper at `price`, pressed as its button presses it (the Link checkout started), and the run
    // asking to sign just that at the store's grand total `grandTotal`.
    QString pressedToSign(CommercePurchaseSheetModel& on, double price, const QString& grandTotal)
    {
        CommercePrepareResponse reply = prepareFixture(kShopifyCart);
        reply.purchaseSheet.currentPrice = price;
        on.applySelection(intentRecord(), reply, std::nullopt, false);
        // As the sheet's "Prepare" press does: the run it starts holds its terms against the sheet as drawn.
        on.setShownPurchase(sheetShownPurchase(on));
        on.startCheckout(false, false, QStringLiteral("link"), false, false, std::nullopt, {});
        return signingRunAsShown(on, grandTotal);
    }

    QStringList optionIDs() const
    {
        QStringList ids;
        for (const PurchaseOption& option : sheet->options())
            ids.append(option.id);
        return ids;
    }
};

} // namespace orvane::testing
