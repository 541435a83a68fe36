// What is signed is what the user saw when pressing Buy: the charger bought through the buyer window's controls
// against the real engine, with a proxy in front of it that changes the run's signing terms (and, for some cases, the
// pick or the sheet the window shows). Terms for another product or title, variant, options, store, quantity, price or
// currency, or terms that can't be read, are never signed: no mandate is made, nothing reaches the engine as a
// confirmation or Link as a spend, and the card says plainly what differs, once.

#include "ChargerBlockRoad.h"

#include "checkout/ExecutorCap.h"
#include "checkout/ShownPurchase.h"
#include "mandate/PurchaseMandate.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orvane {
namespace {

const QRegularExpression kRunStepReplies(QStringLiteral("/commerce/runs/[^/]+/step$"));
const QRegularExpression kPicksReplies(QStringLiteral("/commerce/intents/[^/]+/picks$"));
const QRegularExpression kPrepareReplies(QStringLiteral("/commerce/intents/[^/]+/prepare$"));

const QString kChargerTitle = QStringLiteral("Voltra Nano 65W USB-C GaN Charger");

class SignedAsShownEndToEnd : public testing::ChargerBlockRoad {
protected:
    // The keys of the run's signing terms the proxy puts in place of the engine's.
    QJsonObject termsChange;
    // What the proxy changes in the charger pick's product, and the keys of the prepared sheet it replaces.
    std::function<void(QJsonObject&)> pickChange;
    QJsonObject sheetChange;

    void SetUp() override
    {
        ChargerBlockRoad::SetUp();
        // The picks come with the prepare reply and with their own polls.
        const auto changePick = [this](QJsonObject& reply) {
            if (!pickChange || !reply.value("picks").isArray())
                return;
            QJsonArray picks = reply.value("picks").toArray();
            for (qsizetype i = 0; i < picks.size(); ++i) {
                QJsonObject pick = picks[i].toObject();
                if (pick.value("candidate_id").toString() != testing::PurchaseRoad::kCharger)
                    continue;
                QJsonObject product = pick.value("product").toObject();
                pickChange(product);
                pick["product"] = product;
                picks[i] = pick;
            }
            reply["picks"] = picks;
        };
        proxy->rewrite(kPicksReplies, changePick);
        proxy->rewrite(kPrepareReplies, changePick);
        proxy->rewrite(kPrepareReplies, [this](QJsonObject& reply) {
            QJsonObject sheet = reply.value("purchase_sheet").toObject();
            if (sheet.isEmpty())
                return;
            for (auto it = sheetChange.begin(); it != sheetChange.end(); ++it)
                sheet[it.key()] = *it;
            reply["purchase_sheet"] = sheet;
        });
        proxy->rewrite(kRunStepReplies, [this](QJsonObject& reply) {
            QJsonObject terms = reply.value("signing_terms").toObject();
            if (terms.isEmpty())
                return;
            for (auto it = termsChange.begin(); it != termsChange.end(); ++it)
                terms[it.key()] = *it;
            reply["signing_terms"] = terms;
        });
    }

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
        {"two in the server's sheet, none shown",
         {{"quantity", 2}, {"confirmed_total", "79.98"}, {"confirmed_grand_total", "86.00"}},
         QStringLiteral("The store's checkout is for 2 items, not the 1 you chose") + unsent,
         nullptr,
         {{"quantity", 2}},
         QStringLiteral("$92")},
        {"a unit price and subtotal never shown",
         {{"unit_price", "999.00"}, {"confirmed_total", "999.00"}},
         QStringLiteral("The store's price is $999, not the $39.99 you saw") + unsent},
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

} // namespace
} // namespace orvane
