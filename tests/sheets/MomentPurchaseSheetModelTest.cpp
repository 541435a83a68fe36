/*
 * Runs the reorder window's model without its view and checks what it starts, shows, links to and
 * reports. Most tests make a model from a restock card, may give its checkout sheet a prepare
 * reply, and then compare the model's answers or the recorded requests. A ready reply only queues
 * the link run, so events must be settled before requests are counted. The hand-off and close
 * callbacks count on the fixture, so the counts carry on when a test swaps in another model. The
 * ReorderText tests need no model and call the text functions directly.
 */
#include "sheets/MomentPurchaseSheetModel.h"
#include "checkout/ShownPurchase.h"
#include "foundation/time/AppTimeZone.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/ReorderCopy.h"

#include "ReorderFixture.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunStepResponse.h"

#include <QSignalSpy>

namespace orvane::testing {
namespace {

const QString kMutePath = QStringLiteral("/api/v1/commerce/restock/mute");

class ReorderModel : public ReorderFixture {
protected:
    std::unique_ptr<MomentPurchaseSheetModel> reorder;
    // Neither counter is reset by `make`, so a test that uses several models either zeroes it or
    // expects the running total.
    int handOffs = 0;
    int closes = 0;

    void SetUp() override
    {
        ReorderFixture::SetUp();
        reorder = make(restockCard());
    }

    void TearDown() override
    {
        // Destroyed before the base fixture tears down, so the model doesn't outlive what it was
        // made with.
        reorder.reset();
        ReorderFixture::TearDown();
    }

    // The callbacks capture the fixture, not the model. In `reorder = make(...)` the new model is
    // built first and the old one destroyed after, so for a moment both exist.
    std::unique_ptr<MomentPurchaseSheetModel> make(const RestockCard& card)
    {
        auto made = makeReorder(card);
        made->setOnHandOff([this] { ++handOffs; });
        made->setOnClose([this] { ++closes; });
        return made;
    }

    // The checkout model turns ready with `reply`, and the queued kick runs.
    void prepareWith(const CommercePrepareResponse& reply)
    {
        reorder->sheet().applySelection(intentRecord(), reply, std::nullopt, false);
        // applySelection returns before the run has started; without settling, runStarts() would
        // still give the count from before the kick.
        FakePipeline::settle();
    }

    // Counts the starts made since the test began, answered ones too, so a test with several
    // models compares differences.
    qsizetype runStarts() const { return net->calls("POST", kRunsPath).size(); }

    // Keeps the list's order and any repeated id, so a comparison with it checks both.
    QStringList pendingIDs() const
    {
        QStringList ids;
        for (const RestockCard& card : client->pendingRestockCards())
            ids << card.suggestionId;
        return ids;
    }
};

// A reply that needs the user's word, by confirmation or by a question with text, hands off and
// starts no run, even when its status is ready. A blocked reply or a search fallback does neither.
// The unchanged reply in the last row shows that preparedReply() starts a run by itself.
TEST_F(ReorderModel, EachPrepareReplyEitherHandsOffStartsTheLinkRunOrWaits)
{
    struct Case {
        const char* name;
        std::function<void(CommercePrepareResponse&)> change;
        int handOffs;
        qsizetype runs;
    };
    const QList<Case> cases{
        {"needs confirmation, though ready", [](auto& r) { r.purchaseSheet.needsConfirmation = true; }, 1, 0},
        {"a question", [](auto& r) { r.purchaseSheet.clarificationQuestion = QStringLiteral("Which size?"); }, 1, 0},
        {"an empty question", [](auto& r) { r.purchaseSheet.clarificationQuestion = QString(); }, 0, 1},
        {"not ready", [](auto& r) { r.status = QStringLiteral("blocked"); }, 0, 0},
        {"search fallback", [](auto& r) { r.purchaseSheet.mode = QString(CommercePurchaseSheet::kModeFallbackSearch); },
         0, 0},
        {"ready", [](auto&) {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A model starts one run at most, so a model reused from the "empty question" row would
        // start none in the "ready" row.
        reorder = make(restockCard());
        handOffs = 0;
        // Starts from earlier rows stay in the network's record: by the "ready" row one has been
        // made, so the count goes from 1 to 2 and the difference is the expected 1.
        const qsizetype before = runStarts();
        CommercePrepareResponse reply = preparedReply();
        c.change(reply);
        prepareWith(reply);
        EXPECT_EQ(handOffs, c.handOffs);
        EXPECT_EQ(runStarts() - before, c.runs);
        EXPECT_EQ(reorder->didKickRun(), c.runs == 1);
        // Answers the run this row started, so that the next row begins with none pending.
        while (net->pending("POST", kRunsPath) > 0)
            answerRun();
    }
}

TEST_F(ReorderModel, ReadyStartsOneLinkRunAfterTheChangeAndNeverASecond)
{
    // Empty until the first stateChanged, so the comparison with 0 also fails if the signal never
    // comes. Each later signal overwrites it.
    std::optional<qsizetype> runsWhenReady;
    QObject::connect(&reorder->sheet(), &PurchaseBlockModel::stateChanged, reorder.get(),
                     [&] { runsWhenReady = runStarts(); });
    prepareWith(preparedReply());

    EXPECT_EQ(runsWhenReady, 0) << "started inside the change that made it ready";
    ASSERT_EQ(runStarts(), 1);
    const QJsonObject body = lastBody(kRunsPath);
    EXPECT_EQ(body.value("completion_intent").toString(), QStringLiteral("link"));
    // toBool() reads a missing key as false too, so this holds whether the flag is sent as false
    // or left out.
    EXPECT_FALSE(body.value("executor_available").toBool());
    EXPECT_FALSE(body.contains("expected_candidate_id"));

    answerRun();
    // Back to loading, so that the second reply makes the sheet ready once more; the count must
    // stay at 1 through that change.
    reorder->sheet().setState(PurchaseBlockModel::LoadState::loading());
    prepareWith(preparedReply());
    EXPECT_EQ(runStarts(), 1) << "a re-prepare starts nothing more";

    // A model gone before its queued kick leaves nothing behind.
    reorder = make(restockCard());
    // Calls applySelection directly because prepareWith would settle, and the kick would run
    // before the model is destroyed.
    reorder->sheet().applySelection(intentRecord(), preparedReply(), std::nullopt, false);
    reorder.reset();
    FakePipeline::settle();
    EXPECT_EQ(runStarts(), 1);
}

// A card with the "ucp_live" source gives its price as the current one and has no last price; the
// fixture's plain card gives its 4.5 as the last price and has no current one. A reply with prices
// then replaces both.
TEST_F(ReorderModel, PricesFollowTheCardsSourceUntilTheReplyBringsItsOwn)
{
    RestockCard live = restockCard();
    live.priceSource = QStringLiteral("ucp_live");
    live.price = 5;
    live.currency = QStringLiteral("EUR");
    reorder = make(live);
    EXPECT_EQ(reorder->currentPrice(), 5.0);
    EXPECT_EQ(reorder->lastPrice(), std::nullopt);
    EXPECT_EQ(reorder->currentPriceCurrency(), QStringLiteral("EUR"));

    reorder = make(restockCard());
    EXPECT_EQ(reorder->currentPrice(), std::nullopt);
    EXPECT_EQ(reorder->lastPrice(), 4.5);

    CommercePrepareResponse reply = preparedReply();
    reply.status = QStringLiteral("blocked"); // no run
    reply.purchaseSheet.currentPrice = 6;
    // Given in lower case and expected as "CAD": the reply's currency is put in upper case before
    // it is shown.
    reply.purchaseSheet.currentPriceCurrency = QStringLiteral("cad");
    reply.purchaseSheet.lastPrice = 4;
    reply.purchaseSheet.lastPriceCurrency = QStringLiteral("CAD");
    prepareWith(reply);
    EXPECT_EQ(reorder->currentPrice(), 6.0);
    EXPECT_EQ(reorder->currentPriceCurrency(), QStringLiteral("CAD"));
    EXPECT_EQ(reorder->lastPrice(), 4.0);
    EXPECT_EQ(reorder->lastPriceCurrency(), QStringLiteral("CAD"));
}

// Once the reply prices the purchase, its price is shown in the currency the purchase card shows and the terms are
// held to, whatever the card said: a price shown in one currency is never checked in another.
TEST_F(ReorderModel, TheReplysPriceIsShownInTheCurrencyTheTermsAreHeldTo)
{
    // The current price's currency is tried first, then the last price's, then the payment rail's,
    // and dollars come last. An empty or blank name counts as none: in the third row nullopt and a
    // single space are passed over, which leaves the rail's JPY.
    const struct {
        const char* why;
        std::optional<QString> current;
        std::optional<QString> last;
        std::optional<QString> rail;
        QString shown;
    } rows[] = {
        {"the price's own", QStringLiteral("gbp"), QStringLiteral("CAD"), QStringLiteral("JPY"), "GBP"},
        {"none named: the last price's", QString(), QStringLiteral("CAD"), std::nullopt, "CAD"},
        {"neither named: the payment rail's", std::nullopt, QStringLiteral(" "), QStringLiteral("JPY"), "JPY"},
        {"nothing named: dollars, not the card's euros", std::nullopt, std::nullopt, std::nullopt, "USD"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        RestockCard card = restockCard();
        // No row expects euros, so a currency taken from the card would fail the comparison.
        card.currency = QStringLiteral("EUR");
        reorder = make(card);
        CommercePrepareResponse reply = preparedReply();
        reply.status = QStringLiteral("blocked"); // no run
        reply.purchaseSheet.currentPrice = 6;
        reply.purchaseSheet.currentPriceCurrency = row.current;
        reply.purchaseSheet.lastPrice = 4;
        reply.purchaseSheet.lastPriceCurrency = row.last;
        // Clears whatever rail the prepared reply carries, so that the row alone decides whether
        // there is one.
        reply.paymentRailSummary.reset();
        if (row.rail) {
            CommercePaymentRailSummary rail;
            rail.currency = *row.rail;
            reply.paymentRailSummary = rail;
        }
        prepareWith(reply);
        EXPECT_EQ(reorder->currentPriceCurrency(), row.shown);
        EXPECT_EQ(ShownPurchase::onSheet(reply).currency, row.shown);
        const QString price = ReorderCopy::of(*reorder).priceText.value_or(QString());
        // A missing price text becomes an empty string, which starts with none of these prefixes,
        // so it fails as well.
        EXPECT_TRUE(price.startsWith(row.shown == "USD" ? "$" : row.shown)) << price.toStdString();
    }
}

// The reply's milliseconds win over its day; the two name different years in the first row to show
// it. With neither, the date is now less the interval plus the days overdue: 14 + (-3) = 11 days
// ago. There is no date without an interval, when the sum is negative (14 - 20 = -6, a date still
// to come), or when the number of days is too large.
TEST_F(ReorderModel, LastOrderDateComesFromTheReplyElseFromTheCardsCycle)
{
    const QDateTime now = clock->now();
    struct Case {
        const char* name;
        double interval;
        double overdue;
        std::optional<qint64> ms;
        std::optional<QString> day;
        std::optional<QDateTime> expected;
    };
    const QList<Case> cases{
        {"milliseconds", 14, -3, 1767225600000, QStringLiteral("2025-01-01"),
         QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)},
        {"day", 14, -3, std::nullopt, QStringLiteral("2026-02-11"), noonOfDay(QStringLiteral("2026-02-11"))},
        {"estimate", 14, -3, std::nullopt, std::nullopt, now.addDays(-11)},
        {"no interval", 0, 5, std::nullopt, std::nullopt, std::nullopt},
        {"negative sum", 14, -20, std::nullopt, std::nullopt, std::nullopt},
        {"huge", 1e300, 0, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestockCard card = restockCard();
        card.expectedIntervalDays = c.interval;
        card.daysOverdue = c.overdue;
        reorder = make(card);
        // The remaining rows get no reply, so their date comes from the card alone.
        if (c.ms || c.day) {
            CommercePrepareResponse reply = preparedReply();
            reply.status = QStringLiteral("blocked");
            reply.purchaseSheet.lastOrderAtMs = c.ms;
            reply.purchaseSheet.lastOrderDate = c.day;
            prepareWith(reply);
        }
        EXPECT_EQ(reorder->lastOrderDate(now), c.expected);
    }
}

TEST_F(ReorderModel, StoreURLTakesTheStepLinkThenTheCardsThenTheSearchOnTheMerchantsDomainOnly)
{
    struct Case {
        const char* name;
        QString domain;
        QString cardURL;
        std::optional<QString> stepURL;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {"step link first", "shop.test", "https://shop.test/card", "https://shop.test/checkout",
         "https://shop.test/checkout"},
        {"www", "shop.test", "https://www.shop.test/card", std::nullopt, "https://www.shop.test/card"},
        {"subdomain", "www.shop.test", "https://eu.shop.test/card", std::nullopt, "https://eu.shop.test/card"},
        {"other domain skipped", "shop.test", "https://evil.test/card", std::nullopt, "https://shop.test"},
        {"http never", "shop.test", "http://shop.test/card", std::nullopt, "https://shop.test"},
        {"no domain: first allowed", "", "https://any.test/card", std::nullopt, "https://any.test/card"},
        {"no domain, nothing allowed", "", "http://any.test/card", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestockCard card = restockCard();
        card.merchantDomain = c.domain;
        card.url = c.cardURL;
        reorder = make(card);
        if (c.stepURL) {
            CommerceRunStepResponse step = runStep(QStringLiteral("r1"));
            step.openUrl = c.stepURL;
            reorder->sheet().setLastRunStep(step);
        }
        const std::optional<QUrl> url = reorder->storeURL();
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.expected);
    }
    // Once prepared, the reply's domain and search page count.
    RestockCard card = restockCard();
    // This host isn't the reply's other.test, so the card's link is passed over and the search
    // page is taken.
    card.url = QStringLiteral("https://elsewhere.test/x");
    reorder = make(card);
    CommercePrepareResponse reply = preparedReply(kShopify, QStringLiteral("other.test"));
    reply.status = QStringLiteral("blocked");
    reply.purchaseSheet.openSearchUrl = QStringLiteral("https://other.test/search?q=oat");
    prepareWith(reply);
    EXPECT_EQ(reorder->storeURL(), QUrl(QStringLiteral("https://other.test/search?q=oat")));
}

// Below 10 days the text counts rounded days, and from 10 on rounded weeks. The limit is applied
// before rounding: 9.6 gives "10 days", while 10 gives 10 / 7 = 1.43, so "week". A count of one is
// written without its number.
TEST(ReorderText, IntervalsPricesTagsAndStoreLabels)
{
    const QList<std::pair<double, std::optional<QString>>> intervals{
        {0, std::nullopt},        {-1, std::nullopt}, {1.4, "day"},    {3, "3 days"},
        {9.6, "10 days"},         {10, "week"},       {21, "3 weeks"}, {std::nan(""), std::nullopt},
        {INFINITY, std::nullopt},
    };
    for (const auto& [days, text] : intervals)
        EXPECT_EQ(reorderIntervalText(days), text) << days;
    // 1e300 / 7 is about 1.43e299, far beyond any integer type, and must still be written out in
    // digits. Only the leading digits are compared.
    const std::optional<QString> huge = reorderIntervalText(1e300);
    ASSERT_TRUE(huge);
    EXPECT_TRUE(huge->endsWith(QStringLiteral(" weeks")));
    EXPECT_TRUE(huge->startsWith(QStringLiteral("14285714285714")));

    EXPECT_EQ(reorderPriceText(QString(), 9.5), QStringLiteral("$9.50"));
    EXPECT_EQ(reorderPriceText(QStringLiteral("USD"), 9.5), QStringLiteral("$9.50"));
    // Only the exact "USD" or an empty currency becomes "$"; other codes are printed as given,
    // with no change of case.
    EXPECT_EQ(reorderPriceText(QStringLiteral("usd"), 9.5), QStringLiteral("usd 9.50"));
    EXPECT_EQ(reorderPriceText(QStringLiteral("EUR"), 9.5), QStringLiteral("EUR 9.50"));

    // The tags are removed in a fixed order, [RESTOCK] before [RACK], so a [RESTOCK] that follows
    // [RACK] stays in the text. Surrounding white space goes too.
    EXPECT_EQ(stripCardTag(QStringLiteral("  [RESTOCK] [RACK] x ")), QStringLiteral("x"));
    EXPECT_EQ(stripCardTag(QStringLiteral("[RACK] [RESTOCK] x")), QStringLiteral("[RESTOCK] x"));
    EXPECT_EQ(stripCardTag(QStringLiteral("\n[RESTOCK]\tOat milk\n")), QStringLiteral("Oat milk"));

    EXPECT_EQ(storeLabel(QStringLiteral("www.Shop.example.com")), QStringLiteral("shop"));
    EXPECT_EQ(storeLabel(QStringLiteral(".shop.test")), QStringLiteral("shop"));
    EXPECT_EQ(storeLabel(QStringLiteral("...")), QStringLiteral("..."));
}

TEST(ReorderText, ReorderLineJoinsTheCycleAndTheLastOrderElseFallsBackToTheText)
{
    // The zone is set for the whole app, so the last line clears it again. The checks between are
    // all EXPECTs, which don't end the test, so that line is reached even when one fails.
    setAppTimeZone(QTimeZone("America/New_York"));
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    RestockCard card = restockCard();
    // 03:00 UTC on March 5 is still March 4 in New York.
    const QDateTime last(QDate(2026, 3, 5), QTime(3, 0), Qt::UTC);
    EXPECT_EQ(reorderLine(card, last, us), QStringLiteral("You reorder about every 2 weeks · last order Mar 4"));
    card.expectedIntervalDays = 0;
    EXPECT_EQ(reorderLine(card, last, us), QStringLiteral("last order Mar 4"));
    EXPECT_EQ(reorderLine(card, std::nullopt, us), QStringLiteral("Oat milk"));
    // Nothing is left once the tag and the spaces are stripped, so there is no line at all rather
    // than an empty one.
    card.text = QStringLiteral(" [RESTOCK] ");
    EXPECT_EQ(reorderLine(card, std::nullopt, us), std::nullopt);
    setAppTimeZone(std::nullopt);
}

TEST_F(ReorderModel, SnoozeHidesTheCardForAWeekDropsItsCardsAndCloses)
{
    // Has the same id as the first card but another text: both must go, since cards are dropped by
    // their suggestion id.
    RestockCard again = restockCard();
    again.text = QStringLiteral("A second offer");
    client->setPendingRestockCards({restockCard(), restockCard("s2"), again, restockCard("s3")});
    reorder->snoozeForAWeek();

    ASSERT_EQ(snoozes.size(), 1);
    EXPECT_EQ(snoozes[0].id, QStringLiteral("s1"));
    EXPECT_EQ(snoozes[0].now, clock->now());
    // 604800 seconds is 7 × 24 × 3600, a fixed length of time rather than the same hour a week
    // later.
    EXPECT_EQ(snoozes[0].until, clock->now().addSecs(604800));
    EXPECT_EQ(pendingIDs(), (QStringList{"s2", "s3"}));
    EXPECT_EQ(closes, 1);
}

TEST_F(ReorderModel, NeverSuggestMutesTheProductOnceAndClosesEvenWithoutAKey)
{
    client->setPendingRestockCards({restockCard()});
    reorder->neverSuggest();
    const auto mutes = net->calls("POST", kMutePath);
    ASSERT_EQ(mutes.size(), 1);
    EXPECT_EQ(mutes[0].body->value("product_key").toString(), QStringLiteral("oat-milk"));
    EXPECT_EQ(mutes[0].body->value("product_name").toString(), QStringLiteral("Oat milk"));
    EXPECT_EQ(closes, 1);

    // Without a product key there is nothing to mute, so no request of any kind may go out, yet
    // the window still closes. The total of 2 includes the first model's close.
    RestockCard keyless = restockCard("s2");
    keyless.productKey.clear();
    reorder = make(keyless);
    const qsizetype callsBefore = net->calls().size();
    reorder->neverSuggest();
    EXPECT_EQ(net->calls().size(), callsBefore);
    EXPECT_EQ(closes, 2);
}

// The two flags act on separate properties: an action taken turns closed_without_action to false,
// and a hand-off changes the kind from "close" to "handoff".
TEST_F(ReorderModel, CloseEventPropertiesFollowTookActionAndTheHandOff)
{
    EXPECT_EQ(reorder->closeEventProperties(),
              (AnalyticsProperties{
                  {"card_id", "s1"}, {"source", "restock"}, {"closed_without_action", true}, {"kind", "close"}}));
    reorder->sheet().setTookAction(true);
    reorder->setHandedOff(true);
    EXPECT_EQ(reorder->closeEventProperties(),
              (AnalyticsProperties{
                  {"card_id", "s1"}, {"source", "restock"}, {"closed_without_action", false}, {"kind", "handoff"}}));
}

// Two changes on the checkout sheet must give exactly two signals from the reorder model, so none
// is lost and none is doubled.
TEST_F(ReorderModel, EveryCheckoutChangeIsReportedAsTheModelsOwn)
{
    QSignalSpy changes(reorder.get(), &MomentPurchaseSheetModel::changed);
    reorder->sheet().setRunMessage(QStringLiteral("x"));
    reorder->sheet().setIsConfirmingOrder(true);
    EXPECT_EQ(changes.size(), 2);
}

} // namespace
} // namespace orvane::testing
