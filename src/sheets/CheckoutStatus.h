#pragma once

// Where the checkout of a purchase sheet stands: the Action section's status line and spending limit, and the
// outcome of the last order confirmation. Pure functions of the model, evaluated afresh on every redraw.

#include "commerce/CommerceRunConfirmResponse.h"
#include "sheets/SheetText.h"

#include <QString>

#include <optional>

namespace orvane {

class PurchaseBlockModel;

// Whether the agent's Link spend request of the model's feature-migration manager is still running. Asked at each
// redraw: nothing announces its end.
bool linkSpendRunning(const PurchaseBlockModel& model);

// The Action section's flags, in the order they are computed.
struct ActionSectionState {
    bool fallbackSearch = false;
    bool canApprove = false;
    bool awaiting = false;
    bool spendPending = false;
    bool placed = false;
    bool actionable = false;

    static ActionSectionState of(const PurchaseBlockModel& model);
    bool operator==(const ActionSectionState&) const = default;
};

// The spending limit the Link approval asks for, and whether it can move down or up.
struct SpendingLimitLook {
    QString label;
    bool canLower = false;
    bool canRaise = false;
    bool operator==(const SpendingLimitLook&) const = default;
};

// None unless the pending terms give bounds and the limit (the override, else the grand total) reads as a number a
// 64-bit whole number holds.
std::optional<SpendingLimitLook> spendingLimitLook(const PurchaseBlockModel& model);

// The detail sentence under the Action section's title, first match wins.
QString actionDetailText(const PurchaseBlockModel& model);

struct ActionSectionLook {
    QString title;
    QString symbol;
    SheetColor symbolColor = SheetColor::orange;
    SheetPillLook pill;
    QString detail;
    // Shown only while the Link spend can be approved and no order is being confirmed.
    std::optional<SpendingLimitLook> stepper;
    bool operator==(const ActionSectionLook&) const = default;
};

ActionSectionLook actionSectionLook(const PurchaseBlockModel& model);

// The flags of a confirmation reply, with the model's approval state.
struct ConfirmationFlags {
    bool linkCase = false;
    bool agentWorking = false;
    bool approvalActive = false;
    bool approvalPaused = false;
    bool settled = false;

    static ConfirmationFlags of(const CommerceRunConfirmResponse& reply, const PurchaseBlockModel& model);
    bool operator==(const ConfirmationFlags&) const = default;
};

// The card's header for a confirmation reply.
QString confirmationSymbol(const ConfirmationFlags& flags);
QString confirmationCardTitle(const ConfirmationFlags& flags);

// "None" without an order or a total; "$12.50" for no, an empty or exactly "USD" currency; otherwise the currency as
// received, a blank and the total with two decimals.
QString orderTotalText(const std::optional<CommerceOrderConfirmation>& order);

struct OrderSummaryLook {
    QString orderID;
    QString total;
    SheetColor color = SheetColor::secondary;
    bool operator==(const OrderSummaryLook&) const = default;
};

struct ConfirmationLook {
    QString title;
    std::optional<OrderSummaryLook> order;
    QString message;
    bool showsFinishInLink = false;
    bool showsApprovalRow = false;
    bool approvalEnabled = false;
    bool operator==(const ConfirmationLook&) const = default;
};

// None while the model holds no confirmation reply.
std::optional<ConfirmationLook> confirmationLook(const PurchaseBlockModel& model);

// The two Link buttons: each opens its address through the safe opener, and only while the model still needs it.
// Neither counts as acting on the purchase.
void openLinkSetup(const PurchaseBlockModel& model);
void openLinkApproval(const PurchaseBlockModel& model);

} // namespace orvane
