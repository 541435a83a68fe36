/*
 * Checks the functions that read one PurchaseBlockFacts value and decide which section the
 * purchase block shows, why its button is held, which caption stands under it and which limit and
 * texts it draws. The facts start as ready(), a prepared purchase that leads to the main panel,
 * and a case changes just what it needs. Where several conditions can hold together, cases set
 * more than one to fix which wins. Two further tests cover the finished-order card, built from a
 * confirm reply, and small helpers that need no facts.
 */
#include "checkout/PurchaseBlockDecisions.h"

#include "checkout/ExecutorCap.h"
#include "purchases/PurchaseReasonCopy.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using Section = PurchaseBlockSection;

// A prepared purchase of intent "i1" at shop.example by a ready cart: the main panel.
PurchaseBlockFacts ready()
{
    PurchaseBlockFacts facts;
    // Both mechanism fields begin equal. Tests that change only one of them show which of the two
    // a function reads.
    facts.mechanism = QStringLiteral("checkout_link");
    facts.effectiveMechanism = QStringLiteral("checkout_link");
    facts.storeDomain = QStringLiteral("shop.example");
    facts.intentID = QStringLiteral("i1");
    facts.hasPrepared = true;
    // 4000 cents for one, which the estimate expects as 40.
    facts.drawn.unitPriceCents = 4000;
    facts.drawn.currency = QStringLiteral("USD");
    return facts;
}

// Builds a confirm reply without an order. The safety text matters as well as the settled flag:
// "executor_queued" leads to the progress strip, while "ok" with an unsettled order does not.
CommerceRunConfirmResponse confirm(const QString& state, const QString& safety, bool settled)
{
    CommerceRunConfirmResponse reply;
    reply.runId = QStringLiteral("r1");
    reply.state = state;
    reply.safetyStatus = safety;
    reply.settled = settled;
    return reply;
}

struct DecisionCase {
    const char* name;
    std::function<void(PurchaseBlockFacts&)> edit;
    Section expected;
};

// The order of precedence runs from set-up through progress, ordered, opened in the browser and
// getting ready to executor start and Link approval, with the main panel when nothing else
// applies. Moving one check in chooseSection() past another can hide a section the user needs.
TEST(PurchaseBlockDecisionsTest, ChoosesTheFirstSectionThatApplies)
{
    const std::optional<CommerceRunConfirmResponse> settled = confirm("succeeded", "ok", true);
    // Sets what is enough for the Link approval section on its own. Cases that add one more fact
    // and expect another section therefore show that the added fact made the difference.
    const auto linkStep = [](PurchaseBlockFacts& f) {
        f.hasRunStep = true;
        f.mechanism = f.effectiveMechanism = QStringLiteral("local_executor");
    };
    const QList<DecisionCase> cases{
        {"set-up over polling and a settled order",
         [&](PurchaseBlockFacts& f) {
             f.hasPurchaseSetup = true;
             f.pollingRunID = QStringLiteral("r1");
             f.lastConfirmResponse = settled;
         },
         Section::purchaseSetup},
        {"polled run over a settled order",
         [&](PurchaseBlockFacts& f) {
             f.pollingRunID = QStringLiteral("r1");
             f.lastConfirmResponse = settled;
         },
         Section::progressStrip},
        {"executor queued",
         [](PurchaseBlockFacts& f) { f.lastConfirmResponse = confirm("running", "executor_queued", false); },
         Section::progressStrip},
        {"settled", [&](PurchaseBlockFacts& f) { f.lastConfirmResponse = settled; }, Section::orderedCard},
        {"unsettled falls through",
         [](PurchaseBlockFacts& f) { f.lastConfirmResponse = confirm("running", "ok", false); }, Section::mainPanel},
        {"link opened over getting ready",
         [](PurchaseBlockFacts& f) {
             f.linkOpened = QStringLiteral("shop.example page opened in your browser.");
             f.isRefreshingSelection = true;
         },
         Section::openedInBrowser},
        {"refreshing", [](PurchaseBlockFacts& f) { f.isRefreshingSelection = true; }, Section::gettingReady},
        {"no intent, nothing prepared",
         [](PurchaseBlockFacts& f) {
             f.intentID.reset();
             // Both have to be missing for this section. The next case drops only the prepared
             // state, keeps intent "i1" and gets the main panel.
             f.hasPrepared = false;
         },
         Section::gettingReady},
        {"an intent alone", [](PurchaseBlockFacts& f) { f.hasPrepared = false; }, Section::mainPanel},
        {"awaits the executor start",
         [&](PurchaseBlockFacts& f) {
             // Without this flag the same facts give Link approval, so the executor start is
             // checked first.
             f.awaitsExecutorStart = true;
             linkStep(f);
         },
         Section::executorStart},
        {"run step on an executor route without codes", linkStep, Section::linkApproval},
        {"protocol checkout step",
         [](PurchaseBlockFacts& f) {
             f.hasRunStep = true;
             // The plain mechanism is still "checkout_link" here, so the effective one decides on
             // the approval section.
             f.effectiveMechanism = QStringLiteral("protocol_checkout");
         },
         Section::linkApproval},
        {"empty codes are not none",
         [&](PurchaseBlockFacts& f) {
             linkStep(f);
             // An empty list is still a value, unlike an unset optional, and closes the way to
             // Link approval. Testing only for emptiness would break this difference.
             f.checkoutUnavailableCodes = QStringList();
         },
         Section::mainPanel},
        {"cloud executor step",
         [](PurchaseBlockFacts& f) {
             f.hasRunStep = true;
             // A run step is not enough for Link approval: the cloud executor, the product link
             // and the checkout link keep the main panel.
             f.effectiveMechanism = QStringLiteral("cloud_executor");
         },
         Section::mainPanel},
        {"product link step",
         [](PurchaseBlockFacts& f) {
             f.hasRunStep = true;
             f.effectiveMechanism = QStringLiteral("product_link");
         },
         Section::mainPanel},
        {"checkout link step", [](PurchaseBlockFacts& f) { f.hasRunStep = true; }, Section::mainPanel},
    };
    for (const DecisionCase& c : cases) {
        PurchaseBlockFacts facts = ready();
        c.edit(facts);
        EXPECT_EQ(chooseSection(facts), c.expected) << c.name;
    }
}

// Hold and caption are decided separately and rank the same facts differently. Holds go by
// preparing, an order that may exist, still preparing, then gone. The caption puts a gone item
// ahead of the preparing text, so a button held for one reason may stand above a caption about
// another.
TEST(PurchaseBlockDecisionsTest, RouteButtonHoldsInOrderAndCaptionTakesTheFirstMatch)
{
    struct Row {
        const char* name;
        std::function<void(PurchaseBlockFacts&)> edit;
        RouteButtonHold hold;
        RouteCaption caption;
    };
    const RouteCaption explanation{QStringLiteral("Opens shop.example’s checkout with this item in the cart. You pay "
                                                  "there."),
                                   CaptionTone::body};
    const RouteCaption preparing{QStringLiteral("Still preparing this purchase…"), CaptionTone::muted};
    const RouteCaption gone{QStringLiteral("That colour is gone."), CaptionTone::accent};
    const QList<Row> rows{
        {"nothing holds", [](PurchaseBlockFacts&) {}, RouteButtonHold::none, explanation},
        {"preparing before everything",
         [](PurchaseBlockFacts& f) {
             // Sets the facts of four different holds at once. Preparing must win the hold, while
             // the caption still tells that the item is gone.
             f.isPreparingCheckout = true;
             f.confirmLeftOrderUnknown = true;
             f.preparesInFlight = 1;
             f.goneMessage = QStringLiteral("That colour is gone.");
         },
         RouteButtonHold::preparing, gone},
        {"an order may exist before still preparing",
         [](PurchaseBlockFacts& f) {
             f.confirmLeftOrderUnknown = true;
             // The field is a count, and 2 leads to the same caption as 1 does elsewhere. Only
             // whether it is above zero shows in these cases.
             f.preparesInFlight = 2;
         },
         RouteButtonHold::orderMayExist, preparing},
        {"still preparing before gone",
         [](PurchaseBlockFacts& f) {
             f.preparesInFlight = 1;
             f.goneMessage = QStringLiteral("That colour is gone.");
         },
         RouteButtonHold::stillPreparing, gone},
        {"gone", [](PurchaseBlockFacts& f) { f.goneMessage = QStringLiteral("That colour is gone."); },
         RouteButtonHold::gone, gone},
        {"latest price before still preparing",
         [](PurchaseBlockFacts& f) {
             // Both this and the prepare in flight have a muted caption of their own; the one
             // about the price is expected to come first.
             f.awaitingLatestPrice = true;
             f.preparesInFlight = 1;
         },
         RouteButtonHold::stillPreparing,
         {QStringLiteral("Getting the latest price…"), CaptionTone::muted}},
        {"product link ignores gone and prepares",
         [](PurchaseBlockFacts& f) {
             // Only the plain mechanism is changed, so that is the field both functions go by. A
             // product page needs no prepared cart, and neither the prepare in flight nor the gone
             // item holds the button.
             f.mechanism = QStringLiteral("product_link");
             f.goneMessage = QStringLiteral("That colour is gone.");
             f.preparesInFlight = 1;
             f.merchantName = QStringLiteral("Shop");
         },
         RouteButtonHold::none,
         {QStringLiteral("Opens the product page."), CaptionTone::body}},
        {"prepares without an intent",
         [](PurchaseBlockFacts& f) {
             // A prepare in flight counts only together with an intent. Without one the button
             // stays free and the caption is the usual explanation.
             f.intentID.reset();
             f.preparesInFlight = 1;
         },
         RouteButtonHold::none, explanation},
        {"merchant name is the store of sentences",
         [](PurchaseBlockFacts& f) { f.merchantName = QStringLiteral("Shop & Co"); },
         RouteButtonHold::none,
         {QStringLiteral("Opens Shop & Co’s checkout with this item in the cart. You pay there."), CaptionTone::body}},
    };
    for (const Row& row : rows) {
        PurchaseBlockFacts facts = ready();
        row.edit(facts);
        EXPECT_EQ(routeButtonHold(facts), row.hold) << row.name;
        EXPECT_EQ(routeCaption(facts), row.caption) << row.name;
    }
}

// Codes come first: if they are unset there is no message, even when the run has one. With codes,
// either a step or a run message is needed. The run's own message then wins over the copy made
// from the codes.
TEST(PurchaseBlockDecisionsTest, HoldMessageNeedsCodesAndAStepOrAMessage)
{
    struct Row {
        std::optional<QStringList> codes;
        bool step;
        std::optional<QString> message;
        std::optional<QString> expected;
    };
    const QStringList codes{QStringLiteral("executor_unavailable")};
    const QString copy = PurchaseReasonCopy::copy(codes);
    const QString sorry = QStringLiteral("The store turned the order down.");
    // The last row has an empty list of codes, which still counts as having codes, so the copy for
    // an empty list is expected and not nothing.
    const QList<Row> rows{
        {std::nullopt, true, sorry, std::nullopt},
        {codes, false, std::nullopt, std::nullopt},
        {codes, true, std::nullopt, copy},
        {codes, true, sorry, sorry},
        {codes, false, sorry, sorry},
        {QStringList(), true, std::nullopt, PurchaseReasonCopy::copy(QStringList())},
    };
    for (const Row& row : rows) {
        PurchaseBlockFacts facts = ready();
        facts.checkoutUnavailableCodes = row.codes;
        facts.hasRunStep = row.step;
        facts.runMessage = row.message;
        // The step flag and message are printed on failure, with "-" for no message, since these
        // rows have no names.
        EXPECT_EQ(holdMessage(facts), row.expected) << row.step << row.message.value_or("-").toStdString();
    }
}

// The limit is estimated from what the panel draws: its price of one times its quantity, whatever the server's sheet
// or intent say.
TEST(PurchaseBlockDecisionsTest, EstimateTakesWhatThePanelDraws)
{
    struct Row {
        const char* name;
        std::function<void(PurchaseBlockFacts&)> edit;
        std::optional<double> expected;
    };
    // The estimate is cents times quantity in whole units: 4000 × 3 is 12000 cents, or 120. A
    // price of 0 gives no estimate, just as a missing price does, so callers never get a limit
    // built on zero.
    const QList<Row> rows{
        {"one at 40", [](PurchaseBlockFacts&) {}, 40},
        {"three drawn", [](PurchaseBlockFacts& f) { f.drawn.quantity = 3; }, 120},
        {"price 0", [](PurchaseBlockFacts& f) { f.drawn.unitPriceCents = 0; }, std::nullopt},
        {"no price", [](PurchaseBlockFacts& f) { f.drawn.unitPriceCents.reset(); }, std::nullopt},
        {"add to cart on this Mac",
         [](PurchaseBlockFacts& f) {
             // The estimate disappears only for the pair of this mechanism and the add-to-cart
             // outcome. The next case keeps the outcome, changes the mechanism to the cloud and
             // gets 40 again.
             f.effectiveMechanism = QStringLiteral("local_executor");
             f.effectiveOutcome = QStringLiteral("add_to_cart");
         },
         std::nullopt},
        {"add to cart in the cloud",
         [](PurchaseBlockFacts& f) {
             f.effectiveMechanism = QStringLiteral("cloud_executor");
             f.effectiveOutcome = QStringLiteral("add_to_cart");
         },
         40},
    };
    for (const Row& row : rows) {
        PurchaseBlockFacts facts = ready();
        row.edit(facts);
        EXPECT_EQ(estimatedPrice(facts), row.expected) << row.name;
    }
}

// A preset is a wish, not a promise: whatever its value, the amount used must stay within the
// range worked out from the estimated price.
TEST(PurchaseBlockDecisionsTest, SpendingLimitStaysInsideTheRangeWhateverThePreset)
{
    PurchaseBlockFacts facts = ready();
    facts.mechanism = QStringLiteral("local_executor");
    // 10000 cents make an estimate of 100, the same 100 passed to executorCapRange() and
    // defaultExecutorCap() below. Changing one means changing the others.
    facts.drawn.unitPriceCents = 10000;
    const ExecutorCapRange range = *executorCapRange(100);
    // Covers no preset, a negative one, zero, an ordinary 150 and a million, so both ends of the
    // range are put to the test.
    for (const std::optional<qint64> preset :
         {std::optional<qint64>(), std::optional<qint64>(-5), std::optional<qint64>(0), std::optional<qint64>(150),
          std::optional<qint64>(1'000'000)}) {
        facts.executorCapPreset = preset;
        const std::optional<qint64> amount = spendingLimitAmount(facts);
        // The amount is read through the optional in the next lines, so the test has to stop here
        // when there is none.
        ASSERT_TRUE(amount);
        EXPECT_GE(*amount, range.lower);
        EXPECT_LE(*amount, range.upper);
    }
    facts.executorCapPreset.reset();
    // Without a preset the amount is the default for the price, not one of the ends of the range
    // by chance.
    EXPECT_EQ(spendingLimitAmount(facts), defaultExecutorCap(100));
    facts.executorCapPreset = 150;
    facts.drawn.currency = QStringLiteral("EUR");
    // The preset of 150 is used unchanged, and its currency is that of the drawn purchase.
    EXPECT_EQ(spendingLimitText(facts), QStringLiteral("EUR 150 incl. tax and shipping"));
    EXPECT_TRUE(showsSpendingLimit(facts));
    // The effective mechanism has been "checkout_link" throughout, so the row's showing follows
    // the plain mechanism alone.
    facts.mechanism = QStringLiteral("cloud_executor");
    EXPECT_FALSE(showsSpendingLimit(facts));

    // Either activity on its own locks the choices.
    for (const auto& [preparing, confirming, disabled] :
         QList<std::tuple<bool, bool, bool>>{{false, false, false}, {true, false, true}, {false, true, true}}) {
        facts.isPreparingCheckout = preparing;
        facts.isConfirmingOrder = confirming;
        EXPECT_EQ(choicesDisabled(facts), disabled);
    }
}

TEST(PurchaseBlockDecisionsTest, PayWithOnlyForExactlyTwoChoicesWithTheCurrentOneSelected)
{
    PurchaseBlockFacts facts = ready();
    facts.mechanism = QStringLiteral("cloud_executor");
    // The order given here is the order shown. The selected entry is the one equal to the current
    // mechanism, and the last option is worded as paying yourself whether it is the checkout link
    // or the product link.
    facts.payChoice = {QStringLiteral("cloud_executor"), QStringLiteral("checkout_link")};
    EXPECT_EQ(payWithChoices(facts),
              (QList<PayWithChoice>{{QStringLiteral("cloud_executor"), QStringLiteral("Cloud browser"), true},
                                    {QStringLiteral("checkout_link"), QStringLiteral("I’ll pay myself"), false}}));
    facts.payChoice = {QStringLiteral("local_executor"), QStringLiteral("product_link")};
    facts.mechanism = QStringLiteral("product_link");
    EXPECT_EQ(payWithChoices(facts),
              (QList<PayWithChoice>{{QStringLiteral("local_executor"), QStringLiteral("Link"), false},
                                    {QStringLiteral("product_link"), QStringLiteral("I’ll pay myself"), true}}));
    // Lists of none, one and three: with any of these counts the result is empty instead of a
    // shortened or single-entry choice.
    for (const QStringList& other : {QStringList(), QStringList{QStringLiteral("local_executor")},
                                     QStringList{QStringLiteral("local_executor"), QStringLiteral("cloud_executor"),
                                                 QStringLiteral("product_link")}}) {
        facts.payChoice = other;
        EXPECT_TRUE(payWithChoices(facts).isEmpty()) << other.size();
    }
}

TEST(PurchaseBlockDecisionsTest, SmallTexts)
{
    EXPECT_EQ(otherWaysToggleLabel(false), QStringLiteral("Other ways to buy ▾"));
    EXPECT_EQ(otherWaysToggleLabel(true), QStringLiteral("Other ways to buy ▴"));
    EXPECT_EQ(payYourselfMechanism({QStringLiteral("local_executor"), QStringLiteral("checkout_link")}),
              QStringLiteral("checkout_link"));
    // When the checkout link isn't offered the answer is "product_link", although the list doesn't
    // contain it. The result can therefore not be assumed to be one of the given mechanisms.
    EXPECT_EQ(payYourselfMechanism({QStringLiteral("local_executor")}), QStringLiteral("product_link"));
    EXPECT_EQ(payYourselfMechanism({}), QStringLiteral("product_link"));
}

TEST(PurchaseBlockDecisionsTest, OrderedCardPrefersTheOrderAndNamesWhatItKnows)
{
    CommerceOrderConfirmation order;
    order.orderId = QStringLiteral("A-77");
    // No currency is set on this order, and the card is expected to write it in dollars with two
    // decimals: 1234.5 becomes "$1,234.50".
    order.total = 1234.5;
    CommerceOrderConfirmation other;
    other.orderId = QStringLiteral("Z-1");
    // A whole amount loses its decimals, so with the currency below it reads "GBP 9".
    other.total = 9;
    other.currency = QStringLiteral("GBP");

    CommerceRunConfirmResponse reply = confirm("succeeded", "ok", true);
    // A settled reply without an order, and no reply at all, give the same shape: a title without
    // a number and an empty second line.
    EXPECT_EQ(orderedCardText(reply, QStringLiteral("Shop")),
              (OrderedCardText{QStringLiteral("Ordered from Shop"), {}}));
    EXPECT_EQ(orderedCardText(std::nullopt, QStringLiteral("the store")),
              (OrderedCardText{QStringLiteral("Ordered from the store"), {}}));

    // The confirmation is used while the order itself is unset.
    reply.orderConfirmation = other;
    EXPECT_EQ(orderedCardText(reply, QStringLiteral("Shop")),
              (OrderedCardText{QStringLiteral("Ordered from Shop · #Z-1"),
                               QStringLiteral("GBP 9. The confirmation is in your email.")}));
    // Both are set now, and number and amount come from the order together. Nothing of Z-1 or its
    // pounds may remain.
    reply.order = order;
    EXPECT_EQ(orderedCardText(reply, QStringLiteral("Shop")),
              (OrderedCardText{QStringLiteral("Ordered from Shop · #A-77"),
                               QStringLiteral("$1,234.50. The confirmation is in your email.")}));
    // An order that is present but blank still takes precedence. The card drops number and amount
    // rather than borrowing them from the confirmation, which is still set.
    reply.order = CommerceOrderConfirmation{};
    EXPECT_EQ(orderedCardText(reply, QStringLiteral("Shop")),
              (OrderedCardText{QStringLiteral("Ordered from Shop"), {}}));
}

} // namespace
} // namespace orvane
