/*
 * Checks the texts, colours and order of what the purchase sheet shows. The first tests feed
 * tables of inputs to small formatting functions and compare each result. The later ones load a
 * prepare reply from a fixture, change or clear some of its fields, and compare the look built
 * from it, so literals such as "Prima Coffee" and "$24.99" depend on the fixture's contents. Two
 * settings reach beyond a single test: Qt's default locale, which one test swaps and puts back,
 * and the app time zone, which the evidence test sets to UTC.
 */
#include "SheetFixture.h"

#include "checkout/ShownPurchase.h"
#include "commerce/CommercePrepareResponse.h"
#include "engine/Suggestion.h"
#include "foundation/time/AppTimeZone.h"
#include "sheets/SheetText.h"
#include "sheets/SummarySections.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

using namespace orvane::sheetfixtures;

TEST(SheetText, ChannelNames)
{
    // An empty identifier gives no name at all rather than an empty one. Known channels match
    // whatever their case ("GMAIL" gives "Gmail"), while others only have their first character
    // raised, so "line" becomes "Line" and the rest of the text stays as it came.
    const QList<std::pair<QString, std::optional<QString>>> rows{
        {"IMESSAGE", "Text"},
        {"", std::nullopt},
        {"line", "Line"},
        {"x", "X"},
        {"SMS", "SMS"},
        {"telegram", "Telegram"},
        {"whatsapp", "WhatsApp"},
        {"GMAIL", "Gmail"},
        // The first character is a whole grapheme, upper-cased in full.
        {QStringLiteral("ßms"), QStringLiteral("SSms")},
        {QStringLiteral("e\u0301cho"), QStringLiteral("E\u0301cho")},
    };
    for (const auto& [identifier, name] : rows)
        EXPECT_EQ(channelDisplayName(identifier), name) << identifier.toStdString();
}

TEST(SheetText, PricesAreWrittenWithAPointWhateverTheLocale)
{
    // A default-constructed QLocale is a copy of the current default, kept here for the last line.
    // German writes 12,50, so a price formatted through the default locale would fail the rows
    // below.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QList<std::pair<QString, QString>> rows{
        {"usd", "$12.50"},
        {"USD", "$12.50"},
        {"gbp", "GBP 12.50"},
        {"", "12.50"},
    };
    for (const auto& [currency, text] : rows)
        EXPECT_EQ(formattedPrice(12.5, currency), text) << currency.toStdString();
    // Shows three rules at once: the code is upper-cased and put in front, thousands get no
    // separator, and the third decimal is rounded away, 1234.005 to 1234.01.
    EXPECT_EQ(formattedPrice(1234.005, QStringLiteral("eur")), QStringLiteral("EUR 1234.01"));
    // The default locale belongs to the whole process, so later tests would run in German without
    // this. The checks above are EXPECT, not ASSERT, so a failing row still reaches this line.
    QLocale::setDefault(before);
}

TEST(SheetText, ConfidenceLevels)
{
    // Both limits belong to the higher level: 0.75 is High and 0.55 is Medium. Anything above 0
    // counts as Low, while 0, negative numbers and NaN, which fails every ordered comparison, are
    // Unknown.
    const QList<std::tuple<double, QString, SheetColor>> rows{
        {0.75, "High", SheetColor::green},
        {0.7499, "Medium", SheetColor::orange},
        {0.55, "Medium", SheetColor::orange},
        {0.54, "Low", SheetColor::secondary},
        {0.0001, "Low", SheetColor::secondary},
        {0, "Unknown", SheetColor::secondary},
        {-1, "Unknown", SheetColor::secondary},
        {std::numeric_limits<double>::quiet_NaN(), "Unknown", SheetColor::secondary},
    };
    for (const auto& [confidence, word, color] : rows)
        EXPECT_EQ(confidenceLevel(confidence), (ConfidenceLevel{word, color})) << confidence;
}

TEST(SheetText, OnlyExactlyReadyIsReady)
{
    EXPECT_EQ(statusPill("ready"), (SheetPillLook{"Ready", SheetColor::green}));
    // The match is case-sensitive, so even "Ready" is drawn as paused, like an unknown or empty
    // status.
    for (const QString status : {"Ready", "fallback", ""})
        EXPECT_EQ(statusPill(status), (SheetPillLook{"Paused", SheetColor::orange})) << status.toStdString();
}

// Keeps the pills' order and drops their colours, so a whole row can be compared as one list.
QStringList pillTexts(const QList<SheetPillLook>& pills)
{
    QStringList texts;
    for (const SheetPillLook& pill : pills)
        texts.append(pill.text);
    return texts;
}

TEST(SummarySections, IntentRequestAndPills)
{
    Suggestion suggestion;
    suggestion.context = QStringLiteral("  from the chat  ");
    CommercePrepareResponse reply = prepareFixture(kShopifyCart);
    // Copied before the reply is changed, as the excerpt is cleared further down.
    const QString excerpt = reply.intent.sourceExcerpt;

    IntentLook look = intentLook(reply, suggestion);
    EXPECT_EQ(look.request, excerpt);
    EXPECT_EQ(pillTexts(look.pills), (QStringList{"Text", "Qty 1", "Ready"}));
    EXPECT_EQ(look.pills[0].color, SheetColor::blue);

    // Without an excerpt the request falls back to the suggestion's context, spaces included. An
    // empty platform drops its pill, so three pills become two.
    reply.intent.sourceExcerpt.clear();
    reply.intent.sourcePlatform.clear();
    reply.intent.quantity = 2;
    reply.status = QStringLiteral("fallback");
    look = intentLook(reply, suggestion);
    // The server's and the suggestion's texts are shown as they are.
    EXPECT_EQ(look.request, QStringLiteral("  from the chat  "));
    EXPECT_EQ(pillTexts(look.pills), (QStringList{"Qty 2", "Paused"}));

    // With neither text the request is empty, but the pills stay, since they don't depend on it.
    // QString() equals any empty string, so null and empty are not told apart here.
    suggestion.context.clear();
    look = intentLook(reply, suggestion);
    EXPECT_EQ(look.request, QString());
    EXPECT_EQ(look.pills.size(), 2);
}

TEST(SummarySections, ProductTitleAndFacts)
{
    CommercePrepareResponse reply = prepareFixture(kShopifyCart);
    ProductLook look = productLook(reply);
    EXPECT_EQ(look.title, reply.purchaseSheet.productName);
    EXPECT_EQ(look.store, QStringLiteral("Prima Coffee · prima-coffee.com"));
    EXPECT_EQ(
        look.facts,
        (QList<FactLook>{{"Qty", "1"}, {"Merchant", "Prima Coffee"}, {"Last price", "$24.99"}, {"Current", "$27.50"}}));

    // A price that names no currency is in the sheet's, as every amount the sheet shows and the check holds.
    reply.purchaseSheet.currentPriceCurrency.reset();
    // EUR is now on the last price alone, and the current price takes it over: 27.50 changes its
    // label from "$" to "EUR" and is not converted.
    reply.purchaseSheet.lastPriceCurrency = QStringLiteral("EUR");
    look = productLook(reply);
    EXPECT_EQ(look.facts.last(), (FactLook{"Current", "EUR 27.50"}));
    EXPECT_EQ(ShownPurchase::onSheet(reply).currency, QStringLiteral("EUR"));

    // A missing title or merchant gets a placeholder, while a missing price drops its fact
    // altogether, which leaves two facts of four.
    reply.purchaseSheet.productName.clear();
    reply.purchaseSheet.merchantName.clear();
    reply.purchaseSheet.merchantDomain.clear();
    reply.purchaseSheet.lastPrice.reset();
    reply.purchaseSheet.currentPrice.reset();
    look = productLook(reply);
    EXPECT_EQ(look.title, QStringLiteral("Needs product confirmation"));
    EXPECT_EQ(look.store, QString());
    EXPECT_EQ(look.facts, (QList<FactLook>{{"Qty", "1"}, {"Merchant", "Choose"}}));
}

TEST(SummarySections, BestFitFollowsPersonalizedAndShowsFourReasons)
{
    CommercePrepareResponse reply = prepareFixture(kPersonalizedFit);
    reply.buyerFitSummary->reasons = {"a", "b", "c", "d", "e", "f"};
    auto look = bestFitLook(reply);
    // ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(look);
    EXPECT_EQ(look->reasons, (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(look->pill, (SheetPillLook{"History-backed", SheetColor::green}));
    EXPECT_EQ(look->reasonSymbol, QStringLiteral("checkmark"));
    EXPECT_EQ(look->reasonSymbolColor, SheetColor::green);
    EXPECT_EQ(look->facts, (QList<FactLook>{{"Confidence", "High"}, {"Merchant", "Prima Coffee"}}));

    reply.buyerFitSummary->personalized = false;
    // Unlike the product facts, which say "Choose", this card leaves out a merchant without a
    // name.
    reply.buyerFitSummary->merchantName.clear();
    look = bestFitLook(reply);
    EXPECT_EQ(look->pill, (SheetPillLook{"Suggestion", SheetColor::secondary}));
    EXPECT_EQ(look->reasonSymbol, QStringLiteral("circle"));
    EXPECT_EQ(look->facts, (QList<FactLook>{{"Confidence", "High"}}));

    // With neither a label nor reasons there is nothing to show, so the card is absent just as it
    // is without a summary.
    reply.buyerFitSummary->label.clear();
    reply.buyerFitSummary->reasons.clear();
    EXPECT_FALSE(bestFitLook(reply));
    reply.buyerFitSummary.reset();
    EXPECT_FALSE(bestFitLook(reply));
}

TEST(SummarySections, Evidence)
{
    // Fixed so that a day worked out from a timestamp is the same on every machine.
    setAppTimeZone(QTimeZone::utc());
    struct Row {
        const char* name;
        std::function<void(CommercePrepareResponse&)> change;
        QList<EvidenceLook> cells;
    };
    const QList<Row> rows{
        {"no summary",
         [](CommercePrepareResponse& r) { r.buyerFitSummary.reset(); },
         {{"Memory", "No prior match", SheetColor::secondary},
          {"Confidence", "High", SheetColor::green},
          {"Merchant", "Prima Coffee", SheetColor::primary},
          {"Last ordered", "2024-11-14", SheetColor::primary},
          {"Delivery", "Arrives Thu, Mar 5", SheetColor::primary},
          {"Payment", "Not used", SheetColor::secondary}}},
        {"empty-label summary still counts",
         [](CommercePrepareResponse& r) {
             // The same two fields hide the best-fit card when cleared, yet here the summary still
             // counts as memory and as payment evidence.
             r.buyerFitSummary->label.clear();
             r.buyerFitSummary->reasons.clear();
             // The summary's confidence is the one shown when there is a summary: 0.6 lies between
             // 0.55 and 0.75, so Medium. Without one, the purchase sheet's is used, as the other
             // rows show.
             r.buyerFitSummary->confidence = 0.6;
         },
         {{"Memory", "History-backed", SheetColor::green},
          {"Confidence", "Medium", SheetColor::orange},
          {"Merchant", "Prima Coffee", SheetColor::primary},
          {"Last ordered", "2024-11-14", SheetColor::primary},
          {"Delivery", "Arrives Thu, Mar 5", SheetColor::primary},
          {"Payment", "Evidence only", SheetColor::secondary}}},
        {"missing texts",
         [](CommercePrepareResponse& r) {
             r.buyerFitSummary.reset();
             r.purchaseSheet.confidence = 0;
             r.purchaseSheet.merchantName.clear();
             // Both the timestamp and the date text have to go before the cell says "None found".
             r.purchaseSheet.lastOrderAtMs.reset();
             r.purchaseSheet.lastOrderDate.reset();
             r.purchaseSheet.deliveryEstimate.reset();
         },
         {{"Memory", "No prior match", SheetColor::secondary},
          {"Confidence", "Unknown", SheetColor::secondary},
          {"Merchant", "Choose", SheetColor::orange},
          {"Last ordered", "None found", SheetColor::secondary},
          {"Delivery", "Not visible", SheetColor::secondary},
          {"Payment", "Not used", SheetColor::secondary}}},
        {"empty texts",
         [](CommercePrepareResponse& r) {
             r.buyerFitSummary.reset();
             r.purchaseSheet.lastOrderAtMs.reset();
             // Present but empty is not the same as missing: the date is shown as an empty text,
             // and the delivery cell keeps the primary colour although it says "Not visible".
             r.purchaseSheet.lastOrderDate = QString();
             r.purchaseSheet.deliveryEstimate = QString();
         },
         {{"Memory", "No prior match", SheetColor::secondary},
          {"Confidence", "High", SheetColor::green},
          {"Merchant", "Prima Coffee", SheetColor::primary},
          {"Last ordered", "", SheetColor::primary},
          {"Delivery", "Not visible", SheetColor::primary},
          {"Payment", "Not used", SheetColor::secondary}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh reply, so one row's change can't leak into the next.
        CommercePrepareResponse reply = prepareFixture(kPersonalizedFit);
        row.change(reply);
        EXPECT_EQ(evidenceLook(reply).cells, row.cells);
    }
}

} // namespace
} // namespace orvane
