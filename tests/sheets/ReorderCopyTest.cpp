/*
 * Checks the words and button states that ReorderCopy derives from a reorder model, without a
 * window. A test puts the model's sheet into some state, by applying a reply or setting run,
 * approval and confirm fields directly, then takes a copy and compares its texts. A copy is a
 * snapshot, so it has to be taken again after a change. Tests that loop over cases build a new
 * model for each one, so that no state carries over.
 */
#include "sheets/ReorderCopy.h"
#include "sheets/CommercePurchaseSheetModel.h"

#include "ReorderFixture.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"

namespace orvane::testing {
namespace {

using Detail = ReorderCopy::Detail;
using Comparison = ReorderCopy::Comparison;

const QString kLinkApprovalStatus = QStringLiteral(
    "Press Approve in Link, or approve in the Link app on your phone. Keep Nembry open.");

class ReorderCopyTest : public ReorderFixture {
protected:
    // Released in TearDown() before the base fixture, whose dependencies the model was built with.
    std::unique_ptr<MomentPurchaseSheetModel> reorder;

    void SetUp() override
    {
        ReorderFixture::SetUp();
        reorder = makeReorder();
    }
    void TearDown() override
    {
        reorder.reset();
        ReorderFixture::TearDown();
    }

    // Refers into the current model, so fetch it again after reorder is replaced; a reference kept
    // from before would dangle.
    CommercePurchaseSheetModel& sheetOf() { return reorder->sheet(); }
    // Computed from the model at the moment of the call, so a stored copy does not follow later
    // changes to the sheet.
    ReorderCopy copy() const { return ReorderCopy::of(*reorder); }

    // Ready without starting anything: the reply waits for the user.
    void prepared(const std::function<void(CommercePrepareResponse&)>& change = {})
    {
        CommercePrepareResponse reply = preparedReply();
        reply.purchaseSheet.merchantName = QStringLiteral("Green Grocer");
        reply.purchaseSheet.productName = QStringLiteral("Oatly Oat Drink 1L");
        // Runs after the default names are filled in, so a test can override them as well as add
        // fields.
        if (change)
            change(reply);
        // Applying a reply can make the model hand off, and there is no window here to do it, so
        // the callback does nothing.
        reorder->setOnHandOff([] {});
        sheetOf().applySelection(intentRecord(), reply, std::nullopt, false);
    }

    // A run whose step waits for this Mac to sign its terms.
    void signingStep()
    {
        // Setting the run id and step by hand reaches the signing state without waiting for a run
        // request.
        sheetOf().setCurrentRunID(QStringLiteral("r1"));
        sheetOf().setLastRunStep(runStepFixture(kRunStepSigning));
    }
};

TEST_F(ReorderCopyTest, BeforeTheReplyEverythingIsCheckingAndNothingCanBeConfirmed)
{
    const ReorderCopy c = copy();
    // No reply has been applied, so store, product and price can only come from the card.
    EXPECT_EQ(c.storeName, QStringLiteral("Oatly"));
    EXPECT_EQ(c.productLine, QStringLiteral("Oat milk"));
    EXPECT_EQ(c.productSubtitle, QStringLiteral("Oatly · shop.test"));
    EXPECT_EQ(c.priceText, QStringLiteral("$4.50"));
    // The comparison is simply absent, while payment and arrival read as checking because a reply
    // may still supply them.
    EXPECT_EQ(c.priceComparison.kind, Comparison::Kind::absent);
    EXPECT_EQ(c.payWithText.kind, Detail::Kind::checking);
    EXPECT_EQ(c.arrivalText.kind, Detail::Kind::checking);
    EXPECT_EQ(c.statusText, QStringLiteral("Checking with Oatly…"));
    EXPECT_EQ(c.safetyText, QStringLiteral("Nothing is ordered until you confirm."));
    EXPECT_EQ(c.primaryTitle, QStringLiteral("Confirm order"));
    EXPECT_FALSE(c.primaryEnabled);
    EXPECT_FALSE(c.opensStore);
    EXPECT_EQ(c.capText, std::nullopt);
}

// With terms pending the item row still draws what the press buys (the quantity and whole title, the store beside the
// merchant's name, the price of one); the cap the terms ask for goes on the cap line.
TEST_F(ReorderCopyTest, PendingTermsShowTheCapOnTheButtonPriceAndSafetyLines)
{
    prepared([](CommercePrepareResponse& reply) {
        reply.purchaseSheet.currentPrice = 42.59;
        reply.purchaseSheet.currentPriceCurrency = QStringLiteral("USD");
    });
    signingStep();
    ReorderCopy c = copy();
    // The two amounts have different sources: 42.59 is the reply's price and 45.99 is the cap in
    // the signing step. Neither is computed from the other.
    EXPECT_EQ(c.priceText, QStringLiteral("$42.59"));
    EXPECT_EQ(c.primaryTitle, QStringLiteral("Buy with Link"));
    EXPECT_EQ(c.capText,
              QStringLiteral("Order cap USD 45.99 including shipping and tax — the agent cannot spend more."));
    EXPECT_EQ(c.productLine, QStringLiteral("1 × Oatly Oat Drink 1L"));
    EXPECT_EQ(c.productSubtitle, QStringLiteral("Green Grocer · shop.test"))
        << "the product line names the brand already";

    // The override replaces the cap only: 45.99 becomes 50.00 on the cap line while the price
    // stays at 42.59.
    sheetOf().setExecutorCapOverride(QStringLiteral("50.00"));
    c = copy();
    EXPECT_EQ(c.priceText, QStringLiteral("$42.59"));
    EXPECT_EQ(c.capText,
              QStringLiteral("Order cap USD 50.00 including shipping and tax — the agent cannot spend more."));

    // While Link is being asked, the button carries the progress and the status line is empty.
    sheetOf().setIsConfirmingOrder(true);
    EXPECT_EQ(copy().primaryTitle, QStringLiteral("Asking Link…"));
    EXPECT_EQ(copy().statusText, std::nullopt);
}

TEST_F(ReorderCopyTest, ThePriceComparedWithTheLastOrder)
{
    struct Case {
        double current;
        QString currentCurrency;
        double last;
        QString lastCurrency;
        Comparison expected;
    };
    // Amounts are compared to the cent: 12.004 also prints as 12.00 and counts as the same, while
    // 12.01 differs. Equal numbers in different currencies are not the same price, so EUR 12.00 is
    // spelled out against $12.00.
    const QList<Case> cases{
        {12.00, "USD", 12.004, "USD", {Comparison::Kind::same, {}}},
        {12.00, "USD", 12.01, "USD", {Comparison::Kind::text, "was $12.01 last time"}},
        {12.00, "USD", 12.00, "EUR", {Comparison::Kind::text, "was EUR 12.00 last time"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        // A new model for each case, so the comparison cannot be left over from the previous
        // reply.
        reorder = makeReorder();
        prepared([&](CommercePrepareResponse& r) {
            r.status = QStringLiteral("blocked");
            r.purchaseSheet.currentPrice = c.current;
            r.purchaseSheet.currentPriceCurrency = c.currentCurrency;
            r.purchaseSheet.lastPrice = c.last;
            r.purchaseSheet.lastPriceCurrency = c.lastCurrency;
        });
        EXPECT_EQ(copy().priceComparison, c.expected);
        EXPECT_EQ(copy().priceText, QStringLiteral("$12.00"));
    }
}

TEST_F(ReorderCopyTest, ArrivalDropsArrivesAndCapitalisesBlanksReadNotSet)
{
    // The estimate is trimmed, a leading "arrives" is dropped whatever its case, and the first
    // letter is raised: "  Arrives tomorrow\n" becomes "tomorrow", then "Tomorrow". Text without
    // that word is only capitalised, and pure whitespace counts as not set.
    const QList<std::pair<QString, Detail>> cases{
        {"  Arrives tomorrow\n", {Detail::Kind::text, "Tomorrow"}},
        {"ARRIVES friday", {Detail::Kind::text, "Friday"}},
        {"next week", {Detail::Kind::text, "Next week"}},
        {" \n ", {Detail::Kind::notSet, {}}},
    };
    for (const auto& [estimate, expected] : cases) {
        SCOPED_TRACE(estimate.toStdString());
        reorder = makeReorder();
        prepared([&](CommercePrepareResponse& r) {
            r.status = QStringLiteral("blocked");
            r.purchaseSheet.deliveryEstimate = estimate;
        });
        EXPECT_EQ(copy().arrivalText, expected);
        // Once a reply is in, a missing payment method reads as not set, no longer as checking.
        EXPECT_EQ(copy().payWithText.kind, Detail::Kind::notSet);
    }
}

TEST_F(ReorderCopyTest, AwaitingLinkApprovalIsEnabledOnlyWithItsAddress)
{
    prepared();
    sheetOf().setIsAwaitingLinkApproval(true);
    EXPECT_EQ(copy().primaryTitle, QStringLiteral("Approve in Link"));
    // The title changes as soon as approval is awaited, but without an address the button would
    // have nothing to open, so it stays disabled.
    EXPECT_FALSE(copy().primaryEnabled);
    EXPECT_EQ(copy().statusText, kLinkApprovalStatus);
    sheetOf().setLinkApprovalURL(QUrl(QStringLiteral("https://link.test/approve/1")));
    EXPECT_TRUE(copy().primaryEnabled);
}

TEST_F(ReorderCopyTest, ASettledOrderShowsTheServersMessage)
{
    prepared();
    sheetOf().setCurrentRunID(QStringLiteral("r1"));
    sheetOf().setLastConfirmResponse(confirmFixture(kConfirmSettled));
    const ReorderCopy c = copy();
    EXPECT_TRUE(c.orderSettled);
    EXPECT_FALSE(c.opensStore);
    EXPECT_EQ(c.primaryTitle, QStringLiteral("Order placed"));
    // The prepared reply names Green Grocer, so Prima Coffee can only come from the confirm
    // response: its message is shown as it stands.
    EXPECT_EQ(c.statusText, QStringLiteral("Order placed at Prima Coffee."));
}

TEST_F(ReorderCopyTest, AFailedLoadSendsTheUserToTheStore)
{
    sheetOf().setState(PurchaseBlockModel::LoadState::failed(QStringLiteral("Server said no.")));
    ReorderCopy c = copy();
    EXPECT_TRUE(c.opensStore);
    // The reason held in the failed state is not shown; the user reads a fixed sentence instead.
    EXPECT_EQ(c.statusText, QStringLiteral("Couldn't set up checkout right now."));
    EXPECT_EQ(c.safetyText, QStringLiteral("Opens Oatly. You place the order there."));

    RestockCard nowhere = restockCard();
    nowhere.url.clear();
    nowhere.merchantDomain.clear();
    // With address, domain and brand all empty there is no store to name or open, so the safety
    // line falls back to the general sentence.
    nowhere.brand.clear();
    reorder = makeReorder(nowhere);
    // The new model starts out unfailed, so the failure has to be set again.
    sheetOf().setState(PurchaseBlockModel::LoadState::failed(QStringLiteral("Server said no.")));
    c = copy();
    EXPECT_EQ(c.safetyText, QStringLiteral("Nothing is ordered until you confirm."));
    EXPECT_EQ(c.storeName, QString()) << "no brand, no domain";
}

TEST_F(ReorderCopyTest, StatusShowsOnlyTheSetUpCheckFailureAndALinkWaitWithItsRunMessage)
{
    prepared();
    sheetOf().setCurrentRunID(QStringLiteral("r1"));
    sheetOf().setLastRunStep(runStep(QStringLiteral("r1")));
    // An arbitrary run message is kept off the status line. The set-up check failure below is
    // recognised by its exact wording, so changing that sentence in one place only would hide it.
    sheetOf().setRunMessage(QStringLiteral("Some other trouble."));
    EXPECT_NE(copy().statusText, QStringLiteral("Some other trouble.")) << "other run messages stay out";
    sheetOf().setRunMessage(QStringLiteral("Couldn't check that buying is set up on this computer. Try again."));
    EXPECT_EQ(copy().statusText, QStringLiteral("Couldn't check that buying is set up on this computer. Try again."));

    CommerceRunConfirmResponse waiting = confirmReply(QStringLiteral("waiting_for_user"), QStringLiteral("ok"), false,
                                                      {QStringLiteral("payment_approval_pending")});
    // While payment approval is pending, the run's own message is let through.
    sheetOf().setLastConfirmResponse(waiting);
    sheetOf().setRunMessage(QStringLiteral("Approve on your phone."));
    EXPECT_EQ(copy().statusText, QStringLiteral("Approve on your phone."));
    // Without a run message the same wait falls back to a standard sentence, so the line does not
    // go blank.
    sheetOf().setRunMessage(std::nullopt);
    EXPECT_EQ(copy().statusText, QStringLiteral("Approve this purchase in Link."));
}

// A store this window cannot check out at: the button opens the page the run handed over, and the words say which
// page that is and what is missing; a code with a reason of its own keeps its sentence.
TEST_F(ReorderCopyTest, WithoutCheckoutHereTheWordsNameThePageTheButtonOpens)
{
    // The mechanism picks the safety sentence and the blocker picks the status. The unknown code
    // gets the same general status as no code at all, whereas variant_unavailable has a sentence
    // of its own.
    const struct {
        const char* name;
        const char* mechanism;
        QStringList blockers;
        const char* safety;
        const char* status;
    } rows[] = {
        {"a product page",
         "product_link",
         {},
         "Opens the product page at Green Grocer. You place the order there.",
         "Checkout in Nembry isn't available at Green Grocer."},
        {"a prepared cart",
         "checkout_link",
         {},
         "Opens your cart at Green Grocer with this item. Check it and place "
         "the order there.",
         "Checkout in Nembry isn't available at Green Grocer."},
        {"a code no row names",
         "product_link",
         {"some_new_code"},
         "Opens the product page at Green Grocer. You place the order there.",
         "Checkout in Nembry isn't available at Green Grocer."},
        {"a reason of its own",
         "product_link",
         {"variant_unavailable"},
         "Opens the product page at Green Grocer. You place the order there.",
         "It may be out of stock."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        reorder = makeReorder();
        prepared([&](CommercePrepareResponse& reply) {
            // Only the cart row has a link type in its reply, so reply and run step agree on the
            // kind of page.
            reply.purchaseSheet.checkoutLinkType = QString::fromLatin1(row.mechanism) == "checkout_link"
                                                       ? std::optional<QString>("amazon_add_to_cart_url")
                                                       : std::nullopt;
        });
        sheetOf().setCurrentRunID(QStringLiteral("r1"));
        CommerceRunStepResponse step = runStep(QStringLiteral("r1"), QStringLiteral("waiting_for_user"));
        step.mechanism = QString::fromLatin1(row.mechanism);
        step.openUrl = QStringLiteral("https://shop.test/oat-milk-1l");
        // Rows with a code turn the step from waiting_for_user into blocked; the others keep
        // waiting with no blockers.
        if (!row.blockers.isEmpty()) {
            step.state = QStringLiteral("blocked");
            step.blockers = row.blockers;
        }
        sheetOf().setLastRunStep(step);
        const ReorderCopy c = copy();
        EXPECT_TRUE(c.opensStore);
        // The store address is the one from the run step, which takes precedence over the card's
        // own product page.
        EXPECT_EQ(reorder->storeURL(), QUrl(QStringLiteral("https://shop.test/oat-milk-1l")));
        EXPECT_EQ(c.safetyText, QString::fromUtf8(row.safety));
        EXPECT_EQ(c.statusText, QString::fromUtf8(row.status));
    }
}

} // namespace
} // namespace orvane::testing
