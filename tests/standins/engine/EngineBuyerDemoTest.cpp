/*
 * Follows the demo account's charger request through the buyer routes: making the intent,
 * preparing it, polling its picks, reading pick pages and price histories, and refining the choice
 * by chat. The engine keeps read counts in its store, and these decide whether a search or page is
 * still pending, so the number and order of calls matter in these tests. The fixture's helpers
 * decode each reply, record a failure if that goes wrong and hand back an empty value so the test
 * can go on. The last test shows that the counts start at zero in an upgraded database.
 */
#include "EngineTestKit.h"
#include "SeededEngine.h"

#include "commerce/BuyerPickDetail.h"
#include "commerce/BuyerPriceHistory.h"
#include "commerce/BuyerRefineResponse.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommerceIntentPicks.h"
#include "commerce/CommercePrepareResponse.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

using engine::test::kDemoEmail;

// Dev's ask for a laptop charger: the seed's richest request for the buyer window.
const QString kChargerAsk = QStringLiteral("ask-demo-002");
// The lead pick comes first, then the two that join once the search ends. Tests compare lists in
// this order.
const QString kVoltra = QStringLiteral("cand-charger-voltra-65");
const QString kBrightcell = QStringLiteral("cand-charger-brightcell-65");
const QString kKestrel = QStringLiteral("cand-charger-kestrel-61");

// Keeps the order of the picks, so comparing the result with a list checks the ranking as well as
// which picks are there.
QStringList idsOf(const QList<CommerceBuyerPick>& picks)
{
    QStringList ids;
    for (const CommerceBuyerPick& pick : picks)
        ids.append(pick.id());
    return ids;
}

// The routes as the app reads them, through its own decoders.
class EngineBuyerDemoTest : public engine::test::SeededEngine {
protected:
    // Makes the intent from the suggestion and returns its id, which the other intent routes take
    // in their path. The id is empty if the reply does not decode.
    QString intent()
    {
        const auto decoded = CommerceIntentResponse::decode(
            post(QStringLiteral("/api/v1/commerce/intents/from-suggestion/") + kChargerAsk).json());
        EXPECT_TRUE(decoded.has_value());
        return decoded ? decoded->intent.id : QString();
    }

    CommercePrepareResponse prepare(const QString& intentId)
    {
        auto decoded = CommercePrepareResponse::decode(
            post("/api/v1/commerce/intents/" + intentId + "/prepare").json());
        // The streamed text is evaluated only when the check fails, which matters because error()
        // may not be called on an expected that holds a value.
        EXPECT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
        return decoded.value_or(CommercePrepareResponse{});
    }

    // Each call counts as one read of the intent's picks and moves the pending search along, so an
    // additional call in a test changes what the next one sees.
    CommerceIntentPicks poll(const QString& intentId)
    {
        auto decoded = CommerceIntentPicks::decode(
            send("GET", "/api/v1/commerce/intents/" + intentId + "/picks").json());
        EXPECT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
        return decoded.value_or(CommerceIntentPicks{});
    }

    // Reading a page also has an effect: the first read after seeding is pending and the second is
    // whole.
    BuyerPickDetail detail(const QString& pickId)
    {
        const EngineReply reply = send("GET", "/api/v1/commerce/picks/" + pickId);
        EXPECT_EQ(reply.status, 200);
        auto decoded = BuyerPickDetail::decode(reply.json());
        EXPECT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
        return decoded.value_or(BuyerPickDetail{});
    }

    // A turn is either a typed message or the number of a chosen option, as the lambdas in the
    // chat test build them.
    BuyerRefineResponse refine(const QString& intentId, const QJsonObject& turn)
    {
        auto decoded = BuyerRefineResponse::decode(
            post("/api/v1/commerce/intents/" + intentId + "/refine", turn).json());
        EXPECT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
        return decoded.value_or(BuyerRefineResponse{});
    }

    // The key each candidate's price history is kept under, from the prepare reply.
    static QMap<QString, QString> priceKeys(const CommercePrepareResponse& prepared)
    {
        QMap<QString, QString> keys;
        for (const CommerceCandidateOption& c :
             prepared.purchaseSheet.productCandidates.value_or(QList<CommerceCandidateOption>{})) {
            // Candidates without a price key are left out, so a caller has to check that the map
            // holds a pick before asking for its history.
            if (c.metadata && c.metadata->priceKey)
                keys.insert(c.id, *c.metadata->priceKey);
        }
        return keys;
    }
};

TEST_F(EngineBuyerDemoTest, TheLeadComesFirstThenTwoPendingPollsThenThreeFullPicksOneOfThemNear)
{
    const QString id = intent();
    const CommercePrepareResponse first = prepare(id);
    EXPECT_EQ(first.picksPending, true);
    // Also guards the call to first() below, since a missing or empty list cannot equal the one
    // expected id.
    ASSERT_EQ(idsOf(first.picks.value_or(QList<CommerceBuyerPick>{})), QStringList{kVoltra});
    EXPECT_EQ(first.picks->first().prepared, true);

    // The first two polls after the prepare still show the lead alone, with a note on the search;
    // the third poll, below, ends it.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CommerceIntentPicks pending = poll(id);
        EXPECT_EQ(pending.pending, true);
        EXPECT_EQ(idsOf(pending.picks.value_or(QList<CommerceBuyerPick>{})), QStringList{kVoltra});
        ASSERT_TRUE(pending.note);
        EXPECT_EQ(pending.note->id, QStringLiteral("note-charger-stores"));
    }
    const CommerceIntentPicks found = poll(id);
    // Compares an optional with false, so the flag must be sent; a missing one would not pass.
    EXPECT_EQ(found.pending, false);
    EXPECT_FALSE(found.note);
    const QList<CommerceBuyerPick> picks = found.picks.value_or(QList<CommerceBuyerPick>{});
    ASSERT_EQ(idsOf(picks), (QStringList{kVoltra, kBrightcell, kKestrel}));

    // Every pick is complete enough for a full product page; only the Kestrel is a close match.
    const qint64 now = m_clock->now().toMSecsSinceEpoch();
    for (const CommerceBuyerPick& pick : picks) {
        SCOPED_TRACE(pick.id().toStdString());
        // A missing near flag counts as false, so the two full matches may leave it out. The next
        // check ties the gap text to the same pick: filled for the close match, empty or absent
        // for the others.
        EXPECT_EQ(pick.near.value_or(false), pick.id() == kKestrel);
        EXPECT_EQ(!pick.gap.value_or(QString()).isEmpty(), pick.id() == kKestrel);
        EXPECT_EQ(pick.detailUrl, QStringLiteral("/api/v1/commerce/picks/") + pick.id());
        ASSERT_TRUE(pick.product);
        const CommerceBuyerPickProduct& product = *pick.product;
        EXPECT_TRUE(product.title && product.brand && product.variant && product.rating && product.price
                    && product.offerWhy);
        EXPECT_EQ(product.currency, QStringLiteral("USD"));
        // The time is optional and dereferenced below, so it is asserted first.
        ASSERT_TRUE(product.checkedAt);
        EXPECT_LT(*product.checkedAt, now) << "an age, resolved at seeding";
        // The limit is one day in milliseconds: 24 x 60 x 60 x 1000 = 86,400,000. A price check
        // must lie less than a day before the clock's now, and not at or after it.
        EXPECT_GT(*product.checkedAt, now - 86'400'000);
        const QList<CommerceBuyingOption> offers = product.offers.value_or(QList<CommerceBuyingOption>{});
        EXPECT_GE(offers.size(), 2);
        for (const CommerceBuyingOption& offer : offers) {
            EXPECT_FALSE(offer.store.value_or(QString()).isEmpty());
            EXPECT_TRUE(offer.total && offer.price && offer.shipping);
            // An offer without a link gives an empty scheme and fails here too.
            EXPECT_EQ(QUrl(offer.openUrl.value_or(QString())).scheme(), QStringLiteral("https"));
        }
        EXPECT_FALSE(pick.reasons.value_or(QList<CommerceBuyerPickReason>{}).isEmpty());
        EXPECT_FALSE(pick.people.value_or(QList<CommerceBuyerPickPerson>{}).isEmpty());
        EXPECT_FALSE(pick.ownersOneLine.value_or(QString()).isEmpty());
        EXPECT_TRUE(pick.band);
    }

    // Once the account's polls are used up, a new prepare shows all three at once.
    const CommercePrepareResponse again = prepare(id);
    // Here the flag may be absent, unlike in the first prepare, where it had to be true.
    EXPECT_FALSE(again.picksPending.value_or(false));
    EXPECT_EQ(idsOf(again.picks.value_or(QList<CommerceBuyerPick>{})), (QStringList{kVoltra, kBrightcell, kKestrel}));
}

TEST_F(EngineBuyerDemoTest, EachPageIsPendingOnTheFirstReadThenWholeAndEachPickHasAPriceHistory)
{
    // The prepare reply is the source of the price keys, so it has to come before the history
    // requests in the loop.
    const QMap<QString, QString> keys = priceKeys(prepare(intent()));
    for (const QString& pick : {kVoltra, kBrightcell, kKestrel}) {
        SCOPED_TRACE(pick.toStdString());
        const BuyerPickDetail waiting = detail(pick);
        EXPECT_EQ(waiting.detailPending, true);
        EXPECT_FALSE(waiting.owners);
        // The figures are there from the first read; only the part about owners is waited for.
        EXPECT_TRUE(waiting.figures);

        const BuyerPickDetail whole = detail(pick);
        // Either flag may be missing once the page is whole, but neither may be true.
        EXPECT_FALSE(whole.detailPending.value_or(false) || whole.ownersPending.value_or(false));
        ASSERT_TRUE(whole.owners && whole.owners->themes);
        const QList<BuyerOwnerTheme>& themes = *whole.owners->themes;
        // Owners' themes must show both sides: at least one with a plus sign and, in the next
        // check, at least one with another sign.
        EXPECT_TRUE(
            std::ranges::any_of(themes, [](const BuyerOwnerTheme& t) { return t.sign == QStringLiteral("+"); }));
        EXPECT_TRUE(
            std::ranges::any_of(themes, [](const BuyerOwnerTheme& t) { return t.sign != QStringLiteral("+"); }));
        ASSERT_TRUE(whole.againstWhatYouHad);
        // The comparison needs a row for this product and, by the size check below, at least one
        // other to set it against.
        EXPECT_TRUE(std::ranges::any_of(whole.againstWhatYouHad->rows,
                                        [](const BuyerAgainstRow& r) { return r.status == QStringLiteral("this"); }));
        EXPECT_GE(whole.againstWhatYouHad->rows.size(), 2);
        ASSERT_TRUE(whole.beforeYouBuy);
        EXPECT_TRUE(whole.beforeYouBuy->returns && whole.beforeYouBuy->returnsDeadline && whole.beforeYouBuy->inTheBox);
        EXPECT_GE(whole.offers.value_or(QList<CommerceBuyingOption>{}).size(), 2);

        ASSERT_TRUE(keys.contains(pick));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("product_key"), keys.value(pick));
        // Qt leaves a plus sign as it is even when fully encoding a query, while form-style
        // decoding reads it as a space. Writing it as %2B keeps a key that contains one intact.
        const QString encoded = query.toString(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%2B"));
        const auto history = BuyerPriceHistory::decode(send("GET", "/api/v1/commerce/price-history?" + encoded).json());
        ASSERT_TRUE(history.has_value()) << history.error().description().toStdString();
        EXPECT_GE(history->points.value_or(QList<BuyerPricePoint>{}).size(), 6);
        EXPECT_TRUE(history->summary && history->band);
    }

    // Loading the seed again, as every start of the engine does, makes the pages pending again.
    seed();
    EXPECT_EQ(detail(kVoltra).detailPending, true);
}

TEST_F(EngineBuyerDemoTest, EveryChatActionTypeHasACannedReply)
{
    const QString id = intent();
    prepare(id);
    const auto message = [](const char* text) { return QJsonObject{{"message", QString::fromUtf8(text)}}; };
    const auto answer = [](int option) { return QJsonObject{{"answer", QJsonObject{{"option", option}}}}; };
    struct Case {
        QJsonObject turn;
        QString type;
        QStringList pickIds; // for a rerank
    };
    // The option numbers count from 0. The question offers two options, so answers 0 and 1 rerank
    // the picks, while answer 7 matches none and gets the type none. Excluding a brand drops its
    // pick: "Not Voltra" leaves two ids of the three.
    const QList<Case> cases = {
        {message("cheaper"), "rerank", {kBrightcell, kVoltra, kKestrel}},
        {message("Not Voltra"), "rerank", {kBrightcell, kKestrel}},
        {answer(0), "rerank", {kBrightcell, kVoltra, kKestrel}},
        {answer(1), "rerank", {kVoltra, kKestrel, kBrightcell}},
        {message("which is lightest"), "highlight", {}},
        {message("will it go on sale?"), "answer", {}},
        {message("how do returns work?"), "answer", {}},
        {message("help me choose"), "question", {}},
        {message("also get a laptop sleeve"), "new_ask", {}},
        {message("is it blue?"), "none", {}},
        {answer(7), "none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.turn).toJson(QJsonDocument::Compact).toStdString());
        const BuyerRefineResponse reply = refine(id, c.turn);
        EXPECT_EQ(reply.action.type, c.type);
        // The app needs something to show, so this fails only when the reply text is empty and the
        // action has no text of its own.
        EXPECT_FALSE(reply.reply.value_or(QString()).isEmpty() && !reply.action.text);
        if (c.type == QStringLiteral("rerank")) {
            // The ids and the full picks must agree in both content and order.
            EXPECT_EQ(reply.pickIds, c.pickIds);
            // The picks go along, so an app still polling can show them; no new prepare is asked for.
            EXPECT_EQ(idsOf(reply.picks.value_or(QList<CommerceBuyerPick>{})), c.pickIds);
            EXPECT_FALSE(reply.action.maxPrice || reply.action.includeBrand || reply.action.noBudget);
        }
    }
    // These repeat turns from the table to check what each action points at: a pick's row, a
    // section of the page, the options of a question or the text of a new search.
    EXPECT_EQ(refine(id, message("which is lightest")).action.row, kBrightcell);
    EXPECT_EQ(refine(id, message("will it go on sale?")).action.section, QStringLiteral("price"));
    EXPECT_EQ(refine(id, message("how do returns work?")).action.section, QStringLiteral("before_you_buy"));
    EXPECT_EQ(refine(id, message("help me choose")).action.options.value_or(QList<BuyerRefineOption>{}).size(), 2);
    EXPECT_EQ(refine(id, message("also get a laptop sleeve")).action.query, QStringLiteral("laptop sleeve 14 inch"));
}

// A database from before the read counts opens, gains them and keeps its accounts and sessions.
TEST_F(EngineBuyerDemoTest, AnOlderDatabaseGainsTheReadCountsOnOpen)
{
    const QString id = intent();
    // The id is taken before the service is closed, to prove after the upgrade that the account is
    // the same one and not a new one.
    const QString userId = m_service->store().userByEmail(kDemoEmail)->value().id;
    m_service.reset();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), QStringLiteral("read_counts")));

    open();
    auto user = m_service->store().userByEmail(kDemoEmail);
    // Two levels are checked: the store call succeeded, and it found a user.
    ASSERT_TRUE(user.has_value() && user->has_value());
    EXPECT_EQ((*user)->id, userId);
    // A count that was never stored must come back as 0 and not as an error.
    auto none = m_service->store().readCount(userId, QStringLiteral("intent_picks"), id);
    ASSERT_TRUE(none.has_value()) << none.error().message.toStdString();
    EXPECT_EQ(*none, 0);
    // The session still signs requests in, and the search is pending for the first two polls again.
    EXPECT_EQ(poll(id).pending, true);
    EXPECT_EQ(poll(id).pending, true);
    // The counts run 1, 2, 3: the first two polls are pending and the third is not.
    EXPECT_EQ(poll(id).pending, false);
    // A failed read becomes -1, which cannot be mistaken for the expected 3.
    EXPECT_EQ(m_service->store().readCount(userId, QStringLiteral("intent_picks"), id).value_or(-1), 3);
}

} // namespace
