// The plan or search, the safety checklist and the next step, over the real sheet model.

#include "sheets/CheckoutPlan.h"
#include "foundation/time/AppTimeZone.h"
#include "purchases/PurchaseReasonCopy.h"
#include "sheets/CommercePurchaseSheetSections.h"

#include "SheetFixture.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunStepResponse.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace orvane::testing {
namespace {

// Holds the sheet in a chosen state and reads back what safetyRows, searchLook, checkoutPlanLook
// and nextStepText derive from it. A test edits its own copy of a prepare reply, applies it, may
// add a run step, confirm response or run message, and then compares. The helpers compute rows and
// texts afresh on each read and dereference sheet->prepared(), so a reply must be applied first.
class CheckoutPlanTest : public SheetFixture {
protected:
    void applyReply(const CommercePrepareResponse& reply)
    {
        sheet->applySelection(intentRecord(), reply, std::nullopt, false);
    }

    // A title that is not found yields a row named, for example, "missing Price", which equals
    // none of the expected rows, so the comparison fails without ending the test.
    SafetyDisplayRow row(const QString& title) const
    {
        for (const SafetyDisplayRow& r : safetyRows(*sheet, *sheet->prepared())) {
            if (r.title == title)
                return r;
        }
        return {QStringLiteral("missing ") + title, {}, false};
    }

    QStringList titles() const
    {
        QStringList out;
        for (const SafetyDisplayRow& r : safetyRows(*sheet, *sheet->prepared()))
            out.append(r.title);
        return out;
    }

    static CommercePaymentRailSummary rail(const QString& status, bool safe)
    {
        CommercePaymentRailSummary summary;
        summary.status = status;
        summary.safeForConfirm = safe;
        return summary;
    }

    QString nextStep() const { return nextStepText(*sheet, *sheet->prepared()); }
};

TEST_F(CheckoutPlanTest, SearchOnlyFallbackChecksAndSearchSection)
{
    // The rail is forced to blocked and unsafe to show that a search-only fallback still passes
    // the Payment check; outside one, the same rail yields "Blocked" with false.
    for (const QString& fixture : {kFallbackSearch, kFallbackNoSearch}) {
        CommercePrepareResponse reply = prepareFixture(fixture);
        reply.paymentRailSummary = rail(QStringLiteral("blocked"), false);
        applyReply(reply);
        EXPECT_EQ(row("Price"), (SafetyDisplayRow{"Price", "Not used for search", true}));
        EXPECT_EQ(row("Checkout"), (SafetyDisplayRow{"Checkout", "Marketplace/search fallback only", true}));
        EXPECT_EQ(row("Payment"), (SafetyDisplayRow{"Payment", "Blocked", true}));
    }
    apply(kFallbackSearch);
    const SearchLook withURL = searchLook(*sheet->prepared());
    EXPECT_EQ(withURL.sentence,
              "Search the selected merchant. No cart is prepared and no checkout automation runs for this fallback.");
    EXPECT_EQ(withURL.url, prepareFixture(kFallbackSearch).purchaseSheet.openSearchUrl);

    CommercePrepareResponse bare = prepareFixture(kFallbackNoSearch);
    // Without a name the sentence asks for a merchant, and the Merchant row fails because this
    // reply has no search address to pass on either.
    bare.purchaseSheet.merchantName.clear();
    applyReply(bare);
    EXPECT_EQ(searchLook(*sheet->prepared()),
              (SearchLook{QStringLiteral("Choose a merchant to search."), std::nullopt}));
    EXPECT_EQ(row("Merchant"), (SafetyDisplayRow{"Merchant", "Choose merchant", false}));

    // An empty address is a search, but there is nothing to show.
    bare.purchaseSheet.openSearchUrl = QString();
    applyReply(bare);
    EXPECT_EQ(searchLook(*sheet->prepared()).url, std::nullopt);
}

TEST_F(CheckoutPlanTest, SafetyChecksOutsideAFallback)
{
    CommercePrepareResponse reply = preparedReply(kShopify);
    applyReply(reply);
    EXPECT_EQ(titles(),
              (QStringList{"Product", "Merchant", "Evidence", "Price", "Checkout", "Payment", "Final order"}));
    EXPECT_EQ(row("Product"), (SafetyDisplayRow{"Product", "Mug", true}));
    EXPECT_EQ(row("Evidence"), (SafetyDisplayRow{"Evidence", "Search-only suggestion", true}));
    EXPECT_EQ(row("Price"), (SafetyDisplayRow{"Price", "Needs revalidation", true}));
    EXPECT_EQ(row("Checkout"), (SafetyDisplayRow{"Checkout", "Assist ready", true}));
    EXPECT_EQ(row("Final order"), (SafetyDisplayRow{"Final order", "Only you can place it", true}));

    // The status alone does not make this a search-only reply: Price keeps its ordinary wording
    // instead of "Not used for search", but Price and Checkout now fail.
    reply.status = QStringLiteral("fallback");
    applyReply(reply);
    EXPECT_EQ(row("Price"), (SafetyDisplayRow{"Price", "Needs revalidation", false}));
    EXPECT_EQ(row("Checkout"), (SafetyDisplayRow{"Checkout", "Assist paused", false}));
    reply.purchaseSheet.lastPrice = 9.5;
    applyReply(reply);
    EXPECT_EQ(row("Price"), (SafetyDisplayRow{"Price", "Visible or revalidated", true}));

    // The merchant passes on a search address alone.
    reply.purchaseSheet.productName.clear();
    reply.purchaseSheet.merchantName.clear();
    reply.purchaseSheet.openSearchUrl = QStringLiteral("https://shop.test/search?q=mug");
    applyReply(reply);
    EXPECT_EQ(row("Product"), (SafetyDisplayRow{"Product", "Needs confirmation", false}));
    // Text and result are decided separately: the row still says "Choose merchant" because the
    // name is empty, yet it passes.
    EXPECT_EQ(row("Merchant"), (SafetyDisplayRow{"Merchant", "Choose merchant", true}));

    struct RailCase {
        std::optional<CommercePaymentRailSummary> rail;
        SafetyDisplayRow expected;
    };
    // The text follows the exact status string and the result follows safeForConfirm. "Ready" with
    // a capital R is not recognised as "ready", so it gets the default "Assist Only" but still
    // passes, since its flag is true. With no rail at all the text is the same default and the
    // check fails.
    const QList<RailCase> rails{
        {rail(QStringLiteral("ready"), true), {"Payment", "Ready", true}},
        {rail(QStringLiteral("search_only"), false), {"Payment", "Search Only", false}},
        {rail(QStringLiteral("blocked"), false), {"Payment", "Blocked", false}},
        {rail(QStringLiteral("checkout_assist_only"), true), {"Payment", "Assist Only", true}},
        {rail(QStringLiteral("Ready"), true), {"Payment", "Assist Only", true}},
        {std::nullopt, {"Payment", "Assist Only", false}},
    };
    for (const RailCase& c : rails) {
        // Each pass swaps only the rail; the fallback status, price and search address set above
        // stay in reply, so Payment must follow the rail even under that status.
        reply.paymentRailSummary = c.rail;
        applyReply(reply);
        EXPECT_EQ(row("Payment"), c.expected) << c.expected.value.toStdString();
    }

    apply(kPersonalizedFit);
    EXPECT_EQ(row("Evidence").value, "Gmail history matched");
    sheet->setLastConfirmResponse(confirmFixture(kConfirmSettled));
    EXPECT_EQ(row("Final order").value, "Order placed");
}

TEST_F(CheckoutPlanTest, PausedRowOnlyWithWarningsOrStepBlockers)
{
    CommercePrepareResponse reply = preparedReply(kShopify);
    applyReply(reply);
    // Seven is the count without a Paused row; when present, that row comes last, as the eighth.
    EXPECT_EQ(titles().size(), 7);

    const QString warning = QStringLiteral("payment_approval_pending");
    const QString blocker = QStringLiteral("settlement_unconfirmed");
    reply.warnings = {warning};
    applyReply(reply);
    EXPECT_EQ(safetyRows(*sheet, *sheet->prepared()).last(),
              (SafetyDisplayRow{"Paused", PurchaseReasonCopy::copy(QStringList{warning}), false}));

    reply.warnings.clear();
    applyReply(reply);
    CommerceRunStepResponse step = runStep(QStringLiteral("r1"));
    step.blockers = QStringList{};
    sheet->setLastRunStep(step);
    EXPECT_EQ(titles().size(), 7);
    step.blockers = QStringList{blocker};
    sheet->setLastRunStep(step);
    EXPECT_EQ(safetyRows(*sheet, *sheet->prepared()).last(),
              (SafetyDisplayRow{"Paused", PurchaseReasonCopy::copy(QStringList{blocker}), false}));

    // With both present, the last row's text is made from a single list, the warning before the
    // blocker.
    reply.warnings = {warning};
    applyReply(reply);
    sheet->setLastRunStep(step);
    EXPECT_EQ(safetyRows(*sheet, *sheet->prepared()).last().value,
              PurchaseReasonCopy::copy(QStringList{warning, blocker}));
}

TEST_F(CheckoutPlanTest, PlanStepsAreNumberedFromOne)
{
    CommercePrepareResponse reply = preparedReply(kShopify);
    reply.warnings = {QStringLiteral("payment_approval_pending")};
    applyReply(reply);
    // The three fields are emptyText, steps and warning: with no steps to list, an explanation
    // takes their place, and the reply's warnings become one text.
    EXPECT_EQ(checkoutPlanLook(*sheet->prepared()),
              (CheckoutPlanLook{QStringLiteral("Checkout assist is not available for this selection yet."),
                                {},
                                PurchaseReasonCopy::copy(reply.warnings)}));

    apply(kShopifyCart);
    std::unique_ptr<QWidget> section(sectionBody(SheetSectionID::checkoutPlan, *sheet, AppTimeZoneRevision::shared()));
    const CheckoutPlanLook look = checkoutPlanLook(*sheet->prepared());
    EXPECT_EQ(look.emptyText, std::nullopt);
    EXPECT_EQ(look.warning, std::nullopt);
    QStringList shown;
    // findChildren searches the whole widget tree, so comparing the full list also rules out an
    // extra label, such as an empty-text or warning line. Three steps give six labels: a number,
    // then its text, three times.
    for (const QLabel* label : section->findChildren<QLabel*>())
        shown.append(label->text());
    EXPECT_EQ(shown, (QStringList{"1", look.steps[0], "2", look.steps[1], "3", look.steps[2]}));
}

// Checks the order in which nextStepText tries its rules. Some cases arrange a second match that
// has to lose: a run message is also set for the "placed", "Link spend" and "open the store"
// cases, yet their own sentences win.
TEST_F(CheckoutPlanTest, NextStepFirstMatchWins)
{
    const QString message = QStringLiteral("The store asked for a new address.");
    CommercePrepareResponse blocked = preparedReply(kShopify);
    blocked.status = QStringLiteral("blocked");
    blocked.warnings = {QStringLiteral("payment_approval_pending")};
    CommercePrepareResponse noStore = preparedReply(kShopify, QString());
    CommercePrepareResponse routed = preparedReply(kShopify);
    // The rail is not safe for confirm, yet with the checkout_link mechanism it still produces the
    // route sentence.
    routed.paymentRailSummary = rail(QStringLiteral("ready"), false);
    routed.paymentRailSummary->mechanism = QStringLiteral("checkout_link");

    struct Case {
        const char* name;
        // The lambdas capture the replies above by reference and run in the loop below, while
        // those locals still exist. A case that alters a shared reply works on its own copy, so it
        // cannot change the input of another case.
        std::function<void()> arrange;
        QString expected;
    };
    const QList<Case> cases{
        {"placed",
         [&] {
             apply(kShopifyCart);
             sheet->setLastConfirmResponse(confirmFixture(kConfirmSettled));
             sheet->setRunMessage(message);
         },
         QStringLiteral("Order placed with Prima Coffee.")},
        {"placed without a merchant name",
         [&] {
             CommercePrepareResponse reply = preparedReply(kShopify);
             reply.purchaseSheet.merchantName.clear();
             applyReply(reply);
             sheet->setLastConfirmResponse(confirmFixture(kConfirmSettled));
         },
         QStringLiteral("Order placed with the store.")},
        {"Link spend",
         [&] {
             apply(kShopifyCart);
             sheet->setCurrentRunID(QStringLiteral("r1"));
             sheet->setLastRunStep(runStepFixture(kRunStepSigning));
             sheet->setRunMessage(message);
         },
         QStringLiteral("Click Buy with Link to place this order at the confirmed total.")},
        {"open the store",
         [&] {
             applyReply(blocked);
             sheet->setRunMessage(message);
         },
         QStringLiteral("Open Shop to finish this order there.")},
        {"blocked without a store page",
         [&] {
             CommercePrepareResponse reply = blocked;
             // Without a domain there is no store page to open, so the same blocked reply now
             // falls through to the run message.
             reply.purchaseSheet.merchantDomain.clear();
             applyReply(reply);
             sheet->setRunMessage(message);
         },
         message},
        {"run message over a fallback",
         [&] {
             apply(kFallbackSearch);
             sheet->setRunMessage(message);
         },
         message},
        {"empty run message",
         [&] {
             apply(kFallbackSearch);
             // An empty message counts as none, so the fallback's own search sentence appears.
             sheet->setRunMessage(QString());
         },
         QStringLiteral("Click Search Merchant to open the selected merchant search. The agent will not prepare a cart "
                        "for this fallback.")},
        {"fallback without a search", [&] { apply(kFallbackNoSearch); },
         QStringLiteral("Pick a merchant, then search. This path intentionally avoids cart preparation.")},
        {"needs confirmation", [&] { apply(kNeedsConfirmation); },
         QStringLiteral("Confirm the product or merchant choice, then refresh the sheet.")},
        {"route sentence", [&] { applyReply(routed); },
         QStringLiteral("Opens checkout at Shop with this item in your cart. You place the order there.")},
        {"hint", [&] { applyReply(noStore); },
         QStringLiteral("Prepare Checkout will open a prepared cart and pause before final order placement.")},
        {"default",
         [&] {
             CommercePrepareResponse reply = noStore;
             // Unlike the blocked reply above, this one comes from noStore, so neither the store
             // sentence nor the Prepare Checkout hint applies and the last text is left.
             reply.status = QStringLiteral("blocked");
             applyReply(reply);
         },
         QStringLiteral("The agent needs stronger product, merchant, or checkout evidence before it can prepare a "
                        "cart.")},
    };
    for (const Case& c : cases) {
        // A fresh sheet per case keeps a confirm response, run step or message from an earlier
        // case from deciding this one.
        sheet = makeSheet();
        c.arrange();
        EXPECT_EQ(nextStep(), c.expected) << c.name;
    }
}

} // namespace
} // namespace orvane::testing
