/*
 * Turns one snapshot of a purchase, its block and the prepare tracker into what the block view
 * draws: which section, whether the route button is held, which caption, spending limit, pay-with
 * choices and order text. The snapshot is filled first, and the functions after it take only their
 * arguments, so they can be called in any order and agree as long as they get the same snapshot.
 * Tests for the route the user chose read mechanism, while the section and the price estimate read
 * effectiveMechanism; swapping the two changes what is shown.
 */
#include "checkout/PurchaseBlockDecisions.h"

#include "buyer/BuyerPriceText.h"
#include "buyer/BuyerPurchase.h"
#include "buyer/BuyerRouteText.h"
#include "buyer/ExecutorQueued.h"
#include "checkout/ExecutorCap.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePrepareTracker.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "purchases/PurchaseReasonCopy.h"

namespace orvane {

namespace {

const QString kProductLink = QStringLiteral("product_link");
const QString kCheckoutLink = QStringLiteral("checkout_link");
const QString kLocalExecutor = QStringLiteral("local_executor");
const QString kCloudExecutor = QStringLiteral("cloud_executor");

// An empty string counts as absent here, unlike a bare optional test, so an empty merchant name
// can't leave a gap in a sentence.
bool present(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

} // namespace

PurchaseBlockFacts PurchaseBlockFacts::read(const BuyerPurchase& purchase, const PurchaseBlockModel& block,
                                            const CommercePrepareTracker& prepares)
{
    PurchaseBlockFacts facts;
    facts.mechanism = purchase.mechanism();
    facts.effectiveMechanism = purchase.effectiveMechanism();
    facts.effectiveOutcome = purchase.effectiveOutcome();
    facts.storeDomain = purchase.storeLabel();
    if (const auto& product = purchase.pick().product)
        facts.merchantName = product->merchantName;
    facts.drawn = purchase.shownPurchase();
    facts.storeNote = purchase.pick().storeNote;
    facts.pollingRunID = purchase.pollingRunID();
    facts.linkOpened = purchase.linkOpened();
    facts.goneMessage = purchase.goneMessage();
    facts.affiliateDisclosure = purchase.affiliateDisclosure();
    facts.awaitingLatestPrice = purchase.awaitingLatestPrice();
    facts.awaitsExecutorStart = purchase.awaitsExecutorStart();
    facts.canRetry = purchase.canRetry();
    facts.otherOpen = purchase.otherOpen();
    facts.payChoice = purchase.payChoice();
    facts.routeMechanisms = purchase.routeMechanisms();
    facts.routeOptions = purchase.routeOptions();

    facts.heldForSignIn = block.heldForSignIn().has_value();
    facts.hasPurchaseSetup = block.purchaseSetup().has_value();
    facts.isRefreshingSelection = block.isRefreshingSelection();
    // The id and the count are filled together: without an intent the count stays 0, and an intent
    // the tracker has no entry for also reads as 0.
    if (const auto& intent = block.intent()) {
        facts.intentID = intent->id;
        facts.preparesInFlight = prepares.counts().value(intent->id, 0);
    }
    facts.hasPrepared = block.prepared().has_value();
    facts.hasRunStep = block.lastRunStep().has_value();
    facts.runMessage = block.runMessage();
    facts.lastConfirmResponse = block.lastConfirmResponse();
    facts.checkoutUnavailableCodes = block.checkoutUnavailableCodes();
    facts.isPreparingCheckout = block.isPreparingCheckout();
    facts.isConfirmingOrder = block.isConfirmingOrder();
    facts.confirmLeftOrderUnknown = block.confirmLeftOrderUnknown();
    facts.executorCapPreset = block.executorCapPreset();
    facts.blockMerchantName = block.merchantName();
    return facts;
}

// The first match wins, so the order of the tests is the rule. A held sign-in hides even a running
// order, and a run still being polled or queued hides an opened link.
PurchaseBlockSection chooseSection(const PurchaseBlockFacts& facts)
{
    if (facts.heldForSignIn)
        return PurchaseBlockSection::signInAgain;
    if (facts.hasPurchaseSetup)
        return PurchaseBlockSection::purchaseSetup;
    // A queued reply keeps the strip up even when no run is being polled. A missing reply, or one
    // that gives no answer, counts as not queued.
    if (facts.pollingRunID || executorQueued(facts.lastConfirmResponse).value_or(false))
        return PurchaseBlockSection::progressStrip;
    // A reply that isn't settled, such as a blocked one, falls through to the later sections.
    if (facts.lastConfirmResponse && facts.lastConfirmResponse->settled)
        return PurchaseBlockSection::orderedCard;
    if (facts.linkOpened)
        return PurchaseBlockSection::openedInBrowser;
    // Either a prepared checkout or an intent is enough to move on, but a selection being
    // refreshed goes back to waiting even with both.
    if (facts.isRefreshingSelection || (!facts.hasPrepared && !facts.intentID))
        return PurchaseBlockSection::gettingReady;
    if (facts.awaitsExecutorStart)
        return PurchaseBlockSection::executorStart;
    const QString& route = facts.effectiveMechanism;
    // A run step alone isn't enough: link and cloud routes stay on the main panel, and so does a
    // checkout with unavailable codes, even when the list of codes is empty.
    if (facts.hasRunStep && route != kCheckoutLink && route != kProductLink && route != kCloudExecutor
        && !facts.checkoutUnavailableCodes)
        return PurchaseBlockSection::linkApproval;
    return PurchaseBlockSection::mainPanel;
}

QString blockStore(const PurchaseBlockFacts& facts)
{
    return present(facts.merchantName) ? *facts.merchantName : facts.storeDomain;
}

// With two prepares in flight this holds for local_executor but not for product_link, which is
// never held up by them.
bool stillPreparing(const PurchaseBlockFacts& facts)
{
    return facts.intentID && facts.preparesInFlight > 0 && facts.mechanism != kProductLink;
}

RouteButtonHold routeButtonHold(const PurchaseBlockFacts& facts)
{
    if (facts.isPreparingCheckout)
        return RouteButtonHold::preparing;
    if (facts.confirmLeftOrderUnknown)
        return RouteButtonHold::orderMayExist;
    if (stillPreparing(facts))
        return RouteButtonHold::stillPreparing;
    if (facts.goneMessage && facts.mechanism != kProductLink)
        return RouteButtonHold::gone;
    return RouteButtonHold::none;
}

// A gone message is tried first here but last in routeButtonHold. With a prepare also in flight,
// the caption says the item is gone while the hold reads stillPreparing.
RouteCaption routeCaption(const PurchaseBlockFacts& facts)
{
    if (facts.goneMessage && facts.mechanism != kProductLink)
        return {*facts.goneMessage, CaptionTone::accent};
    if (facts.awaitingLatestPrice)
        return {QStringLiteral("Getting the latest price…"), CaptionTone::muted};
    if (stillPreparing(facts))
        return {QStringLiteral("Still preparing this purchase…"), CaptionTone::muted};
    return {routeExplanation(facts.mechanism, blockStore(facts)), CaptionTone::body};
}

std::optional<double> estimatedPrice(const PurchaseBlockFacts& facts)
{
    return estimatedSpend(facts.effectiveMechanism, facts.effectiveOutcome, shownUnitPrice(facts.drawn),
                          facts.drawn.quantity);
}

std::optional<qint64> spendingLimitAmount(const PurchaseBlockFacts& facts)
{
    const std::optional<double> estimate = estimatedPrice(facts);
    // No estimate means no cap, even when a preset is set.
    return estimate ? shownExecutorCap(*estimate, facts.executorCapPreset) : std::nullopt;
}

std::optional<QString> spendingLimitText(const PurchaseBlockFacts& facts)
{
    const std::optional<qint64> amount = spendingLimitAmount(facts);
    if (!amount)
        return std::nullopt;
    return buyerPriceText(double(*amount), facts.drawn.currency) + QStringLiteral(" incl. tax and shipping");
}

bool showsSpendingLimit(const PurchaseBlockFacts& facts)
{
    // Tests the chosen route, while the estimate behind it follows the effective one, so both must
    // agree to a limit before it shows.
    return facts.mechanism == kLocalExecutor && estimatedPrice(facts).has_value();
}

bool choicesDisabled(const PurchaseBlockFacts& facts)
{
    return facts.isPreparingCheckout || facts.isConfirmingOrder;
}

QString payWithLabel(const QString& mechanism)
{
    if (mechanism == kLocalExecutor)
        return QStringLiteral("Link");
    if (mechanism == kCloudExecutor)
        return QStringLiteral("Cloud browser");
    // Any other mechanism lands here, so a new executor route needs its own branch above or it is
    // labelled as paying yourself.
    return QStringLiteral("I’ll pay myself");
}

QList<PayWithChoice> payWithChoices(const PurchaseBlockFacts& facts)
{
    QList<PayWithChoice> choices;
    if (facts.payChoice.size() != 2)
        return choices;
    for (const QString& mechanism : facts.payChoice)
        choices.append({mechanism, payWithLabel(mechanism), mechanism == facts.mechanism});
    return choices;
}

std::optional<QString> holdMessage(const PurchaseBlockFacts& facts)
{
    // Codes alone say nothing: a run step or a run message must be there too. The run's own
    // message then wins over the copy made from the codes.
    if (!facts.checkoutUnavailableCodes || !(facts.hasRunStep || facts.runMessage))
        return std::nullopt;
    if (facts.runMessage)
        return facts.runMessage;
    return PurchaseReasonCopy::copy(*facts.checkoutUnavailableCodes);
}

QString otherWaysToggleLabel(bool open)
{
    return open ? QStringLiteral("Other ways to buy ▴") : QStringLiteral("Other ways to buy ▾");
}

QString payYourselfMechanism(const QStringList& routeMechanisms)
{
    // product_link is the fallback even when the list is empty or doesn't name it, so there is
    // always a route to switch to.
    return routeMechanisms.contains(kCheckoutLink) ? kCheckoutLink : kProductLink;
}

OrderedCardText orderedCardText(const std::optional<CommerceRunConfirmResponse>& reply, const QString& merchantName)
{
    std::optional<CommerceOrderConfirmation> confirmation;
    // The order wins over orderConfirmation when the reply has both; their fields are not merged.
    if (reply)
        confirmation = reply->order ? reply->order : reply->orderConfirmation;
    OrderedCardText text{QStringLiteral("Ordered from ") + merchantName, std::nullopt};
    if (!confirmation)
        return text;
    // The number and the total are independent. An id of 1042 without a total gives a headline
    // ending in " · #1042" and no total line, and so no mention of the email.
    if (confirmation->orderId)
        text.headline += QStringLiteral(" · #") + *confirmation->orderId;
    if (confirmation->total)
        text.totalLine = buyerPriceText(*confirmation->total, confirmation->currency)
                         + QStringLiteral(". The confirmation is in your email.");
    return text;
}

} // namespace orvane
