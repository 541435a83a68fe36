// What is signed is what the user saw when pressing Buy: the charger bought through the buyer window's controls
// against the real engine, with a proxy in front of it that changes the run's signing terms (and, for some cases, the
// pick or the sheet the window shows). Terms for another product or title, variant, options, store, quantity, price or
// currency, or terms that can't be read, are never signed: no mandate is made, nothing reaches the engine as a
// confirmation or Link as a spend, and the card says plainly what differs, once.

#include "ChargerBlockRoad.h"

#include "AwaitValue.h"
#include "DrawnIsSigned.h"
#include "buyer/BuyerFact.h"
#include "buyer/BuyerForYouState.h"
#include "foundation/time/AppTimeZone.h"
#include "sheets/CommercePurchaseSheetLayout.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/CommercePurchaseSheetView.h"
#include "sheets/SheetText.h"

#include "checkout/ExecutorCap.h"
#include "checkout/ShownPurchase.h"
#include "mandate/PurchaseMandate.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orvane {
namespace {

const QString kChargerTitle = QStringLiteral("Voltra Nano 65W USB-C GaN Charger");

class SignedAsShownEndToEnd : public testing::ChargerBlockRoad {
protected:
    // The user's first try, on the terms as the engine states them: the set-up asks for a shipping address, which is
    // saved; then the purchase is put aside. From here "Buy with Link" goes straight to the approval, as it does for
    // someone who has bought before.
    void saveAnAddressOnAFirstTry()
    {
        openCharger();
        pressBuy();
        saveTheSetUpAddress();
        purchase->reset();
    }

    // The card's primary button is there and offers nothing.
    void offersNoBuy() const
    {
        QAbstractButton* buy = named(QStringLiteral("primaryButton"));
        EXPECT_TRUE(buy && !buy->isEnabled());
    }

    // No shown text holds `code` next to an amount: the user's limit is never written in another currency.
    bool namesAmountIn(const QString& code) const
    {
        const QRegularExpression amount(QRegularExpression::escape(code) + QStringLiteral(" [0-9]"));
        return std::ranges::any_of(shownTexts(), [&](const QString& text) { return amount.match(text).hasMatch(); });
    }
};

TEST_F(SignedAsShownEndToEnd, TermsOtherThanTheSheetShowedAreNeverSigned)
{
    const QString twoMegabytes(2 * 1024 * 1024, u'A');
    const QString unsent = QStringLiteral(", so nothing was sent.");
    const auto noVariantIDs = [](QJsonObject& product) {
        QJsonArray variants = product.value("variants").toArray();
        for (qsizetype i = 0; i < variants.size(); ++i) {
            QJsonObject variant = variants[i].toObject();
            variant.remove("variant_id");
            variants[i] = variant;
        }
        product["variants"] = variants;
    };
    const struct {
        const char* why;
        QJsonObject change;
        QString said;
        std::function<void(QJsonObject&)> pick = nullptr;
        QJsonObject sheet = {};
        QString limit = QStringLiteral("$50");
    } rows[] = {
        {"the charger's id under another title",
         {{"title", "Rolex Submariner 126610LN"}},
         QStringLiteral("The store's checkout is for Rolex Submariner 126610LN, not the ") + kChargerTitle
             + QStringLiteral(" you chose") + unsent},
        {"the charger's title with a direction override and more",
         {{"title", kChargerTitle + QStringLiteral("\u202E2 x Rolex Submariner")}},
         kTermsUnreadable},
        {"options never shown",
         {{"options", "Gold, engraved \"Happy birthday Dev\""}},
         QStringLiteral("The store's checkout adds Gold, engraved \"Happy birthday Dev\", which you didn't choose")
             + unsent},
        {"a named variant with no ids, terms for the white one",
         {{"variant_id", "B0VOLTRA65W"}},
         QStringLiteral("The store's checkout is for another variant, not the Graphite, 2 × USB-C + 1 × USB-A you "
                        "chose")
             + unsent,
         noVariantIDs},
        // The window draws "1 ×": its limit is for one, whatever the server's sheet says.
        {"two in the server's sheet, one drawn",
         {{"quantity", 2}, {"confirmed_total", "79.98"}, {"confirmed_grand_total", "86.00"}},
         QStringLiteral("The store's checkout is for 2 items, not the 1 you chose") + unsent,
         nullptr,
         {{"quantity", 2}}},
        {"a Cyrillic look-alike of the store",
         {{"merchant_origin", "https://www.xn--mazon-3ve.com"}},
         QStringLiteral("The store's checkout is at www.xn--mazon-3ve.com, not amazon.com where you chose to buy")
             + unsent},
        {"a pick whose store is the suffix com, terms at another host under it",
         {{"merchant_origin", "https://www.evil.com"}},
         kNoStoreShown,
         [](QJsonObject& product) { product["merchant_domain"] = "com"; }},
        {"another currency",
         {{"currency", "KWD"}},
         QStringLiteral("The store's checkout is in KWD, but your spending limit is in USD, so nothing was sent.")},
        {"two of them",
         {{"quantity", 2}},
         QStringLiteral("The store's checkout is for 2 items, not the 1 you chose, so nothing was sent.")},
        {"another product",
         {{"product_id", "rolex-126610ln"}, {"title", "Rolex Submariner 126610LN"}},
         QStringLiteral("The store's checkout is for Rolex Submariner 126610LN, not the ") + kChargerTitle
             + QStringLiteral(" you chose, so nothing was sent.")},
        {"another variant",
         {{"variant_id", "B0VOLTRA65W"}},
         QStringLiteral("The store's checkout is for another variant, not the Graphite, 2 × USB-C + 1 × USB-A you "
                        "chose, so nothing was sent.")},
        {"another store",
         {{"merchant_origin", "https://www.evil.example"}},
         QStringLiteral(
             "The store's checkout is at www.evil.example, not amazon.com where you chose to buy, so nothing "
             "was sent.")},
        {"an origin with a direction override",
         {{"merchant_origin", "https://www.\u202Eamazon.com"}},
         kTermsUnreadable},
        {"a title of 2 MB", {{"title", twoMegabytes}}, kTermsUnreadable},
        {"a negative total", {{"confirmed_grand_total", "-43.19"}}, kTotalUnreadable},
    };
    saveAnAddressOnAFirstTry();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        termsChange = row.change;
        pickChange = row.pick;
        sheetChange = row.sheet;
        openCharger();
        EXPECT_EQ(shownLimit(), row.limit + QStringLiteral(" incl. tax and shipping"));
        pressBuy();

        nothingSent();
        PurchaseBlockModel& block = purchase->block();
        EXPECT_TRUE(block.pendingSigningTerms());
        EXPECT_EQ(view->section(), PurchaseBlockSection::linkApproval);
        EXPECT_EQ(saying(row.said), 1);
        offersNoBuy();
        // Terms that can't be signed offer no limit: not the user's in another currency, not one they never set.
        EXPECT_EQ(named<QWidget>(QStringLiteral("linkCapStepper")), nullptr);
        EXPECT_FALSE(block.executorCapOverride());
        EXPECT_FALSE(namesAmountIn(QStringLiteral("KWD")));
        EXPECT_FALSE(std::ranges::any_of(shownTexts(), [](const QString& t) { return t.contains(u'\u202E'); }));

        // The sheet closed and opened again: still no Buy, the same words once; pressed anyway, nothing goes out.
        showView();
        EXPECT_EQ(saying(row.said), 1);
        offersNoBuy();
        block.buyWithLink();
        if (block.currentRunID())
            block.confirmWithLink(*block.currentRunID());
        QApplication::processEvents();
        nothingSent();
    }
}

// The terms as the engine states them are the charger the sheet showed: confirmed, and the mandate binds the pick's
// product and variant, its store, the sheet's quantity, the dollars of the limit and the limit itself.
TEST_F(SignedAsShownEndToEnd, TheTermsTheSheetShowedAreSignedAsShown)
{
    openCharger();
    pressBuy();
    buyThroughSetUp();

    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(mandatesMade, 1);
    const auto mandate = PurchaseMandate::decode(QJsonDocument::fromJson(sent.first().signedPayload.toUtf8()).object());
    ASSERT_TRUE(mandate);
    EXPECT_EQ(mandate->productID, testing::PurchaseRoad::kCharger);
    EXPECT_EQ(mandate->variantID, QStringLiteral("B0VOLTRA65"));
    EXPECT_EQ(mandate->title, kChargerTitle);
    EXPECT_EQ(mandate->merchantOrigin, QStringLiteral("https://www.amazon.com"));
    EXPECT_EQ(mandate->quantity, 1);
    EXPECT_EQ(mandate->currency, QStringLiteral("USD"));
    EXPECT_EQ(mandate->confirmedGrandTotal, QStringLiteral("50.00"));
    EXPECT_EQ(spendsAsked.size(), 1);
    EXPECT_EQ(purchase->block().lastConfirmResponse()->safetyStatus, QStringLiteral("executor_queued"));
}

// What a surface draws is what its press signs, against the same engine and proxy: the purchase sheet never signs a
// variant it didn't draw (its prepare reply without the picks that name it), and signs and orders the charger when it
// draws the variant; the buyer window never signs a unit price above the offer's price on its button (and then draws
// the store's price and buys at it with one press), nor a store that only the prepare reply named. Each stop sends no
// mandate and no confirmation and says its sentence once.
using namespace std::chrono_literals;

const QString kGraphite = QStringLiteral("Graphite, 2 × USB-C + 1 × USB-A");

class DrawnIsSignedEndToEnd : public testing::ChargerBlockRoad {
protected:
    std::unique_ptr<CommercePurchaseSheetModel> sheet;
    std::unique_ptr<CommercePurchaseSheetView> sheetView;

    void TearDown() override
    {
        sheetView.reset();
        sheet.reset();
        ChargerBlockRoad::TearDown();
    }

    // The engine's orders for the demo account.
    qsizetype orders() const
    {
        return engine::test::demoCommerceRecords(data.filePath("engine.sqlite"), QStringLiteral("order")).size();
    }

    // The charger ask in the purchase sheet, prepared through the proxy, and the run the shopping agent filled the cart
    // for, waiting at its first step for this computer: the sheet shows "Buy with Link".
    void chargerSheetAwaitingApproval()
    {
        sheet = makeBlock<CommercePurchaseSheetModel>(chargerAsk());
        sheet->loadIntent();
        ASSERT_TRUE(waitUntil([&] { return sheet->state() != PurchaseBlockModel::LoadState::loading(); }, 30s));
        ASSERT_TRUE(sheet->prepared());
        sheetView = std::make_unique<CommercePurchaseSheetView>(AppTimeZoneRevision::shared(), *sheet);
        sheetView->resize(560, 900);
        sheetView->show();
        // The agent's run, as the shopping agent starts one: it fills the cart, then waits for this computer.
        sheet->startCheckout(false, false, QStringLiteral("complete"), false, false, std::nullopt, {});
        ASSERT_TRUE(waitUntil([&] { return sheet->currentRunID() && !sheet->isPreparingCheckout(); }, 30s));
        const QString runID = *sheet->currentRunID();
        using Step = std::optional<CommerceRunStepResponse>;
        awaitValue<Step>([&](auto done) {
            client->stepCommerceRun(runID, QJsonObject{{"start_executor", true}}, done);
        });
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto status = awaitValue<std::optional<CommerceRunStatusResponse>>(
                    [&](auto done) { client->fetchCommerceRunStatus(runID, done); });
                return status && status->state == QStringLiteral("waiting_for_user");
            },
            30s));
        const Step ready = awaitValue<Step>([&](auto done) { client->stepCommerceRun(runID, QJsonObject(), done); });
        ASSERT_TRUE(ready && ready->signingTerms);
        sheet->setLastRunStep(ready);
        QApplication::processEvents();
    }

    QStringList sheetTexts() const
    {
        QApplication::processEvents();
        return testing::drawnTexts(*sheetView);
    }

    void nothingSentBy(const PurchaseBlockModel& block)
    {
        ASSERT_TRUE(drainKeychainQueue(30s));
        ASSERT_TRUE(waitUntil([&] { return proxy->inFlight() == 0 && !block.isCheckingSetup(); }, 30s));
        EXPECT_EQ(mandatesMade, 0);
        EXPECT_EQ(proxy->count("POST", "/confirm"), 0);
        EXPECT_TRUE(spendsAsked.isEmpty());
        EXPECT_TRUE(sent.isEmpty());
    }
};

// The sheet's prepare reply comes without the picks that name the charger's variant: the sheet draws none, the
// engine's terms bind B0VOLTRA65, and "Buy with Link" offers nothing; pressed anyway, nothing goes out.
TEST_F(DrawnIsSignedEndToEnd, TheSheetNeverSignsAVariantItDidntDraw)
{
    proxy->rewrite(QRegularExpression(QStringLiteral("/commerce/intents/[^/]+/prepare$")),
                   [](QJsonObject& reply) { reply.remove(QStringLiteral("picks")); });
    ASSERT_NO_FATAL_FAILURE(chargerSheetAwaitingApproval());
    EXPECT_EQ(sheet->pendingSigningTerms()->variantID, QStringLiteral("B0VOLTRA65"));
    const QString said = QStringLiteral(
        "The store's checkout is for a variant you didn't choose, so nothing was sent.");
    EXPECT_FALSE(testing::drawsLine(sheetTexts(), kGraphite));
    EXPECT_EQ(testing::saying(sheetTexts(), said), 1);
    EXPECT_FALSE(sheetView->primaryButton()->isEnabled());
    runPrimaryAction(*sheet);
    nothingSentBy(*sheet);
    EXPECT_EQ(testing::saying(sheetTexts(), said), 1);
}

// The same sheet with the picks: it draws the variant beside the rest, "Buy with Link" signs just that, and the order
// is placed.
TEST_F(DrawnIsSignedEndToEnd, TheSheetSignsTheVariantItDrawsAndTheOrderIsPlaced)
{
    const qsizetype before = orders();
    ASSERT_NO_FATAL_FAILURE(chargerSheetAwaitingApproval());
    const QStringList drawn = sheetTexts();
    const ShownPurchase kept = *sheetShownPurchase(*sheet);
    for (const QString& line : testing::shownLines(kept, formattedPrice))
        EXPECT_TRUE(testing::drawsLine(drawn, line)) << line.toStdString();
    EXPECT_TRUE(testing::drawsLine(drawn, kGraphite));
    ASSERT_TRUE(sheetView->primaryButton()->isEnabled());
    ASSERT_TRUE(clickInWindow(sheetView->primaryButton()));
    // The demo account has no address yet: the set-up asks for it, and the user saves it.
    ASSERT_TRUE(waitUntil([&] { return sheet->purchaseSetup().has_value(); }, 30s));
    PurchaseSetupState setup = *sheet->purchaseSetup();
    fillAddress(setup.address);
    sheet->setPurchaseSetup(setup);
    sheet->savePurchaseSetupAddress();
    ASSERT_TRUE(waitUntil([&] { return sheet->purchaseSetup() && !sheet->purchaseSetup()->busy; }, 30s));
    sheet->continuePurchaseSetup();
    ASSERT_TRUE(waitUntil([&] { return sheet->lastConfirmResponse() && !sheet->isConfirmingOrder(); }, 60s))
        << sheet->runMessage().value_or("").toStdString();
    EXPECT_EQ(sheet->shownPurchase(), kept) << "the press kept what the sheet drew";
    ASSERT_EQ(sent.size(), 1);
    const auto mandate = PurchaseMandate::decode(QJsonDocument::fromJson(sent.first().signedPayload.toUtf8()).object());
    ASSERT_TRUE(mandate);
    EXPECT_EQ(mandate->variantID, QStringLiteral("B0VOLTRA65"));
    EXPECT_EQ(spendsAsked.size(), 1);
    ASSERT_TRUE(waitUntil(
        [&] {
            watcherTime->advance(ExecutorOrderWatcher::kPollInterval);
            return orders() > before;
        },
        60s));
}

// The pick's first offer is $35.00 ($38.50 delivered) while its product's price, which no view draws, stays $39.99: the
// button says "Buy · $35" and the engine's terms at $39.99 stop once; then the window draws the store's $39.99 (the
// button too) and one press on the card signs at it.
TEST_F(DrawnIsSignedEndToEnd, TheWindowSignsOnlyThePriceItsButtonDrew)
{
    pickChange = [](QJsonObject& product) {
        QJsonArray offers = product.value("offers").toArray();
        QJsonObject first = offers.first().toObject();
        first["price"] = 35.0;
        first["total"] = 38.5;
        offers[0] = first;
        product["offers"] = offers;
    };
    openCharger();
    EXPECT_EQ(buyLabel(purchase->shownPurchase()), QStringLiteral("Buy · $35"));
    // The page's headline price is the one the button names, not the offer's delivered total.
    EXPECT_EQ(headlinePrice(purchase->pick()).value_or(BuyerHeadlinePrice{}).price, QStringLiteral("$35"));
    EXPECT_TRUE(testing::drawsLine(shownTexts(), QStringLiteral("$35")));
    pressBuy();
    ASSERT_NO_FATAL_FAILURE(nothingSent());
    EXPECT_EQ(saying(QStringLiteral("The store's price is $39.99, not the $35 you saw, so nothing was sent.")), 1);
    EXPECT_EQ(buyLabel(purchase->shownPurchase()), QStringLiteral("Buy · $39.99"));
    EXPECT_TRUE(testing::drawsLine(shownTexts(), QStringLiteral("$39.99")));

    // One press on the card, at the price it now draws; the demo account's address is asked for once.
    QAbstractButton* primary = named(QStringLiteral("primaryButton"));
    ASSERT_TRUE(primary && primary->isEnabled());
    ASSERT_TRUE(clickInWindow(primary));
    ASSERT_NO_FATAL_FAILURE(buyThroughSetUp());
    ASSERT_EQ(sent.size(), 1);
    const auto mandate = PurchaseMandate::decode(QJsonDocument::fromJson(sent.first().signedPayload.toUtf8()).object());
    ASSERT_TRUE(mandate);
    EXPECT_EQ(mandate->unitPrice, QStringLiteral("39.99"));
    EXPECT_EQ(purchase->block().lastConfirmResponse()->safetyStatus, QStringLiteral("executor_queued"));
}

// The pick names no store; the prepare reply's hidden domain and the terms are at evil-shop.example: the window draws
// only "Amazon", and nothing is signed for a store it never named.
TEST_F(DrawnIsSignedEndToEnd, TheWindowNeverSignsAStoreOnlyTheServerNamed)
{
    pickChange = [](QJsonObject& product) { product.remove("merchant_domain"); };
    sheetChange = {{"merchant_domain", "evil-shop.example"}};
    termsChange = {{"merchant_origin", "https://www.evil-shop.example"}};
    openCharger();
    EXPECT_FALSE(testing::drawsLine(shownTexts(), QStringLiteral("evil-shop")));
    pressBuy();
    ASSERT_NO_FATAL_FAILURE(nothingSent());
    EXPECT_EQ(saying(QStringLiteral(
                  "The store's checkout is at www.evil-shop.example, a store you didn't choose, so nothing was sent.")),
              1);
    QAbstractButton* primary = named(QStringLiteral("primaryButton"));
    EXPECT_TRUE(primary && !primary->isEnabled());
}

} // namespace
} // namespace orvane
