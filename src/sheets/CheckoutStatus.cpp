/*
 * Reduces the model's purchase state to what the Action and Confirmation sections show. Each
 * section first gathers a small set of flags, then picks its title, symbol, message and colours
 * from them, so these parts rest on one reading of the state. Several flags can be true together,
 * which makes the order of the tests part of the rules: a settled order, for example, comes ahead
 * of other states in the titles. The functions that open Link's pages read the model again when
 * called, and do nothing if the state no longer fits.
 */
#include "sheets/CheckoutStatus.h"

#include "agent/FeatureMigrationManager.h"
#include "agent/LinkVerificationPrompt.h"
#include "checkout/CheckoutRouteText.h"
#include "checkout/ExecutorCap.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommercePurchaseSheet.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "foundation/strict/Strict.h"
#include "platform/ChildProcess.h"
#include "purchases/PurchaseReasonCopy.h"
#include "sheets/CommercePurchaseSheetLayout.h"

#include <QCoreApplication>

namespace orvane {

namespace {

QString trStatus(const char* text)
{
    return QCoreApplication::translate("CheckoutStatus", text);
}

// A limit or total beyond what a 64-bit whole number holds counts as one that does not read.
std::optional<qint64> wholeLimit(const QString& text)
{
    const std::optional<double> value = strict::parseDouble(text);
    // Text that does not parse and a number that wholeUnitsDown refuses both end as no value,
    // which spendingLimitLook takes as no stepper at all.
    return value ? wholeUnitsDown(*value) : std::nullopt;
}

// A pending purchase elsewhere is named before this one's own button title, so the title does not
// invite a click that has to wait. The reply's label comes next, and the fixed texts are used only
// when there is no label.
QString actionTitle(const ActionSectionState& s, const PurchaseBlockModel& model)
{
    if (s.placed)
        return trStatus("Order Placed");
    if (s.spendPending)
        return trStatus("Another Link purchase is pending");
    if (s.awaiting || s.canApprove)
        return model.primaryButtonTitle();
    if (model.prepared() && model.prepared()->purchaseSheet.primaryActionLabel)
        return *model.prepared()->purchaseSheet.primaryActionLabel;
    if (s.fallbackSearch)
        return trStatus("Search Merchant");
    return trStatus("Prepare Checkout");
}

} // namespace

bool linkSpendRunning(const PurchaseBlockModel& model)
{
    const FeatureMigrationManager* manager = model.dependencies().featureMigration;
    // A missing manager or process counts as nothing running.
    return manager && manager->linkSpendProcess && manager->linkSpendProcess->isRunning();
}

ActionSectionState ActionSectionState::of(const PurchaseBlockModel& model)
{
    ActionSectionState s;
    s.fallbackSearch = isFallbackSearch(model);
    s.canApprove = model.canRequestLinkSpend();
    s.awaiting = model.isAwaitingLinkApproval();
    // While this purchase waits for its own approval, the running spend may be its own, so it is
    // not reported as another one.
    s.spendPending = !s.awaiting && (linkSpendRunning(model) || model.otherLinkSpendWaiting());
    s.placed = isSettled(model);
    // Without a reply `actionable` keeps its default of false, and the section looks paused unless
    // another flag applies.
    if (const auto& prepared = model.prepared()) {
        const CommercePurchaseSheet& sheet = prepared->purchaseSheet;
        // A search needs only an address to open. A checkout needs a ready reply, and one that
        // does not still ask for a choice of product or merchant.
        s.actionable = s.fallbackSearch ? sheet.openSearchUrl.has_value()
                                        : prepared->status == CommercePrepareResponse::kStatusReady
                                              && sheet.needsConfirmation != true;
    }
    return s;
}

std::optional<SpendingLimitLook> spendingLimitLook(const PurchaseBlockModel& model)
{
    const std::optional<ExecutorCapRange> bounds = model.linkCapRange();
    const std::optional<PurchaseTerms> terms = model.pendingSigningTerms();
    // Terms that don't read offer no limit to move: the detail sentence says so.
    if (!bounds || !terms || !signingTermsReadable(*terms))
        return std::nullopt;
    // The user's own limit wins; until one is set, the confirmed total is the limit. With a total
    // of 48.20 in USD and no override the label reads "Spending limit: up to USD 48.20".
    const QString limit = model.executorCapOverride().value_or(terms->confirmedGrandTotal);
    const std::optional<qint64> whole = wholeLimit(limit);
    if (!whole)
        return std::nullopt;
    // Once the approval went out, Link has this limit: the stepper shows it and no longer moves.
    const bool movable = !model.capLocked();
    // Both comparisons are strict, so a button goes dead at its end of the range. With bounds 40
    // and 60, a whole limit of 40 can only be raised, 60 can only be lowered and 50 allows both.
    return SpendingLimitLook{trStatus("Spending limit: up to ") + terms->currency + u' ' + limit,
                             movable && bounds->lower < *whole, movable && *whole < bounds->upper};
}

// Returns the first sentence that fits, from the most settled state to the least. States in which
// Link is already busy come before anything about starting, so the user is not told to begin a
// second purchase.
QString actionDetailText(const PurchaseBlockModel& model)
{
    if (isSettled(model))
        return trStatus("The order was placed with your confirmed total.");
    if (model.isAwaitingLinkApproval())
        return trStatus("Approve this purchase in Link to continue. Keep Nembry open.");
    if (linkSpendRunning(model))
        return trStatus("Finish the Link purchase already open on this computer before starting another.");
    if (const std::optional<QString> other = model.otherLinkSpendWaiting())
        return *other;
    // A reason not to sign matters only while the order could be requested, and it goes before the
    // store's price notice and the promise to place the order.
    if (const std::optional<QString> stop = sheetSigningStop(model); stop && model.canRequestLinkSpend())
        return *stop;
    if (const std::optional<QString> raised = sheetStorePriceSaid(model); raised && model.canRequestLinkSpend())
        return *raised;
    if (model.canRequestLinkSpend()) {
        // Link's approval text, when the model has one, replaces the general sentence.
        if (const std::optional<QString> approval = model.linkApprovalText())
            return *approval;
        return trStatus("Places this order with ") + model.merchantName()
               + trStatus(" at exactly the confirmed total.");
    }
    const bool fallback = isFallbackSearch(model);
    // A fallback search passes over these codes, since they concern a checkout it does not
    // attempt, and gets its own sentence below.
    if (const std::optional<QStringList> blockers = model.checkoutUnavailableCodes(); blockers && !fallback)
        return PurchaseReasonCopy::copy(*blockers);
    if (fallback)
        return trStatus(
            "Opens search on the selected merchant. No cart URL is created and checkout automation stays off.");
    const auto& prepared = model.prepared();
    if (prepared && prepared->purchaseSheet.needsConfirmation == true)
        return trStatus("Choose a product and merchant before checkout assist can run.");
    if (prepared && prepared->status == CommercePrepareResponse::kStatusReady) {
        const CommercePurchaseSheet& sheet = prepared->purchaseSheet;
        const PurchaseBlockModel::CheckoutRoute route = model.checkoutRoute();
        // From the specific to the general: the route's sentence, then the hint for the two Amazon
        // link types, then the sentence about a prepared cart.
        if (const std::optional<QString> sentence = routeDescription(route.mechanism, route.outcome,
                                                                     sheet.checkoutLinkType, sheet.merchantName))
            return *sentence;
        if (sheet.checkoutLinkType == CommercePurchaseSheet::kLinkAmazonProductUrl
            || sheet.checkoutLinkType == CommercePurchaseSheet::kLinkAmazonAddToCartUrl)
            return prepareCheckoutHint(sheet.checkoutLinkType, sheet.merchantName);
        return trStatus(
            "Creates a checkout-assist run, opens a prepared cart, and stops before final order placement.");
    }
    return trStatus("Waiting for enough product, merchant, and checkout evidence.");
}

ActionSectionLook actionSectionLook(const PurchaseBlockModel& model)
{
    const ActionSectionState s = ActionSectionState::of(model);
    ActionSectionLook look;
    look.title = actionTitle(s, model);
    // Waiting is tested first, so the clock wins over the check mark while an approval is
    // outstanding.
    if (s.awaiting) {
        look.symbol = QStringLiteral("clock.fill");
        look.symbolColor = SheetColor::orange;
    } else if (s.canApprove || s.placed) {
        look.symbol = QStringLiteral("checkmark.circle.fill");
        look.symbolColor = SheetColor::green;
    } else if (s.actionable) {
        look.symbol = s.fallbackSearch ? QStringLiteral("magnifyingglass.circle.fill")
                                       : QStringLiteral("cart.badge.plus");
        look.symbolColor = SheetColor::blue;
    } else {
        look.symbol = QStringLiteral("pause.circle.fill");
        look.symbolColor = SheetColor::orange;
    }

    // Here a pending purchase elsewhere outranks `canApprove`: the pill reads "Waiting" and not
    // "Ready" even if this order could otherwise be requested.
    if (s.placed)
        look.pill.text = trStatus("Done");
    else if (s.awaiting || s.spendPending)
        look.pill.text = trStatus("Waiting");
    else if (s.canApprove)
        look.pill.text = trStatus("Ready");
    else if (s.actionable)
        look.pill.text = trStatus("Available");
    else
        look.pill.text = trStatus("Paused");
    // Green needs a positive state and nothing to wait for. With `actionable` true the pill is
    // green, but with `spendPending` or `awaiting` also true it turns orange.
    const bool good = !s.spendPending && (s.canApprove || s.placed || s.actionable);
    look.pill.color = !s.awaiting && good ? SheetColor::green : SheetColor::orange;

    look.detail = actionDetailText(model);
    // No stepper while the order is being confirmed, so the limit cannot be moved under a
    // confirmation already on its way.
    if (s.canApprove && !model.isConfirmingOrder())
        look.stepper = spendingLimitLook(model);
    return look;
}

// Combines the reply, which is fixed once received, with the model's present state. The same reply
// can therefore go from active to paused when the model stops waiting for Link.
ConfirmationFlags ConfirmationFlags::of(const CommerceRunConfirmResponse& reply, const PurchaseBlockModel& model)
{
    ConfirmationFlags f;
    // Waiting for the user is not enough by itself: one of the two payment blockers must also be
    // there.
    f.linkCase = reply.state == CommerceRunState::kWaitingForUser
                 && (reply.blockers.contains(CommerceRunCode::kPaymentApprovalPending)
                     || reply.blockers.contains(CommerceRunCode::kPaymentActionRequired));
    f.agentWorking = reply.state == CommerceRunState::kRunning
                     && reply.safetyStatus == CommerceRunStep::kExecutorQueued;
    // These two split the Link case by whether the model still waits, so at most one of them is
    // true, and neither is outside that case.
    f.approvalActive = f.linkCase && model.isAwaitingLinkApproval();
    f.approvalPaused = f.linkCase && !model.isAwaitingLinkApproval();
    f.settled = reply.settled;
    return f;
}

// Anything that is neither settled nor still in progress gets the warning sign, a paused approval
// included.
QString confirmationSymbol(const ConfirmationFlags& flags)
{
    if (flags.settled)
        return QStringLiteral("checkmark.circle.fill");
    if (flags.agentWorking || flags.approvalActive)
        return QStringLiteral("clock.fill");
    return QStringLiteral("exclamationmark.triangle.fill");
}

QString confirmationCardTitle(const ConfirmationFlags& flags)
{
    return flags.linkCase ? trStatus("Link Approval") : trStatus("Order Confirmation");
}

// The amount has two decimals and a point whatever the locale. 48.5 gives "$48.50" for USD or a
// missing currency, and "EUR 48.50" for EUR.
QString orderTotalText(const std::optional<CommerceOrderConfirmation>& order)
{
    // A missing total is shown as "None" and not as zero, which would read as a real amount.
    if (!order || !order->total)
        return trStatus("None");
    const QString amount = QString::number(*order->total, 'f', 2);
    const QString currency = order->currency.value_or(QString());
    if (currency.isEmpty() || currency == u"USD")
        return u'$' + amount;
    return currency + u' ' + amount;
}

std::optional<ConfirmationLook> confirmationLook(const PurchaseBlockModel& model)
{
    const auto& reply = model.lastConfirmResponse();
    // No confirm reply means no section, not an empty one.
    if (!reply)
        return std::nullopt;
    const ConfirmationFlags f = ConfirmationFlags::of(*reply, model);
    ConfirmationLook look;
    // The flags from the reply are tried first; the model is asked about an unknown outcome only
    // when none applies, and "Order not placed" is said only after that.
    if (f.settled)
        look.title = trStatus("Order placed");
    else if (f.agentWorking)
        look.title = trStatus("Shopping agent working");
    else if (f.approvalActive)
        look.title = trStatus("Waiting for Link approval");
    else if (f.approvalPaused)
        look.title = trStatus("Link approval paused");
    else if (model.confirmLeftOrderUnknown())
        look.title = trStatus("Order status unknown");
    else
        look.title = trStatus("Order not placed");

    // The order confirmation is preferred, and the reply's plain order is used only when there is
    // none.
    const std::optional<CommerceOrderConfirmation>& order = reply->orderConfirmation ? reply->orderConfirmation
                                                                                     : reply->order;
    if (order) {
        // A missing ID does not hide the cells: it reads "None" beside the total. The stronger
        // colour is kept for a settled order.
        look.order = OrderSummaryLook{order->orderId.value_or(trStatus("None")), orderTotalText(order),
                                      f.settled ? SheetColor::primary : SheetColor::secondary};
    }

    // An active approval has no branch here and ends in the last one. Its reply holds at least one
    // of the payment blockers, so there is always something to turn into copy.
    if (f.settled)
        look.message = reply->message;
    else if (f.agentWorking)
        look.message = trStatus(
            "The shopping agent is checking out in Chrome; it places the order only at a total within "
            "your limit.");
    else if (f.approvalPaused)
        look.message = trStatus("Try ") + model.primaryButtonTitle() + trStatus(" again to resume this Link approval.");
    else
        look.message = PurchaseReasonCopy::copy(reply->blockers);

    // Read from the model and not from the flags, so the setup button can appear beside any of the
    // titles above.
    look.showsFinishInLink = model.needsLinkSetup();
    look.showsApprovalRow = f.approvalActive;
    // The approval row may be shown before there is an address; its button stays disabled until a
    // redraw finds one.
    look.approvalEnabled = model.linkApprovalURL().has_value();
    return look;
}

// Needs both the wish for setup and an address, tested at the moment of the click, and otherwise
// does nothing.
void openLinkSetup(const PurchaseBlockModel& model)
{
    if (model.needsLinkSetup() && model.linkSetupURL())
        LinkVerificationPrompt::openPage(*model.linkSetupURL());
}

// Opens the page only while the model still waits for this approval, so a late click after it has
// ended has no effect.
void openLinkApproval(const PurchaseBlockModel& model)
{
    if (model.isAwaitingLinkApproval() && model.linkApprovalURL())
        LinkVerificationPrompt::openPage(*model.linkApprovalURL());
}

} // namespace orvane
