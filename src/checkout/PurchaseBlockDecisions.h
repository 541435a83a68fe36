#pragma once

#include "checkout/ShownPurchase.h"
#include "commerce/CommerceBuyerPickRoute.h"
#include "commerce/CommerceRunConfirmResponse.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

class BuyerPurchase;
class CommercePrepareTracker;
class PurchaseBlockModel;

// What the purchase block view reads of its purchase, the purchase's block and the prepare tracker, copied once
// per refresh so that every decision below is a plain function of it.
struct PurchaseBlockFacts {
    // The purchase.
    QString mechanism;
    QString effectiveMechanism;
    QString effectiveOutcome;
    QString storeDomain;
    std::optional<QString> merchantName; // the pick product's
    // The purchase as the window draws it: the rows above the route button, the price the limit is estimated from and
    // the currency of every amount, and what the route button's press keeps.
    ShownPurchase drawn;
    std::optional<QString> storeNote;
    std::optional<QString> pollingRunID;
    std::optional<QString> linkOpened;
    std::optional<QString> goneMessage;
    std::optional<QString> affiliateDisclosure;
    bool awaitingLatestPrice = false;
    bool awaitsExecutorStart = false;
    bool canRetry = false;
    bool otherOpen = false;
    QStringList payChoice;
    QStringList routeMechanisms;
    QList<CommerceBuyerRouteOption> routeOptions;

    // The block.
    bool heldForSignIn = false;
    bool hasPurchaseSetup = false;
    bool isRefreshingSelection = false;
    std::optional<QString> intentID;
    bool hasPrepared = false;
    bool hasRunStep = false;
    std::optional<QString> runMessage;
    std::optional<CommerceRunConfirmResponse> lastConfirmResponse;
    std::optional<QStringList> checkoutUnavailableCodes;
    bool isPreparingCheckout = false;
    bool isConfirmingOrder = false;
    bool confirmLeftOrderUnknown = false;
    std::optional<qint64> executorCapPreset;
    QString blockMerchantName; // the block's, "the store" when unknown

    // The tracker: prepare calls in flight for the intent.
    qint64 preparesInFlight = 0;

    static PurchaseBlockFacts read(const BuyerPurchase& purchase, const PurchaseBlockModel& block,
                                   const CommercePrepareTracker& prepares);
};

// The one section the block shows, in the order they are tried.
enum class PurchaseBlockSection {
    signInAgain,
    purchaseSetup,
    progressStrip,
    orderedCard,
    openedInBrowser,
    gettingReady,
    executorStart,
    linkApproval,
    mainPanel,
};
PurchaseBlockSection chooseSection(const PurchaseBlockFacts& facts);

// The store named in sentences: the pick's merchant name, else the store domain.
QString blockStore(const PurchaseBlockFacts& facts);

// A prepare call for the intent is in flight and the route needs it.
bool stillPreparing(const PurchaseBlockFacts& facts);

// Why the route button is disabled: the first of these that holds.
enum class RouteButtonHold { none, preparing, orderMayExist, stillPreparing, gone };
RouteButtonHold routeButtonHold(const PurchaseBlockFacts& facts);

enum class CaptionTone { body, muted, accent };
struct RouteCaption {
    QString text;
    CaptionTone tone = CaptionTone::body;
    bool operator==(const RouteCaption&) const = default;
};
RouteCaption routeCaption(const PurchaseBlockFacts& facts);

// The spend the spending limit is estimated from, the drawn price of one times the drawn quantity; none when the route
// adds to a cart on this Mac or no positive price is drawn.
std::optional<double> estimatedPrice(const PurchaseBlockFacts& facts);
// The cap shown: the preset, else the default for the estimate, always within the estimate's range.
std::optional<qint64> spendingLimitAmount(const PurchaseBlockFacts& facts);
// "$131 incl. tax and shipping".
std::optional<QString> spendingLimitText(const PurchaseBlockFacts& facts);
bool showsSpendingLimit(const PurchaseBlockFacts& facts);
// The spending limit and the pay-with choices wait while a checkout is prepared or confirmed.
bool choicesDisabled(const PurchaseBlockFacts& facts);

struct PayWithChoice {
    QString mechanism;
    QString label;
    bool selected = false;
    bool operator==(const PayWithChoice&) const = default;
};
QString payWithLabel(const QString& mechanism);
// Empty unless the purchase offers exactly two ways to pay.
QList<PayWithChoice> payWithChoices(const PurchaseBlockFacts& facts);

std::optional<QString> holdMessage(const PurchaseBlockFacts& facts);
QString otherWaysToggleLabel(bool open);
// The route "Pay it yourself" switches to.
QString payYourselfMechanism(const QStringList& routeMechanisms);

struct OrderedCardText {
    QString headline;
    std::optional<QString> totalLine;
    bool operator==(const OrderedCardText&) const = default;
};
OrderedCardText orderedCardText(const std::optional<CommerceRunConfirmResponse>& reply, const QString& merchantName);

} // namespace orvane
