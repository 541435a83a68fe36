// The Action section's status line and spending limit, the confirmation section and its Link buttons, over the real
// sheet model.

#include "sheets/CheckoutStatus.h"
#include "agent/FeatureMigrationManager.h"
#include "foundation/time/AppTimeZone.h"
#include "platform/ChildProcess.h"
#include "purchases/PurchaseReasonCopy.h"
#include "sheets/CheckoutSections.h"
#include "sheets/CommercePurchaseSheetSections.h"
#include "sheets/CommercePurchaseSheetView.h"

#include "SheetFixture.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStepResponse.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

namespace orvane::testing {
namespace {

// Rebuilds the inherited sheet around a manager the test owns, so a test can make a Link purchase
// run or end just by starting or ending a child process. The tests then change the sheet model and
// read the looks, or the section widgets, that are worked out from it.
class CheckoutStatusTest : public SheetFixture {
protected:
    // Built with empty dependencies: the tests here touch nothing of it but linkSpendProcess. The
    // sheet gets its address, not a copy, so it has to stay alive while a test uses that sheet.
    FeatureMigrationManager manager{FeatureMigrationManager::Dependencies{}};

    void SetUp() override
    {
        // The base comes first, because the steps below read the suggestion and the dependencies
        // from the sheet that is already there.
        SheetFixture::SetUp();
        // The sheet asks this manager whether a Link spend request still runs.
        PurchaseBlockModel::Dependencies deps = sheet->dependencies();
        deps.featureMigration = &manager;
        // The model takes its dependencies when it is constructed, so a new sheet is made from the
        // changed copy. make_unique finishes before the assignment deletes the old sheet, which is
        // therefore still alive while its suggestion is read.
        sheet = std::make_unique<CommercePurchaseSheetModel>(sheet->suggestion(), deps);
        // The capture is set apart from the dependencies, so the new sheet needs it set again.
        sheet->setAnalyticsCapture(recorder());
    }

    // Ends a child that a test left running and waits until it has exited before the fixture is
    // taken down. The test may have started none, or ended it itself, hence both checks.
    void TearDown() override
    {
        if (manager.linkSpendProcess && manager.linkSpendProcess->isRunning()) {
            manager.linkSpendProcess->terminate();
            manager.linkSpendProcess->waitForExit();
        }
        SheetFixture::TearDown();
    }

    // Takes a reply the test has built or changed, where apply() takes the name of a fixture.
    void applyReply(const CommercePrepareResponse& reply)
    {
        sheet->applySelection(intentRecord(), reply, std::nullopt, false);
    }

    // A run that waits for the user to approve, in Link, the dripper the sheet showed at `total` when pressed.
    void awaitSigning(const QString& total, const QString& grandTotal)
    {
        // The total goes in as a number and the grand total as text, so a text that is no number,
        // such as "abc", reaches the sheet as it was written.
        pressedToSign(*sheet, total.toDouble(), grandTotal);
    }

    // Starts a real process, because what the sheet shows depends on whether the child is running.
    // Sixty seconds keeps it alive for the length of a test, and TearDown ends it. A failed ASSERT
    // here leaves this helper only; the calling test goes on.
    void startLinkSpendChild()
    {
        manager.linkSpendProcess = ChildProcess::create(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(manager.linkSpendProcess->start().has_value());
    }
};

// The control of that name in the section as it stands now: a redraw deletes the old ones later.
template <class T>
T* current(QWidget& root, const char* name)
{
    // No event loop runs between a test's steps, so controls dropped with deleteLater would still
    // be children of the section and findChild could return an old one. This delivers the pending
    // deletions of all objects first. A pointer from an earlier call may therefore dangle after a
    // redraw: fetch the control again each time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Null when the section has no such control, which the tests use to check that a button is
    // absent.
    return root.findChild<T*>(QString::fromLatin1(name));
}

// Each row puts a new sheet in one state and compares the look that comes out. Some rows stack two
// states, and the expected look shows which wins: a settled confirmation over a ready cart,
// waiting for Link over a prepared checkout.
TEST_F(CheckoutStatusTest, ActionSectionFollowsTheFirstMatchingState)
{
    const QString checkoutAssist = QStringLiteral(
        "Creates a checkout-assist run, opens a prepared cart, and stops before final order placement.");
    struct Case {
        const char* name;
        // Captures by reference and so reads the sheet member when called, which by then is the
        // new sheet the loop has just made.
        std::function<void()> arrange;
        // Empty means that the title is not compared; the same holds for the detail below.
        QString title;
        QString symbol;
        SheetColor symbolColor;
        SheetPillLook pill;
        QString detail;
    };
    const QList<Case> cases{
        {"ready shopify cart without a route",
         [&] { applyReply(preparedReply(kShopify)); },
         QStringLiteral("Prepare Checkout"),
         QStringLiteral("cart.badge.plus"),
         SheetColor::blue,
         {QStringLiteral("Available"), SheetColor::green},
         checkoutAssist},
        {"the reply's own label",
         [&] { apply(kShopifyCart); },
         QStringLiteral("Prepare Cart"),
         QStringLiteral("cart.badge.plus"),
         SheetColor::blue,
         {QStringLiteral("Available"), SheetColor::green},
         checkoutAssist},
        {"fallback without a search or a label",
         [&] { apply(kFallbackNoSearch); },
         QStringLiteral("Search Merchant"),
         QStringLiteral("pause.circle.fill"),
         SheetColor::orange,
         {QStringLiteral("Paused"), SheetColor::orange},
         QStringLiteral("Opens search on the selected merchant. No cart URL is created and checkout automation stays "
                        "off.")},
        {"fallback with a search",
         [&] { apply(kFallbackSearch); },
         QStringLiteral("Search Merchant"),
         QStringLiteral("magnifyingglass.circle.fill"),
         SheetColor::blue,
         {QStringLiteral("Available"), SheetColor::green},
         QStringLiteral("Opens search on the selected merchant. No cart URL is created and checkout automation stays "
                        "off.")},
        {"settled",
         [&] {
             // This reply alone reads "Prepare Cart" in an earlier row; the settled confirmation
             // is what changes the look.
             apply(kShopifyCart);
             sheet->setLastConfirmResponse(confirmFixture(kConfirmSettled));
         },
         QStringLiteral("Order Placed"),
         QStringLiteral("checkmark.circle.fill"),
         SheetColor::green,
         {QStringLiteral("Done"), SheetColor::green},
         QStringLiteral("The order was placed with your confirmed total.")},
        {"awaiting Link approval",
         [&] {
             applyReply(preparedReply(kShopify));
             // Without the flag this reply gives the look of the first row. The flag replaces
             // title, symbol, pill and detail together.
             sheet->setIsAwaitingLinkApproval(true);
         },
         QStringLiteral("Approve in Link"),
         QStringLiteral("clock.fill"),
         SheetColor::orange,
         {QStringLiteral("Waiting"), SheetColor::orange},
         QStringLiteral("Approve this purchase in Link to continue. Keep Nembry open.")},
        {"blockers outside a fallback",
         [&] {
             CommercePrepareResponse reply = preparedReply(kShopify);
             // A blocked reply keeps the title of a ready one but gets the paused symbol and pill.
             // Its warning codes supply the detail, which is compared with PurchaseReasonCopy's
             // own answer, so a change of wording there doesn't break this row.
             reply.status = QStringLiteral("blocked");
             reply.warnings = {QStringLiteral("payment_approval_pending")};
             applyReply(reply);
         },
         QStringLiteral("Prepare Checkout"),
         QStringLiteral("pause.circle.fill"),
         SheetColor::orange,
         {QStringLiteral("Paused"), SheetColor::orange},
         PurchaseReasonCopy::copy(QStringList{QStringLiteral("payment_approval_pending")})},
        {"needs confirmation",
         [&] { apply(kNeedsConfirmation); },
         QString(),
         QStringLiteral("pause.circle.fill"),
         SheetColor::orange,
         {QStringLiteral("Paused"), SheetColor::orange},
         QStringLiteral("Choose a product and merchant before checkout assist can run.")},
        {"a route sentence",
         [&] {
             CommercePrepareResponse reply = preparedReply(kShopify);
             CommercePaymentRailSummary rail;
             // The rail's mechanism changes the detail alone; title, symbol and pill are those of
             // the first row.
             rail.mechanism = QStringLiteral("checkout_link");
             reply.paymentRailSummary = rail;
             applyReply(reply);
         },
         QStringLiteral("Prepare Checkout"),
         QStringLiteral("cart.badge.plus"),
         SheetColor::blue,
         {QStringLiteral("Available"), SheetColor::green},
         QStringLiteral("Opens checkout at Shop with this item in your cart. You place the order there.")},
        {"amazon product page hint",
         [&] { applyReply(preparedReply(QStringLiteral("amazon_product_url"))); },
         QStringLiteral("Prepare Checkout"),
         QStringLiteral("cart.badge.plus"),
         SheetColor::blue,
         {QStringLiteral("Available"), SheetColor::green},
         QStringLiteral("Prepare Checkout opens the product page at Shop. Pick the exact item, add it to your cart and "
                        "place the order there.")},
        {"amazon cart hint with a nameless merchant",
         [&] {
             CommercePrepareResponse reply = preparedReply(QStringLiteral("amazon_add_to_cart_url"));
             // With the name cleared, the sentence says "the store" where the row before says
             // "Shop".
             reply.purchaseSheet.merchantName.clear();
             applyReply(reply);
         },
         QStringLiteral("Prepare Checkout"),
         QStringLiteral("cart.badge.plus"),
         SheetColor::blue,
         {QStringLiteral("Available"), SheetColor::green},
         QStringLiteral("Prepare Checkout opens your cart at the store with this item. Check it and place the order "
                        "there.")},
        {"Link spend ready to approve",
         [&] { awaitSigning(QStringLiteral("41.30"), QStringLiteral("45.99")); },
         QStringLiteral("Buy with Link"),
         QStringLiteral("checkmark.circle.fill"),
         SheetColor::green,
         {QStringLiteral("Ready"), SheetColor::green},
         QString()},
    };
    // The last row has to stay last: the checks after the loop read the sheet it leaves behind,
    // with a run waiting to be signed. They also cover that row's detail, which is left empty in
    // the table.
    for (const Case& c : cases) {
        // A new sheet for each row, so that a flag or confirmation set by one row cannot decide
        // the look of the next.
        sheet = makeSheet();
        c.arrange();
        const ActionSectionLook look = actionSectionLook(*sheet);
        if (!c.title.isEmpty()) {
            EXPECT_EQ(look.title, c.title) << c.name;
        }
        EXPECT_EQ(look.symbol, c.symbol) << c.name;
        EXPECT_EQ(look.symbolColor, c.symbolColor) << c.name;
        EXPECT_EQ(look.pill, c.pill) << c.name;
        if (!c.detail.isEmpty()) {
            EXPECT_EQ(look.detail, c.detail) << c.name;
        }
    }
    // Approving: the detail is what Link will ask for, and the limit shows beside it until a confirmation runs.
    EXPECT_EQ(actionSectionLook(*sheet).detail, sheet->linkApprovalText().value_or(QString()));
    EXPECT_TRUE(actionSectionLook(*sheet).stepper.has_value());
    sheet->setIsConfirmingOrder(true);
    EXPECT_FALSE(actionSectionLook(*sheet).stepper.has_value());
}

// Uses the sheet that SetUp built, since that is the one whose dependencies hold the manager.
TEST_F(CheckoutStatusTest, RunningLinkSpendElsewhereWaitsUnlessAwaitingHere)
{
    apply(kShopifyCart);
    startLinkSpendChild();
    // The running child outranks the ready cart, whose own title comes back at the end of the test
    // once the child is gone.
    ActionSectionLook look = actionSectionLook(*sheet);
    EXPECT_EQ(look.title, "Another Link purchase is pending");
    EXPECT_EQ(look.pill, (SheetPillLook{QStringLiteral("Waiting"), SheetColor::orange}));
    EXPECT_EQ(look.detail, "Finish the Link purchase already open on this computer before starting another.");

    // Our own approval is what the child waits for: not another purchase.
    sheet->setIsAwaitingLinkApproval(true);
    look = actionSectionLook(*sheet);
    // The child still runs here. The flag alone turns spendPending off, which lets the approval
    // look show instead.
    EXPECT_FALSE(ActionSectionState::of(*sheet).spendPending);
    EXPECT_EQ(look.title, "Approve in Link");
    EXPECT_EQ(look.symbol, "clock.fill");

    // Read at each redraw, never remembered.
    sheet->setIsAwaitingLinkApproval(false);
    manager.linkSpendProcess->terminate();
    // terminate() asks the child to end; once waitForExit succeeds it is known to be gone. Without
    // the wait the next look could still find it running and say that another purchase is pending.
    ASSERT_TRUE(manager.linkSpendProcess->waitForExit());
    EXPECT_EQ(actionSectionLook(*sheet).title, "Prepare Cart");
}

// Walks the limit to both ends of its range and back to the terms' total, by clicking the real
// buttons and reading the override the model then holds.
TEST_F(CheckoutStatusTest, SpendingLimitStepsWithinTheBounds)
{
    // Built once, before there is any run, and kept through the test. Nothing here refreshes it by
    // hand, so the later checks also prove that the section redraws itself when the model changes.
    std::unique_ptr<QWidget> section(actionSection(*sheet, AppTimeZoneRevision::shared()));
    const auto label = [&] { return current<QLabel>(*section, kSpendingLimitLabel)->text(); };
    const auto lower = [&] { return current<QAbstractButton>(*section, kLowerLimitButton); };
    const auto raise = [&] { return current<QAbstractButton>(*section, kRaiseLimitButton); };

    awaitSigning(QStringLiteral("41.30"), QStringLiteral("45.99"));
    // The lower end, 42, is the confirmed 41.30 taken up to the next whole number, so no step goes
    // below the confirmed total.
    EXPECT_EQ(sheet->linkCapRange(), (ExecutorCapRange{42, 91}));
    // With no override, the limit shown is the grand total with its cents.
    EXPECT_EQ(label(), "Spending limit: up to USD 45.99");
    EXPECT_EQ(lower()->toolTip(), "Lower the spending limit");
    EXPECT_EQ(raise()->toolTip(), "Raise the spending limit");
    // The first step goes from 45.99 to 44.00, not to 45.00 or 44.99: it counts from the whole
    // part, 45, and takes one off. Two more reach 42.00, the lower end, where the button turns
    // off.
    for (const char* expected : {"44.00", "43.00", "42.00"}) {
        ASSERT_TRUE(lower()->isEnabled());
        lower()->click();
        EXPECT_EQ(sheet->executorCapOverride(), QString::fromLatin1(expected));
    }
    EXPECT_EQ(label(), "Spending limit: up to USD 42.00");
    EXPECT_FALSE(lower()->isEnabled());
    EXPECT_EQ(sheet->executorCapPreset(), 42);
    // Set directly to spare the climb: one click then reaches 91.00, the upper end, and just the
    // raise button turns off.
    sheet->setExecutorCapOverride(QStringLiteral("90.00"));
    raise()->click();
    EXPECT_EQ(sheet->executorCapOverride(), "91.00");
    EXPECT_FALSE(raise()->isEnabled());
    EXPECT_TRUE(lower()->isEnabled());

    // Back at the terms' own total, the override goes.
    awaitSigning(QStringLiteral("40.00"), QStringLiteral("45.00"));
    // The new run starts without the old override of 91.00: one step down from its own 45.00 gives
    // 44.00. Up again, 44 + 1 = 45 equals the grand total, hence nullopt below and not "45.00".
    lower()->click();
    EXPECT_EQ(sheet->executorCapOverride(), "44.00");
    raise()->click();
    EXPECT_EQ(sheet->executorCapOverride(), std::nullopt);
    EXPECT_EQ(label(), "Spending limit: up to USD 45.00");

    // A confirmed total above the grand total doesn't add up: no limit is offered to sign it with.
    awaitSigning(QStringLiteral("100.00"), QStringLiteral("45.00"));
    EXPECT_EQ(sheet->signingStop(), kTotalsDontAddUp);
    // Null, not disabled: the section leaves both buttons out when the run can't be signed.
    EXPECT_EQ(lower(), nullptr);
    EXPECT_EQ(raise(), nullptr);

    // Beside "Approve in Link" the limit Link has is shown, and no longer moves.
    awaitSigning(QStringLiteral("41.30"), QStringLiteral("45.99"));
    sheet->setIsAwaitingLinkApproval(true);
    EXPECT_EQ(label(), "Spending limit: up to USD 45.99");
    EXPECT_FALSE(lower()->isEnabled());
    EXPECT_FALSE(raise()->isEnabled());
    // Calls the model itself, past the disabled buttons. It too refuses to move the limit while
    // the approval is awaited, so the override stays unset.
    sheet->stepLinkCap(-1);
    EXPECT_EQ(sheet->executorCapOverride(), std::nullopt);
}

// Each row spoils one of the three inputs, the total, the grand total or the override, and leaves
// the other two usable. One bad input is enough to take the stepper away.
TEST_F(CheckoutStatusTest, LimitsThatDoNotReadAsWholeNumbersHideTheStepper)
{
    struct Case {
        QString total;
        QString grandTotal;
        std::optional<QString> override;
    };
    // "abc" is no number, 1e400 is beyond the range of a double, and NaN and inf are not finite.
    // 9223372036854775808 is 2^63, one more than the largest signed 64-bit integer, so it reads as
    // a number but can't be held as such an integer. 1e300 is finite and far too large in the same
    // way.
    const QList<Case> cases{
        {QStringLiteral("41.30"), QStringLiteral("abc"), std::nullopt},
        {QStringLiteral("41.30"), QStringLiteral("1e400"), std::nullopt},
        {QStringLiteral("41.30"), QStringLiteral("NaN"), std::nullopt},
        {QStringLiteral("41.30"), QStringLiteral("9223372036854775808"), std::nullopt},
        {QStringLiteral("9223372036854775808"), QStringLiteral("45.99"), std::nullopt},
        {QStringLiteral("41.30"), QStringLiteral("45.99"), QStringLiteral("1e300")},
        {QStringLiteral("41.30"), QStringLiteral("45.99"), QStringLiteral("inf")},
    };
    // One section serves all rows, so a null button below means that its redraw left the stepper
    // out.
    std::unique_ptr<QWidget> section(actionSection(*sheet, AppTimeZoneRevision::shared()));
    for (const Case& c : cases) {
        awaitSigning(c.total, c.grandTotal);
        // Comes after awaitSigning, since a new run starts without the override of the run before.
        // Rows without an override pass nullopt, which clears it.
        sheet->setExecutorCapOverride(c.override);
        const QString name = c.total + u'/' + c.grandTotal + u'/' + c.override.value_or(QString());
        EXPECT_EQ(spendingLimitLook(*sheet), std::nullopt) << name.toStdString();
        EXPECT_EQ(current<QAbstractButton>(*section, kLowerLimitButton), nullptr) << name.toStdString();
        // A step with such a limit changes nothing.
        sheet->stepLinkCap(1);
        // Compared with the row's own text: "1e300" has to stay as it was, neither stepped nor
        // cleared.
        EXPECT_EQ(sheet->executorCapOverride(), c.override) << name.toStdString();
    }
}

// The look depends on two things, the last confirm reply and the sheet's awaiting flag. The
// replies are tried in turn on one sheet, so each block has to leave the flag as the next one
// needs it.
TEST_F(CheckoutStatusTest, ConfirmationFollowsTheReplyAndTheApprovalState)
{
    // Dereferences the last confirm reply, so it may be called only once one has been set.
    const auto header = [&] {
        const ConfirmationFlags flags = ConfirmationFlags::of(*sheet->lastConfirmResponse(), *sheet);
        return std::pair{confirmationSymbol(flags), confirmationCardTitle(flags)};
    };
    apply(kShopifyCart);
    EXPECT_EQ(confirmationLook(*sheet), std::nullopt);

    CommerceRunConfirmResponse paused = confirmFixture(kConfirmLinkWaiting);
    paused.blockers = {QStringLiteral("payment_action_required")};
    // The reply is one that waits for Link, but the sheet isn't awaiting an approval, so it counts
    // as paused and gets no approval row.
    sheet->setLastConfirmResponse(paused);
    std::optional<ConfirmationLook> look = confirmationLook(*sheet);
    EXPECT_EQ(header(), std::pair(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Link Approval")));
    EXPECT_EQ(look->title, "Link approval paused");
    EXPECT_EQ(look->message, "Try Place Order again to resume this Link approval.");
    EXPECT_FALSE(look->showsApprovalRow);

    // Only the flag changes, and the reply that read as paused now reads as waiting, with its
    // message taken from the blocker codes.
    sheet->setIsAwaitingLinkApproval(true);
    look = confirmationLook(*sheet);
    EXPECT_EQ(header(), std::pair(QStringLiteral("clock.fill"), QStringLiteral("Link Approval")));
    EXPECT_EQ(look->title, "Waiting for Link approval");
    EXPECT_EQ(look->message, PurchaseReasonCopy::copy(paused.blockers));
    EXPECT_TRUE(look->showsApprovalRow);
    EXPECT_FALSE(look->approvalEnabled);
    // The approval row shows even without an address, but its button stays off until there is one
    // to open.
    sheet->setLinkApprovalURL(QUrl(QStringLiteral("https://link.example/approve/1")));
    EXPECT_TRUE(confirmationLook(*sheet)->approvalEnabled);
    // Cleared so that the flag has no part in how the next replies read.
    sheet->setIsAwaitingLinkApproval(false);

    sheet->setLastConfirmResponse(confirmFixture(kConfirmExecutorQueued));
    EXPECT_EQ(header(), std::pair(QStringLiteral("clock.fill"), QStringLiteral("Order Confirmation")));
    EXPECT_EQ(confirmationLook(*sheet)->title, "Shopping agent working");
    EXPECT_EQ(confirmationLook(*sheet)->message, "The shopping agent is checking out in Chrome; it places the order "
                                                 "only at a total within your limit.");

    const CommerceRunConfirmResponse settled = confirmFixture(kConfirmSettled);
    sheet->setLastConfirmResponse(settled);
    look = confirmationLook(*sheet);
    EXPECT_EQ(header().first, "checkmark.circle.fill");
    EXPECT_EQ(look->title, "Order placed");
    // A settled order shows the reply's own message.
    EXPECT_EQ(look->message, settled.message);
    EXPECT_EQ(look->order,
              (OrderSummaryLook{QStringLiteral("PC-104882"), QStringLiteral("$45.99"), SheetColor::primary}));

    // Not settled: the order (the confirmation's own first) in the secondary colour.
    CommerceRunConfirmResponse unknown = confirmReply(QStringLiteral("blocked"), QStringLiteral("ok"), false,
                                                      {QStringLiteral("settlement_unconfirmed")});
    CommerceOrderConfirmation order;
    // A total and nothing else: the missing order reference shows as "None", and the missing
    // currency as a dollar sign, which gives "$12.50".
    order.total = 12.5;
    unknown.order = order;
    sheet->setLastConfirmResponse(unknown);
    look = confirmationLook(*sheet);
    EXPECT_EQ(header(),
              std::pair(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Order Confirmation")));
    EXPECT_EQ(look->title, "Order status unknown");
    EXPECT_EQ(look->order, (OrderSummaryLook{QStringLiteral("None"), QStringLiteral("$12.50"), SheetColor::secondary}));

    // An unknown code gives the same message as no code at all. No order came with this reply, so
    // the summary is absent too.
    sheet->setLastConfirmResponse(
        confirmReply(QStringLiteral("blocked"), QStringLiteral("ok"), false, {QStringLiteral("no_such_code")}));
    look = confirmationLook(*sheet);
    EXPECT_EQ(look->title, "Order not placed");
    EXPECT_EQ(look->message, PurchaseReasonCopy::copy(QStringList()));
    EXPECT_EQ(look->order, std::nullopt);
}

// A missing currency, an empty one and exactly "USD" give the dollar sign. The comparison minds
// case, so "usd" is kept as a prefix just like "GBP". The amount gets two decimals: 12.5 becomes
// 12.50.
TEST_F(CheckoutStatusTest, OrderTotalKeepsTheCurrencyAsReceived)
{
    const auto order = [](std::optional<double> total, std::optional<QString> currency) {
        CommerceOrderConfirmation o;
        o.total = total;
        o.currency = std::move(currency);
        return std::optional<CommerceOrderConfirmation>(o);
    };
    EXPECT_EQ(orderTotalText(order(12.5, QStringLiteral("GBP"))), "GBP 12.50");
    EXPECT_EQ(orderTotalText(order(12.5, std::nullopt)), "$12.50");
    EXPECT_EQ(orderTotalText(order(12.5, QString())), "$12.50");
    EXPECT_EQ(orderTotalText(order(12.5, QStringLiteral("usd"))), "usd 12.50");
    EXPECT_EQ(orderTotalText(order(12.5, QStringLiteral("USD"))), "$12.50");
    // Without a total there is no amount to show, even when the currency is known.
    EXPECT_EQ(orderTotalText(order(std::nullopt, QStringLiteral("USD"))), "None");
    EXPECT_EQ(orderTotalText(std::nullopt), "None");
}

// Clicks the section's Link buttons, and also calls openLinkApproval and openLinkSetup directly,
// while the fake workspace records what it was asked to open. Its list grows through the whole
// test, so the sizes checked are running totals.
TEST_F(CheckoutStatusTest, LinkButtonsOpenOnlySafeAddressesWhileStillNeeded)
{
    apply(kShopifyCart);
    CommerceRunConfirmResponse waiting = confirmFixture(kConfirmLinkWaiting);
    sheet->setLastConfirmResponse(waiting);
    sheet->setIsAwaitingLinkApproval(true);
    // The waiting reply and the flag are set first, so the approval button is there from the first
    // draw, though off for want of an address.
    std::unique_ptr<QWidget> section(confirmationSection(*sheet, AppTimeZoneRevision::shared()));
    const auto approve = [&] { return current<QAbstractButton>(*section, kApproveInLinkButton); };
    ASSERT_NE(approve(), nullptr);
    EXPECT_FALSE(approve()->isEnabled());

    const QUrl approval(QStringLiteral("https://link.example/approve/1"));
    sheet->setLinkApprovalURL(approval);
    // click() on a disabled button does nothing, so the page recorded below also proves that
    // setting the address turned the button on.
    approve()->click();
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{approval});

    for (const QString& refused : {QStringLiteral("file:///etc/passwd"), QStringLiteral("x-custom://a")}) {
        log.clear(); // the fixture's, which also takes the system log
        sheet->setLinkApprovalURL(QUrl(refused));
        approve()->click();
        // section(u':', 0, 0) keeps the text before the first colon, so the two expected texts end
        // in "file" and "x-custom".
        EXPECT_TRUE(log.contains(QStringLiteral("SafeURLOpener: refused URL with disallowed scheme: ")
                                 + refused.section(u':', 0, 0)))
            << refused.toStdString();
    }
    // Still the one page from before the loop: neither refused address got to the workspace.
    EXPECT_EQ(workspace.fake->opened().size(), 1);

    // The reply moved on before the click landed.
    sheet->setLinkApprovalURL(approval);
    sheet->setIsAwaitingLinkApproval(false);
    // Called directly, since a redraw may have taken the button away. The address is a good one
    // again, so it is the cleared flag that keeps the page from opening.
    openLinkApproval(*sheet);
    EXPECT_EQ(workspace.fake->opened().size(), 1);

    // Finish in Link while the wallet still needs setting up.
    const QUrl setup(QStringLiteral("https://link.example/setup"));
    // With this blocker, and the awaiting flag cleared above, the section offers the set-up
    // button.
    waiting.blockers = {QStringLiteral("link_setup_required")};
    sheet->setLastConfirmResponse(waiting);
    sheet->setLinkSetupURL(setup);
    // Fetched after the last change to the sheet, so no redraw comes between finding the button
    // and clicking it.
    QAbstractButton* finish = current<QAbstractButton>(*section, kFinishInLinkButton);
    ASSERT_NE(finish, nullptr);
    finish->click();
    EXPECT_EQ(workspace.fake->opened().last(), setup);
    sheet->setIsAwaitingLinkApproval(true); // no longer needs the set-up
    openLinkSetup(*sheet);
    // One approval page and one set-up page: the call just made added nothing.
    EXPECT_EQ(workspace.fake->opened().size(), 2);

    // Opening a Link page counts neither as an action taken on the sheet nor as an event for
    // analytics.
    EXPECT_FALSE(sheet->tookAction());
    EXPECT_TRUE(captured.isEmpty());
}

// Drives the whole sheet view instead of a single section, from the prepared cart through the
// press of the primary button to the Link approval. The view is refreshed by hand after the test
// changes the model.
TEST_F(CheckoutStatusTest, TheSheetCarriesTheSectionsAndTheirControls)
{
    CommercePurchaseSheetView view(AppTimeZoneRevision::shared(), *sheet);
    CommercePrepareResponse reply = prepareFixture(kShopifyCart);
    // 41.30 is the price on the sheet when the button is pressed; 45.99 is the grand total of the
    // run that follows.
    reply.purchaseSheet.currentPrice = 41.30;
    applyReply(reply);
    view.refresh();
    // Pressed on the sheet: the run it starts asks to sign what the sheet showed.
    ASSERT_TRUE(view.primaryButton()->isEnabled());
    view.primaryButton()->click();
    signingRunAsShown(*sheet, QStringLiteral("45.99"));
    view.refresh();
    QAbstractButton* raise = current<QAbstractButton>(*view.card(SheetSectionID::action), kRaiseLimitButton);
    ASSERT_NE(raise, nullptr);
    raise->click();
    // The step counts from the whole part here too: 45.99 gives 45 + 1 = 46.00.
    EXPECT_EQ(sheet->executorCapOverride(), "46.00");
    EXPECT_EQ(current<QLabel>(view, kSpendingLimitLabel)->text(), "Spending limit: up to USD 46.00");

    // One sentence per section, each in its own card.
    const auto texts = [&](SheetSectionID id) {
        // contains() on a QStringList compares entire entries, so each sentence below has to be
        // the full text of one label in that card.
        QStringList out;
        for (const QLabel* label : view.card(id)->content()->findChildren<QLabel*>())
            out.append(label->text());
        return out;
    };
    EXPECT_TRUE(
        texts(SheetSectionID::nextStep).contains("Click Buy with Link to place this order at the confirmed total."));
    EXPECT_TRUE(texts(SheetSectionID::safety).contains("Waiting for your confirmation"));
    EXPECT_TRUE(texts(SheetSectionID::checkoutPlan).contains("Fill your saved shipping address"));

    sheet->setLastConfirmResponse(confirmFixture(kConfirmLinkWaiting));
    sheet->setIsAwaitingLinkApproval(true);
    view.refresh();
    // The card shows its title in capitals; confirmationCardTitle gives "Link Approval" for the
    // same state.
    EXPECT_EQ(view.card(SheetSectionID::confirmation)->shownTitle(), "LINK APPROVAL");
    EXPECT_NE(current<QAbstractButton>(*view.card(SheetSectionID::confirmation), kApproveInLinkButton), nullptr);
}

} // namespace
} // namespace orvane::testing
