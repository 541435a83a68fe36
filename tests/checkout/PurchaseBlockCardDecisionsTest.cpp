/*
 * Checks the functions that turn one ActionCardFacts value into what the purchase cards show:
 * summary rows, labels, explanations and button states. A test takes a base set of facts, changes
 * a few fields and compares the whole result, so an extra, missing or misplaced row fails as
 * surely as a wrong text. Most approval cases start from awaitingTerms(), or from noTerms(), which
 * is the same card with the terms and limit range taken away. The store's terms and the drawn
 * purchase deliberately disagree in store, title and currency, which shows which of the two a text
 * was read from.
 */
#include "checkout/PurchaseBlockCardDecisions.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using Rows = QList<SummaryRow>;

// The two totals differ so that a test can tell which is read: the limit texts expect 131.75, the
// grand total, and never 118.40. The title keeps its outer spaces and line break because
// cappedTerms() must hand the terms back unaltered.
PurchaseTerms terms()
{
    PurchaseTerms made;
    made.runID = QStringLiteral("r1");
    made.merchantOrigin = QStringLiteral("https://shop.test/cart");
    made.title = QStringLiteral("  Mug\n");
    made.options = QStringLiteral("Oat");
    made.quantity = 2;
    made.confirmedTotal = QStringLiteral("118.40");
    made.confirmedGrandTotal = QStringLiteral("131.75");
    made.currency = QStringLiteral("USD");
    return made;
}

// What the card draws: two stoneware mugs in oat at Fellow Pottery, EUR 38.50 each.
ShownPurchase drawn()
{
    ShownPurchase made;
    made.productID = QStringLiteral("cand-mug");
    made.title = QStringLiteral("Stoneware mug");
    made.variantTitle = QStringLiteral("Oat");
    made.store = QStringLiteral("fellowpottery.com");
    made.merchantName = QStringLiteral("Fellow Pottery");
    made.quantity = 2;
    // This is the price of one in cents, so 3850 is drawn as "EUR 38.50". The quantity of 2 goes
    // into the Item row and does not multiply the Price row to 77.00.
    made.unitPriceCents = 3850;
    made.currency = QStringLiteral("EUR");
    return made;
}

// A run on this Mac waiting for the user to approve terms of $131.75 at shop.test.
ActionCardFacts awaitingTerms()
{
    ActionCardFacts facts;
    facts.storeLabel = QStringLiteral("shop.example");
    // The mechanism picks the route explanation, which is why RouteExplanation overwrites this
    // field in its loop.
    facts.effectiveMechanism = QStringLiteral("local_executor");
    facts.merchantName = QStringLiteral("Shop");
    facts.pendingTerms = terms();
    // The range has to be present for the stepper to show. The card's limit text comes from the
    // terms or the override, not from these bounds.
    facts.linkCapRange = ExecutorCapRange{119, 263};
    facts.drawn = drawn();
    facts.primaryButtonTitle = QStringLiteral("Buy with Link");
    facts.canRequestLinkSpend = true;
    return facts;
}

// Starts from awaitingTerms() so that the drawn purchase, store label and merchant name stay equal
// between the two bases. A difference in the result then comes from the missing terms and range,
// or from the button title set here.
ActionCardFacts noTerms()
{
    ActionCardFacts facts = awaitingTerms();
    facts.pendingTerms.reset();
    facts.linkCapRange.reset();
    // The button title is input, not something worked out from the missing terms:
    // approvalControls() repeats it unless an order is being confirmed.
    facts.primaryButtonTitle = QStringLiteral("Place Order");
    return facts;
}

// One row of the summary table. The facts are held as a function, so a plain base such as
// awaitingTerms and an edited one fit the same field, and nothing is built until the loop calls
// it.
struct Case {
    const char* name;
    std::function<ActionCardFacts()> facts;
    Rows rows;
};

// Quantity and title come from drawn(): 2 and "Stoneware mug". If the rows were read from the
// terms, this would name the mug by the title in terms() instead.
const SummaryRow kItem{QStringLiteral("Item"), QStringLiteral("2 × Stoneware mug")};
const SummaryRow kVariant{QStringLiteral("Variant"), QStringLiteral("Oat")};
const SummaryRow kPrice{QStringLiteral("Price"), QStringLiteral("EUR 38.50")};
const SummaryRow kStore{QStringLiteral("Store"), QStringLiteral("Fellow Pottery · fellowpottery.com")};
// The word "only" belongs to cards with terms waiting; the cases built on noTerms() expect kStore
// or another row without it.
const SummaryRow kStoreOnly{QStringLiteral("Store"), QStringLiteral("Fellow Pottery · fellowpottery.com only")};
// Expected whenever terms are pending, even in the cases where the "Up to" row is dropped. The
// payment row therefore must not depend on a readable limit.
const SummaryRow kPayWith{QStringLiteral("Pay with"), QStringLiteral("A one-time Link card, for this purchase only")};

// The rows draw what the card's press keeps, never the store's terms: those are held against it.
TEST(PurchaseBlockCardDecisionsTest, SummaryRowsDrawWhatThePressKeeps)
{
    // Wraps a base and a change into a function for the table. Both are captured by value because
    // the returned function runs later, in the loop, when the arguments of this call are gone. The
    // base is called afresh on each run, so one case's edit can't reach another.
    const auto edited = [](std::function<void(ActionCardFacts&)> edit, ActionCardFacts (*base)() = awaitingTerms) {
        return [edit, base] {
            ActionCardFacts facts = base();
            edit(facts);
            return facts;
        };
    };
    // With terms pending, the limit is the override when there is one, otherwise the grand total.
    // Text such as " 131.75" (leading space) or "150 USD" does not count as a number and removes
    // the "Up to" row. A bad override does not fall back to the good total of 131.75: the row goes
    // away.
    const QList<Case> cases{
        {"terms",
         awaitingTerms,
         {kItem,
          kVariant,
          kPrice,
          kStoreOnly,
          {QStringLiteral("Up to"), QStringLiteral("$131.75 incl. tax and shipping")},
          kPayWith}},
        {"the override replaces the total",
         edited([](ActionCardFacts& f) { f.executorCapOverride = QStringLiteral("150.00"); }),
         {kItem,
          kVariant,
          kPrice,
          kStoreOnly,
          {QStringLiteral("Up to"), QStringLiteral("$150 incl. tax and shipping")},
          kPayWith}},
        {"terms for another store: the rows still draw the store chosen",
         edited(
             [](ActionCardFacts& f) { f.pendingTerms->merchantOrigin = QStringLiteral("https://www.evil.example"); }),
         {kItem,
          kVariant,
          kPrice,
          kStoreOnly,
          {QStringLiteral("Up to"), QStringLiteral("$131.75 incl. tax and shipping")},
          kPayWith}},
        {"a total that does not read as a number",
         edited([](ActionCardFacts& f) { f.pendingTerms->confirmedGrandTotal = QStringLiteral(" 131.75"); }),
         {kItem, kVariant, kPrice, kStoreOnly, kPayWith}},
        {"an override that does not read as a number",
         edited([](ActionCardFacts& f) { f.executorCapOverride = QStringLiteral("150 USD"); }),
         {kItem, kVariant, kPrice, kStoreOnly, kPayWith}},
        {"terms that can't be signed against what is drawn: no limit",
         edited([](ActionCardFacts& f) { f.termsStopped = true; }),
         {kItem, kVariant, kPrice, kStoreOnly, kPayWith}},
        {"no terms: what is drawn", noTerms, {kItem, kVariant, kPrice, kStore}},
        {"the store's checkout named its total: shown before Place Order",
         edited(
             [](ActionCardFacts& f) {
                 // The checkout total is a decimal amount in whole currency units, unlike the
                 // drawn price in cents, so 41.58 is drawn as "EUR 41.58" without dividing.
                 f.checkoutTotal = 41.58;
                 f.checkoutCurrency = QStringLiteral("EUR");
             },
             noTerms),
         {kItem,
          kVariant,
          kPrice,
          kStore,
          {QStringLiteral("Total"), QStringLiteral("EUR 41.58 incl. tax and shipping")}}},
        {"a total naming no currency is in the card's",
         edited([](ActionCardFacts& f) { f.checkoutTotal = 41.58; }, noTerms),
         {kItem,
          kVariant,
          kPrice,
          kStore,
          {QStringLiteral("Total"), QStringLiteral("EUR 41.58 incl. tax and shipping")}}},
        {"no merchant name: the domain alone",
         edited([](ActionCardFacts& f) { f.drawn.merchantName.clear(); }, noTerms),
         {kItem, kVariant, kPrice, {QStringLiteral("Store"), QStringLiteral("fellowpottery.com")}}},
        {"no domain: the merchant's name alone",
         edited([](ActionCardFacts& f) { f.drawn.store.clear(); }, noTerms),
         {kItem, kVariant, kPrice, {QStringLiteral("Store"), QStringLiteral("Fellow Pottery")}}},
        {"a look-alike domain in ACE form, a registrable domain for a subdomain",
         edited([](ActionCardFacts& f) { f.drawn.store = QStringLiteral("www.аmazon.com"); }, noTerms),
         {kItem, kVariant, kPrice, {QStringLiteral("Store"), QStringLiteral("Fellow Pottery · xn--mazon-3ve.com")}}},
        {"no price, no variant",
         edited(
             [](ActionCardFacts& f) {
                 // A missing price is an unset optional and a missing variant is an empty string.
                 // Both leave their row out rather than drawing it blank.
                 f.drawn.unitPriceCents.reset();
                 f.drawn.variantTitle.clear();
             },
             noTerms),
         {kItem, kStore}},
    };
    for (const Case& c : cases) {
        // The facts are built once per case, so the rows and the stepper are judged on the same
        // value.
        const ActionCardFacts facts = c.facts();
        EXPECT_EQ(summaryRows(facts), c.rows) << c.name;
        // The stepper shows exactly when the "Up to" row does, given a range.
        const bool upTo = std::any_of(c.rows.begin(), c.rows.end(),
                                      [](const SummaryRow& row) { return row.label == u"Up to"; });
        // The expectation is taken from the expected rows, not the returned ones, so a wrong row
        // can't excuse a wrong stepper. In the cases with an unreadable amount the range is still
        // set, and the stepper must hide all the same.
        EXPECT_EQ(showsLinkCapStepper(facts), upTo) << c.name;
    }
}

// Follows one set of facts through the override: first without it, then with it, then with the
// range gone. The order matters, since each step keeps the changes of the one before.
TEST(PurchaseBlockCardDecisionsTest, CappedTermsAndTheStepper)
{
    ActionCardFacts facts = awaitingTerms();
    // Without an override the terms come back exactly as they were, including the spaces around
    // the title.
    EXPECT_EQ(cappedTerms(facts), terms());
    EXPECT_EQ(linkCapText(facts), QStringLiteral("$131.75"));
    // The override is carried into the terms as written, "141.00", while the text for the user
    // drops the zero cents and reads "$141". The stored string must not be rebuilt from the shown
    // one.
    facts.executorCapOverride = QStringLiteral("141.00");
    PurchaseTerms capped = terms();
    // Starting from terms() and changing one field means the comparison also fails if the override
    // touches anything else, such as confirmedTotal, which has to stay 118.40.
    capped.confirmedGrandTotal = QStringLiteral("141.00");
    EXPECT_EQ(cappedTerms(facts), capped);
    EXPECT_EQ(linkCapText(facts), QStringLiteral("$141"));

    // The stepper needs the range, the terms and a readable total.
    facts.linkCapRange.reset();
    // The terms and the readable override of 141.00 are still in place here, so the missing range
    // alone hides the stepper.
    EXPECT_FALSE(showsLinkCapStepper(facts));
    EXPECT_FALSE(showsLinkCapStepper(noTerms()));
    ActionCardFacts rangeWithoutTerms = noTerms();
    // The opposite half of the rule: a range without terms is not enough either. The bounds 10 and
    // 20 play no part in the result.
    rangeWithoutTerms.linkCapRange = ExecutorCapRange{10, 20};
    EXPECT_FALSE(showsLinkCapStepper(rangeWithoutTerms));
    EXPECT_EQ(cappedTerms(rangeWithoutTerms), std::nullopt);
}

TEST(PurchaseBlockCardDecisionsTest, LabelAndApprovalControls)
{
    // Pending terms decide the label. Without them it names the store by storeLabel, not by the
    // domain of the drawn purchase.
    EXPECT_EQ(approvalCardLabel(awaitingTerms()), QStringLiteral("Spending limit"));
    EXPECT_EQ(approvalCardLabel(noTerms()), QStringLiteral("Buy here · shop.example"));

    struct ControlsCase {
        const char* name;
        std::function<void(ActionCardFacts&)> edit;
        // The values are given by position. The first is true while an approval is awaited, the
        // second once its URL is there too, and the third when set-up is needed and no approval is
        // awaited. After the title, the fifth is false while confirming, checking the set-up,
        // barred from asking Link or stopped from signing. The sixth is false while confirming,
        // awaiting approval or with the limit locked; the seventh is false only while confirming.
        ApprovalControls expected;
    };
    // While an order is being confirmed the given button title is replaced, by "Asking Link…" with
    // terms and "Placing order…" without. In the other cases the title is the one in the facts.
    const QList<ControlsCase> cases{
        {"ready", [](ActionCardFacts&) {}, {false, false, false, QStringLiteral("Buy with Link"), true, true, true}},
        {"confirming with terms",
         [](ActionCardFacts& f) { f.isConfirmingOrder = true; },
         {false, false, false, QStringLiteral("Asking Link…"), false, false, false}},
        {"confirming without terms",
         [](ActionCardFacts& f) {
             // This assignment replaces the whole value, so it has to come before the flag is set;
             // the other way round would wipe isConfirmingOrder.
             f = noTerms();
             f.isConfirmingOrder = true;
         },
         {false, false, false, QStringLiteral("Placing order…"), false, false, false}},
        {"checking the set-up",
         [](ActionCardFacts& f) { f.isCheckingSetup = true; },
         {false, false, false, QStringLiteral("Buy with Link"), false, true, true}},
        {"Link may not be asked",
         [](ActionCardFacts& f) { f.canRequestLinkSpend = false; },
         {false, false, false, QStringLiteral("Buy with Link"), false, true, true}},
        {"set-up needed",
         [](ActionCardFacts& f) { f.needsLinkSetup = true; },
         {false, false, true, QStringLiteral("Buy with Link"), true, true, true}},
        {"awaiting without a URL",
         [](ActionCardFacts& f) {
             f.isAwaitingLinkApproval = true;
             f.needsLinkSetup = true; // never with an approval awaited
             f.primaryButtonTitle = QStringLiteral("Approve in Link");
         },
         {true, false, false, QStringLiteral("Approve in Link"), true, false, true}},
        {"awaiting with the URL",
         [](ActionCardFacts& f) {
             f.isAwaitingLinkApproval = true;
             f.hasLinkApprovalURL = true;
             // Set by hand because the title is passed through: awaiting an approval does not by
             // itself rename the button.
             f.primaryButtonTitle = QStringLiteral("Approve in Link");
         },
         {true, true, false, QStringLiteral("Approve in Link"), true, false, true}},
        // Link has the limit once the approval went out, even when no request runs here any more.
        {"the approval went out",
         [](ActionCardFacts& f) { f.capLocked = true; },
         {false, false, false, QStringLiteral("Buy with Link"), true, false, true}},
        {"the limit is below the store's total",
         [](ActionCardFacts& f) { f.signingStop = QStringLiteral("Your spending limit of $40 is below…"); },
         {false, false, false, QStringLiteral("Buy with Link"), false, true, true}},
    };
    for (const ControlsCase& c : cases) {
        // A new base per case, so flags set by an earlier edit don't pile up.
        ActionCardFacts facts = awaitingTerms();
        c.edit(facts);
        EXPECT_EQ(approvalControls(facts), c.expected) << c.name;
    }
}

TEST(PurchaseBlockCardDecisionsTest, RouteExplanation)
{
    // A message with text wins over the route's own explanation. The second row holds an empty
    // string in the optional, which counts as no message. An empty mechanism takes the same
    // sentence as "checkout_link", so that sentence is the fallback.
    const QList<std::tuple<std::optional<QString>, QString, QString>> cases{
        {QStringLiteral("Link timed out."), QStringLiteral("local_executor"), QStringLiteral("Link timed out.")},
        {QString(), QStringLiteral("local_executor"),
         QStringLiteral("The shopping agent checks out from this computer. Nembry places the order once you approve "
                        "in Link, never above your limit.")},
        {std::nullopt, QStringLiteral("cloud_executor"),
         QStringLiteral("A secure cloud browser fills the cart and address and stops at payment. It never sees your "
                        "card.")},
        {std::nullopt, QStringLiteral("checkout_link"),
         QStringLiteral("Placed through Shop\u2019s own checkout after you confirm.")},
        {std::nullopt, QString(), QStringLiteral("Placed through Shop\u2019s own checkout after you confirm.")},
    };
    for (const auto& [message, mechanism, expected] : cases) {
        // The merchant name "Shop" comes from this base and fills the last two sentences of the
        // table. The drawn purchase's "Fellow Pottery" must not appear there.
        ActionCardFacts facts = awaitingTerms();
        facts.runMessage = message;
        facts.effectiveMechanism = mechanism;
        EXPECT_EQ(approvalRouteExplanation(facts), expected) << mechanism.toStdString();
    }
}

TEST(PurchaseBlockCardDecisionsTest, StartCardRouteAndTexts)
{
    // Bare facts are enough here: the start card reads the store label and the step key, so no
    // terms or drawn purchase are set.
    ActionCardFacts facts;
    facts.storeLabel = QStringLiteral("amazon.com");
    facts.stepKey = QStringLiteral("cart_start");
    EXPECT_EQ(startCardTexts(facts),
              (StartCardTexts{true, QStringLiteral("Chrome · amazon.com"),
                              QStringLiteral("The shopping agent opens this item in your Chrome, adds it to your "
                                             "Amazon cart and stops there. It tells Amazon it is an agent. You place "
                                             "the order on Amazon."),
                              QStringLiteral("Add to Amazon cart")}));
    const StartCardTexts cloud{false, QStringLiteral("Cloud browser · amazon.com"),
                               QStringLiteral("A secure cloud browser fills the cart and your saved address, then "
                                              "stops at payment. It never sees your card."),
                               QStringLiteral("Start the cloud browser")};
    // Only the exact "cart_start" gives the Chrome card. "CART_START" differs in case and lands on
    // the cloud texts, as does a missing key, which makes the cloud card the default.
    for (const std::optional<QString>& step :
         {std::optional<QString>(QStringLiteral("cloud_start")), std::optional<QString>(QStringLiteral("CART_START")),
          std::optional<QString>()}) {
        facts.stepKey = step;
        EXPECT_EQ(startCardTexts(facts), cloud) << step.value_or(QStringLiteral("none")).toStdString();
    }

    // The run's message shows only when there is text.
    EXPECT_EQ(runMessageLine(facts), std::nullopt);
    // The optional now holds a value, but an empty one. It must give the same answer as no
    // message, or the card would draw a blank line.
    facts.runMessage = QString();
    EXPECT_EQ(runMessageLine(facts), std::nullopt);
    facts.runMessage = QStringLiteral("The cloud browser is busy.");
    EXPECT_EQ(runMessageLine(facts), QStringLiteral("The cloud browser is busy."));
}

TEST(PurchaseBlockCardDecisionsTest, OpenedInBrowserPayNoteAndPhoneButtons)
{
    ActionCardFacts facts;
    facts.storeLabel = QStringLiteral("shop.example");
    facts.effectiveMechanism = QStringLiteral("checkout_link");
    // Nothing has set prefillApplied yet, so this checks that the note leaves the address to the
    // user by default.
    EXPECT_FALSE(payNotePrefilled(facts));
    EXPECT_EQ(payNote(facts),
              QStringLiteral("The item is in the cart. You add your address and pay on shop.example\u2019s page."));
    facts.prefillApplied = true;
    EXPECT_TRUE(payNotePrefilled(facts));
    EXPECT_EQ(payNote(facts), QStringLiteral("Your saved address is filled in. You pay on shop.example\u2019s page."));

    // Without the run's link there is no card and no button.
    facts.canSendToIPhone = true;
    // With both ways of sending allowed, the missing URL is the one thing that can empty the
    // result. The two flags stay set and are the starting point of the table below.
    facts.canSendToPhone = true;
    EXPECT_EQ(phoneButtons(facts), PhoneButtons{});

    struct PhoneCase {
        const char* name;
        std::function<void(ActionCardFacts&)> edit;
        // By position, the second value follows canSendToIPhone and the third turns false while
        // that sending runs; the fourth follows canSendToPhone and the last turns false while a
        // text is being sent. One sending in progress therefore does not disable the other button.
        PhoneButtons expected;
    };
    // Only the last four digits of the handle are shown, so "+1 555 0100" becomes "••0100". The
    // title stays masked this way even when texting is not offered.
    const QString masked = QStringLiteral("Text it to me (••0100)");
    const QList<PhoneCase> cases{
        {"both", [](ActionCardFacts&) {}, {true, true, true, true, masked, true}},
        {"sending to the iPhone",
         [](ActionCardFacts& f) { f.isSendingToIPhone = true; },
         {true, true, false, true, masked, true}},
        {"texting", [](ActionCardFacts& f) { f.isSendingToPhone = true; }, {true, true, true, true, masked, false}},
        {"no push, no texting",
         [](ActionCardFacts& f) {
             f.canSendToIPhone = false;
             f.canSendToPhone = false;
         },
         {true, false, true, false, QStringLiteral("Text it to me (••0100)"), true}},
        {"signed out: no handle",
         [](ActionCardFacts& f) { f.textingHandle.clear(); },
         {true, true, true, true, QStringLiteral("Text it to me"), true}},
    };
    for (const PhoneCase& c : cases) {
        ActionCardFacts with = facts;
        with.runOpenURL = QStringLiteral("https://go.example/p/1");
        with.textingHandle = QStringLiteral("+1 555 0100");
        // The edit runs after the URL and handle are filled in, so the signed-out case can clear
        // the handle again. Without a handle the title loses its brackets altogether.
        c.edit(with);
        EXPECT_EQ(phoneButtons(with), c.expected) << c.name;
    }
}

} // namespace
} // namespace orvane
