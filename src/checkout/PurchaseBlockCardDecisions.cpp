/*
 * Decides what the action cards say and which controls they offer, apart from any widget.
 * ActionCardFacts::read copies the state of the purchase and its block into one value, and the
 * functions after it work from that value alone, so the answers for one card agree with each
 * other. The spending limit runs through a chain: cappedTerms applies the user's override,
 * cappedTotal turns the result into a payable number, and the rows, the stepper and its text build
 * on that. A missing or unusable value mostly shows up as an absent row or control, not as an
 * error.
 */
#include "checkout/PurchaseBlockCardDecisions.h"

#include "buyer/BuyerPriceText.h"
#include "buyer/BuyerPurchase.h"
#include "buyer/BuyerRouteText.h"
#include "checkout/ExecutorCap.h"
#include "checkout/ExecutorSigning.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/ReadablePrice.h"
#include "foundation/strict/Strict.h"
#include "purchases/PurchaseLinkDelivery.h"

#include <QUrl>

namespace orvane {

namespace {

const QString kInclTaxAndShipping = QStringLiteral(" incl. tax and shipping");

// The signed-in account's texting handle, through the block's own texting service and session.
QString signedInTextingHandle(const PurchaseBlockModel& block)
{
    const PurchaseBlockModel::Dependencies& deps = block.dependencies();
    // Without a texting service or a way to ask for the session, the handle is empty.
    if (!deps.purchaseLinks || !deps.signedInUserID)
        return {};
    return deps.purchaseLinks->handle(deps.signedInUserID());
}

} // namespace

// The order matters in three places: `drawn` must be set before the two stops that are checked
// against it, signingStop before pressStop is compared with it, and isAwaitingLinkApproval before
// it decides on otherLinkWait.
ActionCardFacts ActionCardFacts::read(const BuyerPurchase& purchase, const PurchaseBlockModel& block)
{
    ActionCardFacts facts;
    facts.storeLabel = purchase.storeLabel();
    facts.effectiveMechanism = purchase.effectiveMechanism();
    facts.affiliateDisclosure = purchase.affiliateDisclosure();
    facts.runOpenURL = purchase.runOpenURL();
    facts.canSendToIPhone = purchase.canSendToIPhone();
    facts.isSendingToIPhone = purchase.isSendingToIPhone();
    facts.phoneMessage = purchase.phoneMessage();

    // Before the first run step these fields keep their defaults. A total that doesn't parse as a
    // number is left empty too, so no "Total" row is drawn from it.
    if (const auto& step = block.lastRunStep()) {
        facts.stepKey = step->stepKey;
        facts.prefillApplied = step->prefillApplied.value_or(false);
        if (step->checkoutTotal)
            facts.checkoutTotal = strict::parseDouble(*step->checkoutTotal);
        facts.checkoutCurrency = step->checkoutCurrency;
    }
    facts.runMessage = block.runMessage();
    facts.isPreparingCheckout = block.isPreparingCheckout();
    facts.isConfirmingOrder = block.isConfirmingOrder();
    facts.isCheckingSetup = block.isCheckingSetup();
    facts.isAwaitingLinkApproval = block.isAwaitingLinkApproval();
    facts.hasLinkApprovalURL = block.linkApprovalURL().has_value();
    facts.needsLinkSetup = block.needsLinkSetup();
    facts.canRequestLinkSpend = block.canRequestLinkSpend();
    facts.primaryButtonTitle = block.primaryButtonTitle();
    facts.canSendToPhone = block.canSendToPhone();
    facts.isSendingToPhone = block.isSendingToPhone();
    facts.merchantName = block.merchantName();
    facts.pendingTerms = block.pendingSigningTerms();
    facts.executorCapOverride = block.executorCapOverride();
    facts.linkCapRange = block.linkCapRange();
    facts.drawn = purchase.shownPurchase();
    facts.textingHandle = signedInTextingHandle(block);
    facts.capLocked = block.capLocked();
    facts.signingStop = block.signingStopAgainst(facts.drawn);
    facts.termsStopped = block.termsStopAgainst(facts.drawn).has_value();
    // Kept only when it differs from the stop for the drawn purchase. If both read the same,
    // signingStop alone carries the sentence; if the drawn purchase has no stop but the block
    // still holds one, it becomes the press stop.
    if (std::optional<QString> stop = block.signingStop(); stop != facts.signingStop)
        facts.pressStop = std::move(stop);
    // During the wait for this purchase's own approval, no other spend is reported.
    if (!facts.isAwaitingLinkApproval)
        facts.otherLinkWait = block.otherLinkSpendWaiting();
    return facts;
}

// --- The shopping-agent start card ---

StartCardTexts startCardTexts(const ActionCardFacts& facts)
{
    // Only "cart_start" selects the Chrome cart. Every other step key, an empty one included, gets
    // the cloud browser texts.
    if (facts.stepKey == QLatin1String("cart_start"))
        return {true, QStringLiteral("Chrome · ") + facts.storeLabel,
                QStringLiteral("The shopping agent opens this item in your Chrome, adds it to your Amazon cart and "
                               "stops there. It tells Amazon it is an agent. You place the order on Amazon."),
                QStringLiteral("Add to Amazon cart")};
    return {false, QStringLiteral("Cloud browser · ") + facts.storeLabel,
            QStringLiteral("A secure cloud browser fills the cart and your saved address, then stops at payment. It "
                           "never sees your card."),
            QStringLiteral("Start the cloud browser")};
}

// Treats an empty message like a missing one, which lets approvalRouteExplanation fall back to its
// own sentence.
std::optional<QString> runMessageLine(const ActionCardFacts& facts)
{
    if (!facts.runMessage || facts.runMessage->isEmpty())
        return std::nullopt;
    return facts.runMessage;
}

// --- The Link approval card ---

std::optional<PurchaseTerms> cappedTerms(const ActionCardFacts& facts)
{
    // Without an override the store's terms pass through unchanged, and without terms the result
    // is none, even when an override is set.
    if (!facts.pendingTerms || !facts.executorCapOverride)
        return facts.pendingTerms;
    return replacingGrandTotal(*facts.pendingTerms, *facts.executorCapOverride);
}

std::optional<double> cappedTotal(const ActionCardFacts& facts)
{
    const std::optional<PurchaseTerms> terms = cappedTerms(facts);
    if (!terms)
        return std::nullopt;
    // The total is text in the terms. If it doesn't parse, or isPayableAmount refuses it, there is
    // no total, and both the "Up to" row and the stepper disappear.
    const std::optional<double> total = strict::parseDouble(terms->confirmedGrandTotal);
    return total && isPayableAmount(*total) ? total : std::nullopt;
}

QString approvalCardLabel(const ActionCardFacts& facts)
{
    return facts.pendingTerms ? QStringLiteral("Spending limit") : QStringLiteral("Buy here · ") + facts.storeLabel;
}

// The item row is always there; variant, price and store are added only when the purchase has
// them, so callers can't rely on a row's position.
QList<SummaryRow> shownPurchaseRows(const ShownPurchase& shown)
{
    QList<SummaryRow> rows{{QStringLiteral("Item"), shownItem(shown)}};
    if (const QString variant = shownVariant(shown); !variant.isEmpty())
        rows.append({QStringLiteral("Variant"), variant});
    if (const std::optional<double> price = shownUnitPrice(shown))
        rows.append({QStringLiteral("Price"), buyerPriceText(*price, shown.currency)});
    if (const QString store = shownStoreLine(shown); !store.isEmpty())
        rows.append({QStringLiteral("Store"), store});
    return rows;
}

QList<SummaryRow> summaryRows(const ActionCardFacts& facts)
{
    // What the press keeps is what the rows draw: the store's terms are held against it, never shown in its place.
    QList<SummaryRow> rows = shownPurchaseRows(facts.drawn);
    if (const std::optional<PurchaseTerms> terms = cappedTerms(facts)) {
        // The one-time card works at that store alone.
        for (SummaryRow& row : rows) {
            // The row is found by its label, so this text must stay the same as the one in
            // shownPurchaseRows. A value "Corner Shop" becomes "Corner Shop only"; without a store
            // row nothing is added.
            if (row.label == QLatin1String("Store"))
                row.value += QStringLiteral(" only");
        }
        // Terms that can't be signed have no limit to show: "Up to" would read as one the user set.
        if (const std::optional<double> total = cappedTotal(facts); total && !facts.termsStopped)
            rows.append({QStringLiteral("Up to"), buyerPriceText(*total, terms->currency) + kInclTaxAndShipping});
        rows.append({QStringLiteral("Pay with"), QStringLiteral("A one-time Link card, for this purchase only")});
        // Returning here keeps the checkout's "Total" off a card that has terms, so a limit and a
        // total never stand side by side.
        return rows;
    }
    // A total without a currency of its own is shown in the currency of the drawn purchase.
    if (facts.checkoutTotal)
        rows.append({QStringLiteral("Total"),
                     buyerPriceText(*facts.checkoutTotal, facts.checkoutCurrency.value_or(facts.drawn.currency))
                         + kInclTaxAndShipping});
    return rows;
}

bool showsLinkCapStepper(const ActionCardFacts& facts)
{
    // Asks for everything the "Up to" row needs and an adjustable range besides, so the stepper
    // doesn't appear without the row it changes.
    return facts.linkCapRange && facts.pendingTerms && cappedTotal(facts) && !facts.termsStopped;
}

std::optional<QString> linkCapText(const ActionCardFacts& facts)
{
    const std::optional<double> total = cappedTotal(facts);
    if (!total)
        return std::nullopt;
    // cappedTotal has a value only when cappedTerms has one, so the dereference holds.
    return buyerPriceText(*total, cappedTerms(facts)->currency);
}

QString primaryTitle(const ActionCardFacts& facts)
{
    // With terms the confirmation is a question to Link, without them the order itself, so the
    // busy title differs.
    if (facts.isConfirmingOrder)
        return facts.pendingTerms ? QStringLiteral("Asking Link…") : QStringLiteral("Placing order…");
    return facts.primaryButtonTitle;
}

ApprovalControls approvalControls(const ActionCardFacts& facts)
{
    ApprovalControls controls;
    controls.awaitingApproval = facts.isAwaitingLinkApproval;
    controls.approveEnabled = facts.isAwaitingLinkApproval && facts.hasLinkApprovalURL;
    controls.showsFinishInLink = !facts.isAwaitingLinkApproval && facts.needsLinkSetup;
    controls.primaryTitle = primaryTitle(facts);
    // Each of these alone disables the button: no spend can be requested, an order is being
    // confirmed, the set-up is being checked, or the drawn purchase has a signing stop. A press
    // stop isn't among them, so the user can press again.
    controls.primaryEnabled = facts.canRequestLinkSpend && !facts.isConfirmingOrder && !facts.isCheckingSetup
                              && !facts.signingStop;
    controls.stepperEnabled = !facts.isConfirmingOrder && !facts.isAwaitingLinkApproval && !facts.capLocked;
    controls.cancelEnabled = !facts.isConfirmingOrder;
    return controls;
}

QString approvalRouteExplanation(const ActionCardFacts& facts)
{
    // A message from the run takes the place of the route's standing explanation, whatever the
    // mechanism.
    if (const std::optional<QString> message = runMessageLine(facts))
        return *message;
    if (facts.effectiveMechanism == QLatin1String("local_executor"))
        return QStringLiteral("The shopping agent checks out from this computer. Nembry places the order once you "
                              "approve in Link, never above your limit.");
    if (facts.effectiveMechanism == QLatin1String("cloud_executor"))
        return QStringLiteral(
            "A secure cloud browser fills the cart and address and stops at payment. It never sees your card.");
    // Reached by any mechanism other than the two executors above.
    return QStringLiteral("Placed through ") + facts.merchantName
           + QStringLiteral("’s own checkout after you confirm.");
}

// --- The opened-in-browser section ---

bool payNotePrefilled(const ActionCardFacts& facts)
{
    return facts.prefillApplied;
}

QString payNote(const ActionCardFacts& facts)
{
    return routePayNote(facts.effectiveMechanism, facts.storeLabel, payNotePrefilled(facts));
}

PhoneButtons phoneButtons(const ActionCardFacts& facts)
{
    PhoneButtons buttons;
    buttons.showsCard = facts.runOpenURL.has_value();
    // With no link there is nothing to send, so the remaining fields keep their defaults and the
    // texting title isn't worked out.
    if (!buttons.showsCard)
        return buttons;
    buttons.showsSendToIPhone = facts.canSendToIPhone;
    // Showing and enabling are separate: a button whose sending is under way stays in place,
    // disabled.
    buttons.sendToIPhoneEnabled = !facts.isSendingToIPhone;
    buttons.showsTextIt = facts.canSendToPhone;
    buttons.textItTitle = textItLabel(facts.textingHandle);
    buttons.textItEnabled = !facts.isSendingToPhone;
    return buttons;
}

} // namespace orvane
