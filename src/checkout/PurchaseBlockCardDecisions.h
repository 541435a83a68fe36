#pragma once

#include "checkout/ExecutorCap.h"
#include "checkout/ShownPurchase.h"
#include "commerce/CommercePurchaseSheet.h"
#include "mandate/PurchaseTerms.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

class BuyerPurchase;
class PurchaseBlockModel;

// What the action cards of the purchase block (the shopping-agent start card, the Link approval card and the
// opened-in-browser section) read of the purchase and its block, copied once per refresh so that every decision
// below is a plain function of it.
struct ActionCardFacts {
    // The purchase.
    QString storeLabel;
    QString effectiveMechanism;
    std::optional<QString> affiliateDisclosure;
    std::optional<QString> runOpenURL;
    bool canSendToIPhone = false;
    bool isSendingToIPhone = false;
    std::optional<QString> phoneMessage;

    // The block.
    std::optional<QString> stepKey;
    bool prefillApplied = false;
    std::optional<QString> runMessage;
    bool isPreparingCheckout = false;
    bool isConfirmingOrder = false;
    bool isCheckingSetup = false;
    bool isAwaitingLinkApproval = false;
    bool hasLinkApprovalURL = false;
    bool needsLinkSetup = false;
    bool canRequestLinkSpend = false;
    QString primaryButtonTitle;
    bool canSendToPhone = false;
    bool isSendingToPhone = false;
    QString merchantName; // the block's, "the store" when unknown
    std::optional<PurchaseTerms> pendingTerms;
    std::optional<QString> executorCapOverride;
    std::optional<ExecutorCapRange> linkCapRange;
    // The purchase as the window draws it now: the card's rows, and what its press keeps.
    ShownPurchase drawn;
    // What the store's own checkout charges, tax and shipping included, as the run step names it.
    std::optional<double> checkoutTotal;
    std::optional<QString> checkoutCurrency;
    // The approval went out: the cap Link has can't change here.
    bool capLocked = false;
    // The store's terms don't read or are not what the card draws, or the chosen cap is below their total: said, and
    // Link is not asked.
    std::optional<QString> signingStop;
    // The terms themselves can't be signed against what the card draws, whatever the limit: no limit is shown.
    bool termsStopped = false;
    // What stopped the last press, when the card now draws something else (the store's own price): said, and the
    // next press is for what is drawn.
    std::optional<QString> pressStop;
    // Another purchase waits for the user in Link, so this one can't ask yet.
    std::optional<QString> otherLinkWait;

    // The texting handle of the signed-in account; empty when signed out or none is stored.
    QString textingHandle;

    static ActionCardFacts read(const BuyerPurchase& purchase, const PurchaseBlockModel& block);
};

// --- The shopping-agent start card ---

struct StartCardTexts {
    bool chromeCart = false; // else the cloud browser
    QString label;
    QString sentence;
    QString buttonTitle;
    bool operator==(const StartCardTexts&) const = default;
};
StartCardTexts startCardTexts(const ActionCardFacts& facts);
// The run's message under a card's button, when there is one to show.
std::optional<QString> runMessageLine(const ActionCardFacts& facts);

// --- The Link approval card ---

// The pending terms with the user's cap, when set, as their grand total.
std::optional<PurchaseTerms> cappedTerms(const ActionCardFacts& facts);
// The capped grand total, when the terms are pending and it reads as a price.
std::optional<double> cappedTotal(const ActionCardFacts& facts);

QString approvalCardLabel(const ActionCardFacts& facts);

struct SummaryRow {
    QString label;
    QString value;
    bool operator==(const SummaryRow&) const = default;
};
// The rows of what a purchase surface draws: "Item" (quantity and whole title), "Variant" when one is drawn, "Price"
// when one is, and "Store" (the domain beside the merchant's name) when one is named.
QList<SummaryRow> shownPurchaseRows(const ShownPurchase& shown);
QList<SummaryRow> summaryRows(const ActionCardFacts& facts);

// The "−" / "+" stepper of the cap: shown with a range, pending terms that can be signed against what the card draws
// and a readable capped total, exactly when the "Up to" row is.
bool showsLinkCapStepper(const ActionCardFacts& facts);
std::optional<QString> linkCapText(const ActionCardFacts& facts);

// The buttons under the summary: "Approve in Link" while Link awaits the approval, else an optional "Finish in
// Link" above the primary button.
struct ApprovalControls {
    bool awaitingApproval = false;
    bool approveEnabled = false; // awaiting only
    bool showsFinishInLink = false;
    QString primaryTitle;
    bool primaryEnabled = false;
    bool stepperEnabled = false;
    bool cancelEnabled = false;
    bool operator==(const ApprovalControls&) const = default;
};
ApprovalControls approvalControls(const ActionCardFacts& facts);
QString primaryTitle(const ActionCardFacts& facts);

QString approvalRouteExplanation(const ActionCardFacts& facts);

// --- The opened-in-browser section and its pay-on-iPhone card ---

bool payNotePrefilled(const ActionCardFacts& facts);
QString payNote(const ActionCardFacts& facts);

struct PhoneButtons {
    bool showsCard = false;
    bool showsSendToIPhone = false;
    bool sendToIPhoneEnabled = false;
    bool showsTextIt = false;
    QString textItTitle;
    bool textItEnabled = false;
    bool operator==(const PhoneButtons&) const = default;
};
PhoneButtons phoneButtons(const ActionCardFacts& facts);

} // namespace orvane
