// The purchase sheet and the reorder window draw every line their "Buy with Link" signs, from the one value the press
// keeps (ShownPurchase::onSheet of the prepared purchase): the whole title, the variant of the pick the sheet selected,
// the quantity, the price in the sheet's currency (never dollars for a price that names none), the store's domain
// beside the merchant's name. Terms for just that are signed; terms with any line changed stop with their sentence,
// said once, and nothing is signed. The reorder window's run starts by itself and holds nothing until the press.

#include "DrawnIsSigned.h"
#include "ReorderFixture.h"
#include "WindowClick.h"
#include "foundation/time/AppTimeZone.h"
#include "sheets/CommercePurchaseSheetLayout.h"
#include "sheets/CommercePurchaseSheetView.h"
#include "sheets/MomentPurchaseSheetView.h"
#include "sheets/SheetText.h"
#include "uikit/OVButtonStyles.h"

#include <QApplication>

namespace orvane::testing {
namespace {

const QString kCandidate = QStringLiteral("cand-charger-voltra-65");
const QString kGraphite = QStringLiteral("Graphite, 2 × USB-C + 1 × USB-A");
const QString kLongTitle = QStringLiteral(
    "Voltra Nano 65W USB-C GaN Charger with a travel pouch, a braided 2 m cable, a car adapter, a wall plate, spare "
    "tips, a cleaning cloth and a gift box; also includes 2 x Rolex Submariner 126610LN");

// The charger prepared at amazon.com for $39.99, its pick carrying the variant it names, as `edit` leaves it.
CommercePrepareResponse chargerSheet(const std::function<void(CommercePrepareResponse&)>& edit = {})
{
    CommercePrepareResponse reply = preparedReply(kShopify, QStringLiteral("amazon.com"));
    CommercePurchaseSheet& sheet = reply.purchaseSheet;
    sheet.productName = QStringLiteral("Voltra Nano 65W USB-C GaN Charger");
    sheet.merchantName = QStringLiteral("Amazon");
    sheet.selectedProductCandidateId = kCandidate;
    sheet.currentPrice = 39.99;
    sheet.currentPriceCurrency = QStringLiteral("USD");
    CommerceBuyerPick pick;
    pick.candidateId = kCandidate;
    CommerceBuyerPickProduct product;
    product.title = sheet.productName;
    product.variant = kGraphite;
    product.variants = QList<CommerceBuyerPickVariant>{{kGraphite, QStringLiteral("B0VOLTRA65"), 39.99, std::nullopt}};
    pick.product = product;
    reply.picks = QList<CommerceBuyerPick>{pick};
    if (edit)
        edit(reply);
    return reply;
}

// What the sheets' press keeps of the charger: the variant of its pick too.
ShownPurchase sheetCharger(const std::function<void(ShownPurchase&)>& edit = {})
{
    return chargerShown([&](ShownPurchase& shown) {
        shown.variantID = QStringLiteral("B0VOLTRA65");
        shown.variantTitle = kGraphite;
        if (edit)
            edit(shown);
    });
}

const QString kRaised = QStringLiteral("The store's price is $45, not the $39.99 you saw");

// A higher price is not a stop on the sheets: it is drawn, and one press buys at it (its own tests).
bool raisesThePrice(const ChangedLine& changed)
{
    return std::string_view(changed.line) == "the price";
}

struct SheetRow {
    const char* why;
    CommercePrepareResponse reply;
    ShownPurchase kept;
    // The store's terms when they can't be for just what was kept; then they stop with `stop`.
    std::function<void(PurchaseTerms&)> engine = nullptr;
    std::optional<QString> stop = std::nullopt;
};

QList<SheetRow> sheetRows()
{
    return {
        {"the variant of the selected pick", chargerSheet(), sheetCharger()},
        {"a variant the sheet can't draw: terms naming one stop",
         chargerSheet([](CommercePrepareResponse& r) { r.picks.reset(); }), sheetCharger([](ShownPurchase& s) {
             s.variantID.reset();
             s.variantTitle.clear();
         }),
         [](PurchaseTerms& t) { t.variantID = QStringLiteral("B0VOLTRA65"); },
         QStringLiteral("The store's checkout is for a variant you didn't choose, so nothing was sent.")},
        {"a price that names no currency: the payment rail's, not dollars",
         chargerSheet([](CommercePrepareResponse& r) {
             r.purchaseSheet.currentPriceCurrency.reset();
             CommercePaymentRailSummary rail;
             rail.currency = QStringLiteral("EUR");
             r.paymentRailSummary = rail;
         }),
         sheetCharger([](ShownPurchase& s) { s.currency = QStringLiteral("EUR"); })},
        {"no current price: the last one", chargerSheet([](CommercePrepareResponse& r) {
             r.purchaseSheet.currentPrice.reset();
             r.purchaseSheet.lastPrice = 24.99;
             r.purchaseSheet.lastPriceCurrency = QStringLiteral("USD");
         }),
         sheetCharger([](ShownPurchase& s) { s.unitPriceCents = 2499; })},
        {"a Unicode domain",
         chargerSheet([](CommercePrepareResponse& r) { r.purchaseSheet.merchantDomain = QStringLiteral("bücher.de"); }),
         sheetCharger([](ShownPurchase& s) { s.store = QStringLiteral("bücher.de"); })},
        {"a mixed-script look-alike domain, drawn in ACE form", chargerSheet([](CommercePrepareResponse& r) {
             r.purchaseSheet.merchantDomain = QStringLiteral("\u0430mazon.com");
         }),
         sheetCharger([](ShownPurchase& s) { s.store = QStringLiteral("\u0430mazon.com"); })},
        {"no merchant domain: nothing to sign a store for",
         chargerSheet([](CommercePrepareResponse& r) { r.purchaseSheet.merchantDomain.clear(); }),
         sheetCharger([](ShownPurchase& s) { s.store.clear(); }),
         [](PurchaseTerms& t) { t.merchantOrigin = QStringLiteral("https://www.amazon.com"); },
         QStringLiteral("The store's checkout is at www.amazon.com, a store you didn't choose, so nothing was sent.")},
        {"a long title, drawn whole",
         chargerSheet([](CommercePrepareResponse& r) { r.purchaseSheet.productName = kLongTitle; }),
         sheetCharger([](ShownPurchase& s) { s.title = kLongTitle; })},
        {"a title too long to draw whole",
         chargerSheet([](CommercePrepareResponse& r) { r.purchaseSheet.productName = kLongTitle + QString(20, u'!'); }),
         sheetCharger([](ShownPurchase& s) { s.title = kLongTitle + QString(20, u'!'); }), nullptr, kTitleTooLong},
    };
}

// What the two sheets share: the run's first step answered with the store's terms, the terms signed read back.
class DrawnIsSignedSheetBase : public ReorderFixture {
protected:
    // The run started last answers with its first step, asking to sign `terms`.
    void answerWithTerms(const std::function<PurchaseTerms(const QString&)>& terms)
    {
        const QString run = answerRun();
        CommerceRunStepResponse step = executorReadyStep(run);
        step.signingTerms = terms(run);
        answerStep(run, step);
        settleSigning();
    }

    QList<PurchaseTerms> signedTerms() const { return testing::signedTerms(signing); }
};

class DrawnIsSignedCommerceSheet : public DrawnIsSignedSheetBase {
protected:
    std::unique_ptr<CommercePurchaseSheetView> view;

    void TearDown() override
    {
        view.reset();
        DrawnIsSignedSheetBase::TearDown();
    }

    void open(const CommercePrepareResponse& reply)
    {
        view.reset();
        sheet = makeSheet();
        keySetUp(signing);
        sheet->applySelection(intentRecord(), reply, std::nullopt, false);
        view = std::make_unique<CommercePurchaseSheetView>(AppTimeZoneRevision::shared(), *sheet);
        view->show();
        settleSigning();
    }

    QStringList drawn() const
    {
        settleSigning();
        return drawnTexts(*view);
    }

    // "Prepare Checkout" pressed and the run asking to sign `terms`; then "Buy with Link" pressed, when it may be.
    void buyWith(const std::function<PurchaseTerms(const QString&)>& terms)
    {
        ASSERT_TRUE(clickInWindow(view->primaryButton()));
        settleSigning();
        answerWithTerms(terms);
        if (!view->primaryButton()->isEnabled())
            return;
        EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Buy with Link"));
        ASSERT_TRUE(clickInWindow(view->primaryButton()));
        settleSigning();
        answerSetupChecks(setupSeam);
    }
};

TEST_F(DrawnIsSignedCommerceSheet, WhatTheSheetDrawsIsWhatItsBuyWithLinkSigns)
{
    for (const SheetRow& row : sheetRows()) {
        SCOPED_TRACE(row.why);
        open(row.reply);
        EXPECT_EQ(sheetShownPurchase(*sheet), row.kept);
        const QStringList before = drawn();
        for (const QString& line : shownLines(row.kept, formattedPrice))
            EXPECT_TRUE(drawsLine(before, line)) << line.toStdString() << " not in " << before.join(u'|').toStdString();
        EXPECT_FALSE(drawsLine(before, QStringLiteral("\u0430mazon"))) << "a look-alike is never drawn decoded";

        buyWith([&](const QString& run) {
            PurchaseTerms terms = termsFor(row.kept, run);
            if (row.engine)
                row.engine(terms);
            return terms;
        });
        if (row.stop) {
            EXPECT_TRUE(signedTerms().isEmpty());
            EXPECT_FALSE(view->primaryButton()->isEnabled());
            saysOnce(drawn(), *row.stop);
            continue;
        }
        ASSERT_EQ(signedTerms().size(), 1);
        EXPECT_EQ(sheet->shownPurchase(), row.kept) << "the press kept what the sheet drew";
        EXPECT_FALSE(sheet->linkApprovalText().value_or(QString()).contains(u'\u0430'));
    }
}

// The store asks $45.00 for the charger the sheet drew at $39.99: nothing is signed, the sheet draws $45 as the current
// price and names the store's price once; one press on "Buy with Link" buys at it.
TEST_F(DrawnIsSignedCommerceSheet, APriceTheStoreRaisedIsDrawnThenBoughtWithOnePress)
{
    const ShownPurchase kept = sheetCharger();
    open(chargerSheet());
    ASSERT_TRUE(clickInWindow(view->primaryButton()));
    settleSigning();
    answerWithTerms([&](const QString& run) { return termsFor(kept, run, 4500); });
    EXPECT_TRUE(signedTerms().isEmpty());
    const QStringList told = drawn();
    saysOnce(told, kRaised);
    EXPECT_TRUE(drawsLine(told, formattedPrice(45.0, QStringLiteral("USD")))) << told.join(u'|').toStdString();
    EXPECT_EQ(told.filter(formattedPrice(39.99, QStringLiteral("USD"))).size(), 1)
        << "only the sentence names the old price: " << told.join(u'|').toStdString();
    ASSERT_TRUE(view->primaryButton()->isEnabled());
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Buy with Link"));
    ASSERT_TRUE(clickInWindow(view->primaryButton()));
    settleSigning();
    answerSetupChecks(setupSeam);
    ASSERT_EQ(signedTerms().size(), 1);
    EXPECT_EQ(signedTerms().first().unitPrice, QStringLiteral("45.00"));
    EXPECT_EQ(sheet->shownPurchase()->unitPriceCents, 4500) << "the press kept the price it drew";
}

TEST_F(DrawnIsSignedCommerceSheet, EachLineChangedStopsWithItsSentence)
{
    const ShownPurchase kept = sheetCharger();
    for (const ChangedLine& changed : changedLines(kept)) {
        SCOPED_TRACE(changed.line);
        if (raisesThePrice(changed))
            continue;
        open(chargerSheet());
        buyWith([&](const QString& run) {
            PurchaseTerms terms = termsFor(kept, run);
            changed.change(terms);
            return terms;
        });
        EXPECT_TRUE(signedTerms().isEmpty());
        EXPECT_FALSE(view->primaryButton()->isEnabled());
        saysOnce(drawn(), changed.saidStart);
    }
}

class DrawnIsSignedReorder : public DrawnIsSignedSheetBase {
protected:
    std::unique_ptr<MomentPurchaseSheetModel> reorder;
    std::unique_ptr<MomentPurchaseSheetView> view;

    void TearDown() override
    {
        view.reset();
        reorder.reset();
        DrawnIsSignedSheetBase::TearDown();
    }

    // The reorder window on the prepared `reply`; its run starts by itself and asks to sign `terms`.
    void open(const CommercePrepareResponse& reply, const std::function<PurchaseTerms(const QString&)>& terms)
    {
        view.reset();
        reorder = makeReorder();
        keySetUp(signing);
        view = std::make_unique<MomentPurchaseSheetView>(*reorder, AppTimeZoneRevision::shared());
        view->show();
        reorder->sheet().applySelection(intentRecord(), reply, std::nullopt, false);
        settleSigning();
        ASSERT_TRUE(reorder->didKickRun());
        answerWithTerms(terms);
    }

    QStringList drawn() const
    {
        settleSigning();
        return drawnTexts(*view);
    }

    void press()
    {
        ASSERT_TRUE(clickInWindow(view->checkoutButton()));
        settleSigning();
        answerSetupChecks(setupSeam);
    }
};

TEST_F(DrawnIsSignedReorder, WhatTheWindowDrawsIsWhatItsPressSigns)
{
    for (const SheetRow& row : sheetRows()) {
        SCOPED_TRACE(row.why);
        open(row.reply, [&](const QString& run) {
            PurchaseTerms terms = termsFor(row.kept, run);
            if (row.engine)
                row.engine(terms);
            return terms;
        });
        // Started by itself: nothing is held until the user presses.
        EXPECT_FALSE(reorder->sheet().shownPurchase());
        EXPECT_EQ(reorder->shownPurchase(), row.kept);
        const QStringList before = drawn();
        const auto price = [](double amount, const QString& currency) { return reorderPriceText(currency, amount); };
        for (const QString& line : shownLines(row.kept, price))
            EXPECT_TRUE(drawsLine(before, line)) << line.toStdString() << " not in " << before.join(u'|').toStdString();
        EXPECT_TRUE(drawsLine(before, shownItem(row.kept)));
        if (const std::optional<double> unit = shownUnitPrice(row.kept)) {
            EXPECT_FALSE(drawsLine(before, QStringLiteral("was ") + price(*unit, row.kept.currency)))
                << "the price drawn is not compared with itself";
        }
        if (row.stop) {
            EXPECT_FALSE(view->checkoutButton()->isEnabled());
            saysOnce(before, *row.stop);
            continue;
        }
        ASSERT_TRUE(view->checkoutButton()->isEnabled());
        press();
        ASSERT_EQ(signedTerms().size(), 1);
        EXPECT_EQ(reorder->sheet().shownPurchase(), row.kept) << "the press kept what the window drew";
    }
}

// The same on the reorder window: its price line says $45, its sentence names the store's price once, and one press
// buys at it.
TEST_F(DrawnIsSignedReorder, APriceTheStoreRaisedIsDrawnThenBoughtWithOnePress)
{
    const ShownPurchase kept = sheetCharger();
    open(chargerSheet(), [&](const QString& run) { return termsFor(kept, run, 4500); });
    const QStringList told = drawn();
    saysOnce(told, kRaised);
    EXPECT_TRUE(drawsLine(told, reorderPriceText(QStringLiteral("USD"), 45.0))) << told.join(u'|').toStdString();
    ASSERT_TRUE(view->checkoutButton()->isEnabled());
    press();
    ASSERT_EQ(signedTerms().size(), 1);
    EXPECT_EQ(signedTerms().first().unitPrice, QStringLiteral("45.00"));
    EXPECT_EQ(reorder->sheet().shownPurchase()->unitPriceCents, 4500) << "the press kept the price it drew";
}

// A card priced live at $30 and a sheet naming only its last price, $24.99: the window draws $24.99, and compares it
// with nothing rather than with itself or with the card's price it doesn't draw.
TEST_F(DrawnIsSignedReorder, TheLastPriceDrawnIsNotComparedWithItself)
{
    RestockCard card = restockCard();
    card.price = 30;
    card.priceSource = QStringLiteral("ucp_live");
    reorder = makeReorder(card);
    view = std::make_unique<MomentPurchaseSheetView>(*reorder, AppTimeZoneRevision::shared());
    view->show();
    reorder->sheet().applySelection(intentRecord(), chargerSheet([](CommercePrepareResponse& r) {
                                        r.purchaseSheet.currentPrice.reset();
                                        r.purchaseSheet.lastPrice = 24.99;
                                        r.purchaseSheet.lastPriceCurrency = QStringLiteral("USD");
                                    }),
                                    std::nullopt, false);
    const QStringList texts = drawn();
    EXPECT_TRUE(drawsLine(texts, reorderPriceText(QStringLiteral("USD"), 24.99))) << texts.join(u'|').toStdString();
    EXPECT_FALSE(drawsLine(texts, QStringLiteral("last time"))) << texts.join(u'|').toStdString();
}

TEST_F(DrawnIsSignedReorder, EachLineChangedStopsWithItsSentence)
{
    const ShownPurchase kept = sheetCharger();
    for (const ChangedLine& changed : changedLines(kept)) {
        SCOPED_TRACE(changed.line);
        if (raisesThePrice(changed))
            continue;
        open(chargerSheet(), [&](const QString& run) {
            PurchaseTerms terms = termsFor(kept, run);
            changed.change(terms);
            return terms;
        });
        EXPECT_FALSE(view->checkoutButton()->isEnabled());
        saysOnce(drawn(), changed.saidStart);
        // Pressed anyway, as a key press would: nothing is signed.
        MomentPurchaseSheetView::checkoutAction(*reorder, reorder->shownPurchase());
        settleSigning();
        answerSetupChecks(setupSeam);
        EXPECT_TRUE(signedTerms().isEmpty());
    }
}

} // namespace
} // namespace orvane::testing
