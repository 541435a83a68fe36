/*
 * Turns the present state of a reorder sheet into its wording and switches: store and product
 * lines, price and comparison, payment and arrival rows, button title, safety line, order cap and
 * status. One function reads the models and fills a fresh value; it keeps nothing between calls,
 * so a changed model needs another call. Earlier results feed later ones: the store name goes into
 * the safety and status lines, the product line decides whether the brand is repeated, and the
 * settled and opens-store flags steer the closing texts.
 */
#include "sheets/ReorderCopy.h"

#include "buyer/BuyerFact.h"

#include "buyer/ExecutorQueued.h"
#include "checkout/CheckoutRouteText.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "foundation/text/UnicodeText.h"
#include "purchases/PurchaseReasonCopy.h"
#include "sheets/CommercePurchaseSheetLayout.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/MomentPurchaseSheetModel.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

using Kind = PurchaseBlockModel::LoadState::Kind;

// The one run message the status line shows as it is: the set-up check itself failed.
const QString kSetupCheckFailed = QStringLiteral("Couldn't check that buying is set up on this computer. Try again.");
const QString kNothingOrdered = QStringLiteral("Nothing is ordered until you confirm.");

// False when the route names no mechanism, so such a route can still get the rail's cap line and
// the sentence about opening the store.
bool isLinkRoute(const std::optional<QString>& mechanism)
{
    return mechanism && (*mechanism == QLatin1String("checkout_link") || *mechanism == QLatin1String("product_link"));
}

// The text is empty, so whatever draws the row has to go by the kind.
ReorderCopy::Detail checking()
{
    return {ReorderCopy::Detail::Kind::checking, {}};
}

ReorderCopy::Detail detailText(const QString& text)
{
    return {ReorderCopy::Detail::Kind::text, text};
}

// Why the order cannot be placed in this window. Codes that name no reason still say what is missing: the checkout
// here, not the store's own, which the button opens.
QString unavailableHere(const QStringList& codes, const QString& storeName)
{
    // One code with a specific reason sends the whole list to the shared copy. An empty list, or
    // one with only generic codes, gets the store sentence below.
    const bool named = std::ranges::any_of(codes, [](const QString& code) {
        return PurchaseReasonCopy::reason(code) != PurchaseReasonCopy::Reason::generic;
    });
    if (named)
        return PurchaseReasonCopy::copy(codes);
    return QStringLiteral("Checkout in Nembry isn't available at ") + storeName + u'.';
}

} // namespace

ReorderCopy ReorderCopy::of(const MomentPurchaseSheetModel& model)
{
    const CommercePurchaseSheetModel& sheet = model.sheet();
    const RestockCard& card = model.card();
    const std::optional<CommercePrepareResponse>& prepared = sheet.prepared();
    // Points into the prepared response and is non-null exactly when there is one; the route
    // sentence further down dereferences it on the strength of that.
    const CommercePurchaseSheet* reply = prepared ? &prepared->purchaseSheet : nullptr;
    // Whether terms exist chooses the Link wording of the button and the source of the cap line.
    const std::optional<PurchaseTerms> terms = sheet.cappedSigningTerms();
    const std::optional<CommerceRunConfirmResponse>& confirm = sheet.lastConfirmResponse();
    const bool loading = model.isLoading();
    const PurchaseBlockModel::CheckoutRoute route = sheet.checkoutRoute();
    const std::optional<QStringList> blockers = sheet.checkoutUnavailableCodes();
    const bool queued = executorQueued(confirm).value_or(false);
    ReorderCopy copy;

    if (reply && !reply->merchantName.isEmpty())
        copy.storeName = reply->merchantName;
    else if (!card.brand.isEmpty())
        copy.storeName = card.brand;
    else
        copy.storeName = storeLabel(card.merchantDomain);

    // Once prepared, the item row draws the purchase the press buys, every line from its shown value: the quantity
    // and the whole title, the variant, the store beside the merchant's name and the price of one.
    const std::optional<ShownPurchase> shown = model.shownPurchase();
    if (shown && !shown->title.isEmpty())
        copy.productLine = shownItem(*shown);
    else
        copy.productLine = reply && !reply->productName.isEmpty() ? reply->productName : model.productName();

    QStringList subtitle;
    // The brand is left out when the product line already has it in any letter case: brand "Oak"
    // adds nothing to "OAK hand soap".
    if (!card.brand.isEmpty() && !lowercased(copy.productLine).contains(lowercased(card.brand)))
        subtitle << card.brand;
    if (shown) {
        if (const QString variant = shownVariant(*shown); !variant.isEmpty())
            subtitle << variant;
        if (const QString store = shownStoreLine(*shown); !store.isEmpty())
            subtitle << store;
    } else if (const QString domain = model.merchantDomain(); !domain.isEmpty()) {
        subtitle << domain;
    }
    if (!subtitle.isEmpty())
        copy.productSubtitle = subtitle.join(QStringLiteral(" · "));

    const std::optional<double> current = model.currentPrice();
    const std::optional<double> last = model.lastPrice();
    // A shown purchase without a unit price leaves the price empty; it does not fall back to the
    // current or last price, which may belong to other terms than the row draws.
    if (shown)
        copy.priceText = shownUnitPrice(*shown)
                             ? std::optional(reorderPriceText(shown->currency, *shownUnitPrice(*shown)))
                             : std::nullopt;
    else if (current)
        copy.priceText = reorderPriceText(model.currentPriceCurrency(), *current);
    else if (last)
        copy.priceText = reorderPriceText(model.lastPriceCurrency(), *last);

    // Compared with the price drawn above it; a sheet that names no current price draws its last one, which is no
    // news against itself.
    std::optional<double> drawn = current;
    QString drawnCurrency = model.currentPriceCurrency();
    if (shown) {
        // True only with a reply that has no current price while the sheet has no store price
        // either. Clearing the drawn price then suppresses the comparison.
        const bool drawsLast = reply && !reply->currentPrice && !sheetStorePrice(sheet);
        drawn = drawsLast ? std::nullopt : shownUnitPrice(*shown);
        drawnCurrency = shown->currency;
    }
    // With a last price of 12.00 in the same currency, 12.004 differs by 0.004 and counts as the
    // same, while 12.50 gives "was … last time". Amounts in different currencies never count as
    // the same, whatever their numbers.
    if (!drawn || !last)
        copy.priceComparison = {};
    else if (drawnCurrency == model.lastPriceCurrency() && std::abs(*drawn - *last) < 0.005)
        copy.priceComparison = {Comparison::Kind::same, {}};
    else
        copy.priceComparison = {Comparison::Kind::text, QStringLiteral("was ")
                                                            + reorderPriceText(model.lastPriceCurrency(), *last)
                                                            + QStringLiteral(" last time")};

    // The conditional yields a temporary copy, which this reference keeps alive to the end of the
    // function.
    const std::optional<CommercePaymentRailSummary>& rail = prepared ? prepared->paymentRailSummary : std::nullopt;
    if (loading)
        copy.payWithText = checking();
    else if (model.isWaitingForUser() && rail && rail->safeForConfirm
             && rail->provider == QLatin1String("ucp_checkout"))
        copy.payWithText = detailText(QStringLiteral("Agentic checkout (merchant)"));

    if (loading) {
        copy.arrivalText = checking();
    } else if (reply && reply->deliveryEstimate && !trimmed(*reply->deliveryEstimate).isEmpty()) {
        QString estimate = trimmed(*reply->deliveryEstimate);
        // The prefix is eight characters with its space, so "Arrives tomorrow" becomes "tomorrow"
        // and then "Tomorrow".
        if (estimate.startsWith(QLatin1String("arrives "), Qt::CaseInsensitive))
            estimate = estimate.mid(8);
        copy.arrivalText = detailText(capitalizedFirst(estimate));
    }

    copy.orderSettled = confirm && confirm->settled;
    // Blockers count by being present, so even an empty list opens the store. Loading, a running
    // confirmation or a settled order each rule it out.
    copy.opensStore = !loading && !sheet.isConfirmingOrder() && !copy.orderSettled
                      && (sheet.state().kind == Kind::failed || blockers.has_value());

    // The first match wins: a pending Link approval or a queued agent has to be tested before the
    // general confirming state, or its title could be hidden by "Asking Link…" or "Placing
    // order…".
    if (copy.orderSettled)
        copy.primaryTitle = QStringLiteral("Order placed");
    else if (sheet.isAwaitingLinkApproval())
        copy.primaryTitle = QStringLiteral("Approve in Link");
    else if (queued)
        copy.primaryTitle = QStringLiteral("Shopping agent working");
    else if (sheet.isConfirmingOrder())
        copy.primaryTitle = terms ? QStringLiteral("Asking Link…") : QStringLiteral("Placing order…");
    else
        copy.primaryTitle = terms ? QStringLiteral("Buy with Link") : QStringLiteral("Confirm order");

    // While approval is awaited, the button stays enabled only if there is an approval URL to
    // open.
    copy.primaryEnabled = model.canApproveInLink() || (sheet.isAwaitingLinkApproval() && sheet.linkApprovalURL());

    const std::optional<QUrl> store = model.storeURL();
    const bool stepLink = sheet.lastRunStep() && sheet.lastRunStep()->openUrl
                          && !sheet.lastRunStep()->openUrl->isEmpty();
    // Stays false when the store opens through a link route whose last step has a URL; the route's
    // own sentence is then used instead.
    bool safetyDone = false;
    if (copy.opensStore) {
        // Tested first, because saying that nothing is ordered would be wrong once the outcome is
        // unknown.
        if (sheet.confirmLeftOrderUnknown()) {
            copy.safetyText = QStringLiteral("This order may already be placed. Check before ordering again.");
            safetyDone = true;
        } else if (!(isLinkRoute(route.mechanism) && stepLink)) {
            copy.safetyText = store ? QStringLiteral("Opens ") + copy.storeName
                                          + QStringLiteral(". You place the order there.")
                                    : kNothingOrdered;
            safetyDone = true;
        }
    }
    if (!safetyDone) {
        if (!prepared) {
            copy.safetyText = kNothingOrdered;
        } else if (const auto sentence = routeDescription(route.mechanism, route.outcome, reply->checkoutLinkType,
                                                          copy.storeName)) {
            copy.safetyText = *sentence;
        } else {
            copy.safetyText = QStringLiteral("Agent checks out only after you confirm.");
        }
    }

    // Signing terms win over the rail's cap and use their confirmed total, shipping and tax
    // included. The rail's cap is dropped for link routes, and when the store opens, unless an
    // order may already be placed.
    if (terms) {
        copy.capText = QStringLiteral("Order cap ") + terms->currency + u' ' + terms->confirmedGrandTotal
                       + QStringLiteral(" including shipping and tax — the agent cannot spend more.");
    } else if (rail && rail->amountCap && !isLinkRoute(route.mechanism)
               && (!copy.opensStore || sheet.confirmLeftOrderUnknown())) {
        copy.capText = QStringLiteral("Order cap ") + reorderPriceText(rail->currency, *rail->amountCap)
                       + QStringLiteral(" — the agent cannot spend more.");
    }

    const std::optional<QString>& runMessage = sheet.runMessage();
    // Settled implies a confirm response, so the message can be read without another check.
    if (copy.orderSettled) {
        copy.statusText = confirm->message;
    } else if (sheet.isAwaitingLinkApproval()) {
        copy.statusText = QStringLiteral(
            "Press Approve in Link, or approve in the Link app on your phone. Keep Nembry open.");
    } else if (sheet.isConfirmingOrder()) {
        // The button title already tells the progress here.
        copy.statusText = std::nullopt;
    } else if (runMessage == kSetupCheckFailed) {
        copy.statusText = runMessage;
    } else if (queued) {
        copy.statusText = QStringLiteral(
            "The shopping agent is checking out in Chrome; it places the order only at a total within your limit.");
    } else if (!confirm) {
        // Before any confirm response the first applicable line wins: a signing stop, then a price
        // notice, then Link approval, and only after these progress, failure and blockers. If none
        // applies, the status stays empty.
        if (const auto stop = sheet.signingStopAgainst(shown))
            copy.statusText = stop;
        else if (const auto raised = sheetStorePriceSaid(sheet))
            copy.statusText = raised;
        else if (const auto approval = sheet.linkApprovalText())
            copy.statusText = approval;
        else if (sheet.state().kind == Kind::loading)
            copy.statusText = QStringLiteral("Checking with ") + copy.storeName + QStringLiteral("…");
        else if (sheet.isPreparingCheckout())
            copy.statusText = QStringLiteral("Preparing checkout…");
        else if (sheet.state().kind == Kind::failed)
            copy.statusText = QStringLiteral("Couldn't set up checkout right now.");
        else if (blockers)
            copy.statusText = unavailableHere(*blockers, copy.storeName);
        else if (prepared && !sheet.lastRunStep())
            copy.statusText = QStringLiteral("Preparing checkout…");
    } else {
        const bool linkPending = std::any_of(
            confirm->blockers.cbegin(), confirm->blockers.cend(), [](const QString& code) {
                return PurchaseReasonCopy::reason(code) == PurchaseReasonCopy::Reason::linkPending;
            });
        // The run message replaces the blocker copy only when the response waits for the user, a
        // blocker means Link is pending, and the message is not empty.
        if (confirm->state == QLatin1String("waiting_for_user") && linkPending && runMessage && !runMessage->isEmpty())
            copy.statusText = runMessage;
        else
            copy.statusText = PurchaseReasonCopy::copy(confirm->blockers);
    }
    return copy;
}

} // namespace orvane
