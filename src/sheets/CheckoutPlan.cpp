/*
 * Turns a prepare reply, and for some texts the model's run state, into the words and pass marks
 * that the sheet draws. Nothing is stored here, so a result is only as current as the model and
 * reply it was computed from. Most answers hinge on whether the reply is a fallback search, which
 * goes without a cart and is therefore judged more leniently than a checkout. Where several states
 * can hold at once, the order of the tests decides which one the user reads.
 */
#include "sheets/CheckoutPlan.h"

#include "checkout/CheckoutRouteText.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePaymentRailSummary.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommercePurchaseSheet.h"
#include "purchases/PurchaseReasonCopy.h"
#include "sheets/CommercePurchaseSheetLayout.h"

#include <QCoreApplication>

namespace orvane {

namespace {

QString trPlan(const char* text)
{
    return QCoreApplication::translate("CheckoutPlan", text);
}

bool isFallbackSearch(const CommercePrepareResponse& reply)
{
    return reply.purchaseSheet.mode == CommercePurchaseSheet::kModeFallbackSearch;
}

bool isReady(const CommercePrepareResponse& reply)
{
    return reply.status == CommercePrepareResponse::kStatusReady;
}

// A missing rail is treated as checkout-assist only, and a status that matches none of the three
// tests ends with the same words, so an unknown status never reads as ready.
QString railStatusText(const std::optional<CommercePaymentRailSummary>& rail)
{
    const QString status = rail ? rail->status : QString(CommercePaymentRailSummary::kStatusCheckoutAssistOnly);
    if (status == CommercePaymentRailSummary::kStatusReady)
        return trPlan("Ready");
    if (status == CommercePaymentRailSummary::kStatusSearchOnly)
        return trPlan("Search Only");
    if (status == CommercePaymentRailSummary::kStatusBlocked)
        return trPlan("Blocked");
    return trPlan("Assist Only");
}

} // namespace

QList<SafetyDisplayRow> safetyRows(const PurchaseBlockModel& model, const CommercePrepareResponse& reply)
{
    const CommercePurchaseSheet& sheet = reply.purchaseSheet;
    const bool fallback = isFallbackSearch(reply);
    const bool ready = isReady(reply);
    QList<SafetyDisplayRow> rows;

    const bool hasProduct = !sheet.productName.isEmpty();
    rows.append({trPlan("Product"), hasProduct ? sheet.productName : trPlan("Needs confirmation"), hasProduct});

    const bool hasMerchant = !sheet.merchantName.isEmpty();
    // Text and mark are decided apart: a search address is enough to pass, even while the name is
    // empty and the row still asks for a merchant.
    rows.append({trPlan("Merchant"), hasMerchant ? sheet.merchantName : trPlan("Choose merchant"),
                 hasMerchant || sheet.openSearchUrl.has_value()});

    const bool personalized = reply.buyerFitSummary && reply.buyerFitSummary->personalized;
    // This row informs and does not block: it passes with or without matched history.
    rows.append(
        {trPlan("Evidence"), personalized ? trPlan("Gmail history matched") : trPlan("Search-only suggestion"), true});

    // A search needs no price, so it passes first. Otherwise either a current or a last price
    // passes, and with neither the row passes only if the reply is ready.
    if (fallback)
        rows.append({trPlan("Price"), trPlan("Not used for search"), true});
    else if (sheet.currentPrice || sheet.lastPrice)
        rows.append({trPlan("Price"), trPlan("Visible or revalidated"), true});
    else
        rows.append({trPlan("Price"), trPlan("Needs revalidation"), ready});

    if (fallback)
        rows.append({trPlan("Checkout"), trPlan("Marketplace/search fallback only"), true});
    else
        rows.append({trPlan("Checkout"), ready ? trPlan("Assist ready") : trPlan("Assist paused"), ready});

    const auto& rail = reply.paymentRailSummary;
    // The text and the mark differ for a missing rail: it reads "Assist Only", yet passes only for
    // a fallback search, since there is no rail to call safe for confirming.
    rows.append({trPlan("Payment"), railStatusText(rail), fallback || (rail && rail->safeForConfirm)});

    // A settled order is tested before a pending confirmation, so a placed order is not described
    // as still waiting.
    QString finalOrder = trPlan("Only you can place it");
    if (isSettled(model))
        finalOrder = trPlan("Order placed");
    else if (model.canRequestLinkSpend())
        finalOrder = trPlan("Waiting for your confirmation");
    rows.append({trPlan("Final order"), finalOrder, true});

    // A copy, so the blockers can be added without touching the reply. The reply's warnings stay
    // in front of the run step's blockers in the one list that is turned into copy.
    QStringList attention = reply.warnings;
    if (model.lastRunStep() && model.lastRunStep()->blockers)
        attention += *model.lastRunStep()->blockers;
    if (!attention.isEmpty())
        rows.append({trPlan("Paused"), PurchaseReasonCopy::copy(attention), false});
    return rows;
}

QString nextStepText(const PurchaseBlockModel& model, const CommercePrepareResponse& reply)
{
    const CommercePurchaseSheet& sheet = reply.purchaseSheet;
    const bool fallback = isFallbackSearch(reply);
    // The finished order comes first and the order that can be placed now comes second; the later
    // hints about preparing would mislead in either state.
    if (isSettled(model))
        return trPlan("Order placed with ") + model.merchantName() + u'.';
    if (model.canRequestLinkSpend())
        return trPlan("Click ") + model.primaryButtonTitle() + trPlan(" to place this order at the confirmed total.");
    // Needs a store page to point to; without one the chain goes on to the run message and the
    // general hints.
    if (model.checkoutUnavailableCodes() && !fallback && model.storePageURL())
        return trPlan("Open ") + model.merchantName() + trPlan(" to finish this order there.");
    // An empty message counts as none, so the user is not left with a blank next step.
    if (const auto& message = model.runMessage(); message && !message->isEmpty())
        return *message;
    if (fallback) {
        return sheet.openSearchUrl
                   ? trPlan("Click Search Merchant to open the selected merchant search. The agent will "
                            "not prepare a cart for this fallback.")
                   : trPlan("Pick a merchant, then search. This path intentionally avoids cart "
                            "preparation.");
    }
    if (sheet.needsConfirmation == true)
        return trPlan("Confirm the product or merchant choice, then refresh the sheet.");
    if (isReady(reply)) {
        const PurchaseBlockModel::CheckoutRoute route = model.checkoutRoute();
        // The route's own sentence wins; the hint for the link type stands in when the route has
        // none.
        return routeDescription(route.mechanism, route.outcome, sheet.checkoutLinkType, sheet.merchantName)
            .value_or(prepareCheckoutHint(sheet.checkoutLinkType, sheet.merchantName));
    }
    return trPlan("The agent needs stronger product, merchant, or checkout evidence before it can prepare a cart.");
}

SearchLook searchLook(const CommercePrepareResponse& reply)
{
    const std::optional<QString>& url = reply.purchaseSheet.openSearchUrl;
    SearchLook look;
    look.sentence = url ? trPlan(
                        "Search the selected merchant. No cart is prepared and no checkout automation runs for "
                        "this fallback.")
                        : trPlan("Choose a merchant to search.");
    // An empty address stays unset, so buildSearch adds no blank paragraph for it.
    if (url && !url->isEmpty())
        look.url = *url;
    return look;
}

CheckoutPlanLook checkoutPlanLook(const CommercePrepareResponse& reply)
{
    CheckoutPlanLook look;
    const QStringList& plan = reply.purchaseSheet.checkoutPlan;
    // The steps are empty in this case too, so the section shows this sentence in place of a
    // numbered list, with any warning still below it.
    if (plan.isEmpty())
        look.emptyText = trPlan("Checkout assist is not available for this selection yet.");
    look.steps = plan;
    if (!reply.warnings.isEmpty())
        look.warning = PurchaseReasonCopy::copy(reply.warnings);
    return look;
}

} // namespace orvane
