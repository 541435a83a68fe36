/*
 * Tests the functions that turn basket data into groups, line statuses and the sentences the sheet
 * shows. Builders fill a few fields and leave the rest at their defaults, and the results are
 * compared with exact texts. Much depends on precedence, such as failure before loading or a
 * buyer-fit reason before the general one, so the cases pair inputs that compete.
 */
#include "sheets/BasketPresentation.h"

#include "purchases/PurchaseReasonCopy.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace BasketPresentation;

RackCard presentationRack(const QString& id, const QString& group)
{
    RackCard c;
    c.suggestionId = id;
    c.groupId = group;
    return c;
}

AskCard ask(bool fromMe, const QString& person)
{
    AskCard c;
    c.fromMe = fromMe;
    c.personName = person;
    return c;
}

QList<QStringList> ids(const QList<QList<RackCard>>& baskets)
{
    QList<QStringList> out;
    for (const auto& basket : baskets) {
        QStringList one;
        for (const RackCard& c : basket)
            one << c.suggestionId;
        out << one;
    }
    return out;
}

// A negative candidateCount leaves the candidate list unset, while 0 sets an empty list, so the
// cases can cover both forms of having no candidates.
CommercePrepareResponse reply(const QString& status, std::optional<bool> confirm, std::optional<QString> mode,
                              int candidateCount)
{
    CommercePrepareResponse r;
    r.status = status;
    r.purchaseSheet.needsConfirmation = confirm;
    r.purchaseSheet.mode = mode;
    if (candidateCount >= 0)
        r.purchaseSheet.productCandidates = QList<CommerceCandidateOption>(candidateCount);
    r.purchaseSheet.reason = QStringLiteral("You buy it monthly.");
    return r;
}

CommerceBasketLink link(QStringList runs, std::optional<QString> url, QStringList blockers = {},
                        const QString& name = QStringLiteral("M"), const QString& domain = QStringLiteral("m.test"))
{
    CommerceBasketLink l;
    l.runIds = std::move(runs);
    l.openUrl = std::move(url);
    l.blockers = std::move(blockers);
    l.merchantName = name;
    l.merchantDomain = domain;
    return l;
}

TEST(BasketPresentation, GroupingKeepsGroupsTogetherAndUngroupedCardsAlone)
{
    const QList<RackCard> cards{presentationRack("1", "A"), presentationRack("2", "B"), presentationRack("3", "A"),
                                presentationRack("4", ""),  presentationRack("5", "B"), presentationRack("6", "")};
    EXPECT_EQ(ids(rackBaskets(cards)), (QList<QStringList>{{"1", "3"}, {"2", "5"}, {"4"}, {"6"}}));
    // A server group that reads like a position never takes in the ungrouped card there.
    EXPECT_EQ(ids(rackBaskets({presentationRack("a", "x"), presentationRack("b", "y"), presentationRack("c", "z"),
                               presentationRack("d", ""), presentationRack("e", "#3")})),
              (QList<QStringList>{{"a"}, {"b"}, {"c"}, {"d"}, {"e"}}));
    EXPECT_TRUE(rackBaskets({}).isEmpty());
    AskCard one = ask(true, {});
    one.groupId = QStringLiteral("g");
    EXPECT_EQ(askBaskets({one, ask(true, {}), one}).size(), 2);
}

TEST(BasketPresentation, AskBasketTitleAndJoinedNames)
{
    // The first card decides in both orders: the same two cards name Sam when Sam's stands first,
    // and the user's message when it does not.
    EXPECT_EQ(askBasketTitle({ask(true, {}), ask(false, "Sam")}), QStringLiteral("2 things from your message"));
    EXPECT_EQ(askBasketTitle({ask(false, "Sam"), ask(true, {})}), QStringLiteral("2 things from Sam"));
    EXPECT_EQ(askBasketTitle({ask(false, "")}), QStringLiteral("1 things from your message"));

    EXPECT_EQ(joinedNames({" ", "tea "}), QStringLiteral("tea"));
    EXPECT_EQ(joinedNames({"tea", "\nmilk"}), QStringLiteral("tea and milk"));
    EXPECT_EQ(joinedNames({"tea", "milk", "eggs"}), QStringLiteral("tea, milk and eggs"));
    EXPECT_EQ(joinedNames({}), QString());
}

TEST(BasketPresentation, StatusAndItsSentence)
{
    // Read these as precedence. A failure wins even over a ready reply, then a line that is not
    // loaded or has no reply is loading. A ready status counts when neither a confirmation nor the
    // fallback_search mode stands against it, and "Ready" with a capital does not count. What is
    // left needs a choice if there is a candidate, and is unavailable if the list is empty or
    // unset.
    const struct {
        bool loaded, failed;
        std::optional<CommercePrepareResponse> prepared;
        LineStatus status;
    } cases[] = {
        {true, true, reply("ready", {}, {}, -1), LineStatus::unavailable},
        {false, false, reply("ready", {}, {}, -1), LineStatus::loading},
        {true, false, std::nullopt, LineStatus::loading},
        {true, false, reply("ready", false, QStringLiteral("cart"), -1), LineStatus::ready},
        {true, false, reply("Ready", {}, {}, 1), LineStatus::needsChoice},
        {true, false, reply("ready", true, {}, 2), LineStatus::needsChoice},
        {true, false, reply("ready", true, {}, 0), LineStatus::unavailable},
        {true, false, reply("ready", {}, QStringLiteral("fallback_search"), 1), LineStatus::needsChoice},
        {true, false, reply("ready", {}, QStringLiteral("fallback_search"), -1), LineStatus::unavailable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(status(c.loaded, c.failed, c.prepared), c.status) << int(c.status);

    CommercePrepareResponse r = reply("ready", {}, {}, -1);
    EXPECT_EQ(statusText(LineStatus::ready, std::nullopt), QString());
    EXPECT_EQ(statusText(LineStatus::ready, r), QStringLiteral("You buy it monthly."));
    // A summary without reasons must not blank the sentence, so the sheet's own reason still
    // stands. Once reasons are present, the first one replaces it.
    r.buyerFitSummary = CommerceBuyerFitSummary{};
    EXPECT_EQ(statusText(LineStatus::loading, r), QStringLiteral("You buy it monthly."));
    r.buyerFitSummary->reasons = QStringList{"Fits your usual size.", "Cheaper"};
    EXPECT_EQ(statusText(LineStatus::ready, r), QStringLiteral("Fits your usual size."));
    EXPECT_EQ(statusText(LineStatus::needsChoice, r), QStringLiteral("Pick the product."));
    r.purchaseSheet.clarificationQuestion = QStringLiteral("Which size?");
    EXPECT_EQ(statusText(LineStatus::needsChoice, r), QStringLiteral("Which size?"));
    EXPECT_EQ(statusText(LineStatus::unavailable, r),
              QStringLiteral("Nothing you bought before fits. Open it to search."));
}

TEST(BasketPresentation, PriceAndDetailLine)
{
    // The code is matched without regard to case: usd gets the dollar sign, while gbp is written
    // in capitals before the amount. An empty code gives the bare number, but a missing one is
    // taken as dollars.
    EXPECT_EQ(price(3, QStringLiteral("usd")), QStringLiteral("$3.00"));
    EXPECT_EQ(price(3, QStringLiteral("gbp")), QStringLiteral("GBP 3.00"));
    EXPECT_EQ(price(3, QString()), QStringLiteral("3.00"));
    EXPECT_EQ(price(12.5, std::nullopt), QStringLiteral("$12.50"));

    CommercePurchaseSheet s;
    EXPECT_EQ(lineDetail(s), QString());
    // A current price of 3 wins over a last price of 9, and the merchant's name over its domain.
    s.quantity = 2;
    s.lastPrice = 9;
    s.currentPrice = 3;
    s.merchantName = QStringLiteral("Shop");
    s.merchantDomain = QStringLiteral("shop.test");
    EXPECT_EQ(lineDetail(s), QStringLiteral("×2 · $3.00 · Shop"));
    // A quantity of 1 is not written. Without a current price the last one is used with its own
    // currency, and an empty name falls back to the domain.
    s.quantity = 1;
    s.currentPrice.reset();
    s.lastPriceCurrency = QStringLiteral("eur");
    s.merchantName.clear();
    EXPECT_EQ(lineDetail(s), QStringLiteral("EUR 9.00 · shop.test"));
}

TEST(BasketPresentation, Summary)
{
    using S = LineStatus;
    EXPECT_EQ(summary({}), QString());
    EXPECT_EQ(summary({S::ready, S::loading}), QStringLiteral("Finding each item…"));
    EXPECT_EQ(summary({S::needsChoice}), QStringLiteral("1 needs a choice"));
    // The counts come in a fixed order, ready, choice, not found, whatever the order of the lines.
    // A count of zero is left out, as in the case above.
    EXPECT_EQ(summary({S::unavailable, S::needsChoice, S::ready, S::needsChoice, S::ready}),
              QStringLiteral("2 ready · 2 need a choice · 1 not found"));
}

TEST(BasketPresentation, LinkTitle)
{
    // r2 has an empty name, so a link with that run alone falls back to a count, as does a run
    // absent from the table. Two runs are counted even though r1 has a name.
    const QHash<QString, QString> names{{"r1", "Mug"}, {"r2", ""}};
    EXPECT_EQ(linkTitle(link({"r1"}, {}), names), QStringLiteral("Mug at M"));
    EXPECT_EQ(linkTitle(link({"r1"}, {}, {}, "", ""), names), QStringLiteral("Mug"));
    EXPECT_EQ(linkTitle(link({"r2"}, {}), names), QStringLiteral("1 things at M"));
    EXPECT_EQ(linkTitle(link({"r1", "r2"}, {}, {}, "", "d.test"), names), QStringLiteral("2 things at d.test"));
    EXPECT_EQ(linkTitle(link({"r1"}, {}, {}, "", ""), {}), QStringLiteral("1 things at "));
}

TEST(BasketPresentation, CartMessage)
{
    const QString https = QStringLiteral("https://m.test/cart");
    const QString review = QStringLiteral(" Review each cart and place the order yourself.");
    const QString stock = PurchaseReasonCopy::copy(QStringList{"variant_unavailable"});
    const QString generic = PurchaseReasonCopy::copy(QStringList{});

    // The second argument is the number of carts opened, and it may be 0 although the link has an
    // address. Such a link, without blockers, adds no item that needs a look.
    EXPECT_EQ(cartMessage({link({"r1"}, https)}, 0), QStringLiteral("Couldn't open a cart."));
    EXPECT_EQ(cartMessage({link({"r1"}, https), link({"r2"}, https)}, 2), QStringLiteral("Opened 2 carts.") + review);
    EXPECT_EQ(cartMessage({link({"r1"}, https), link({"r2"}, {}, {"variant_unavailable"})}, 1),
              QStringLiteral("Opened 1 cart. 1 item needs a look: ") + stock + review);
    // Of two blocked links the sentence carries one reason, that of variant_unavailable, although
    // price_changed comes first. With nothing opened, the review sentence is left out.
    EXPECT_EQ(cartMessage({link({"r1"}, {}, {"price_changed"}), link({"r2"}, {}, {"variant_unavailable"})}, 0),
              QStringLiteral("Couldn't open a cart. 2 items need a look: ") + stock);
    // A link with neither an address nor blockers still counts as an item that needs a look, with
    // the general reason.
    EXPECT_EQ(cartMessage({link({"r1"}, {})}, 0),
              QStringLiteral("Couldn't open a cart. 1 item needs a look: ") + generic);
}

} // namespace
} // namespace orvane
