#pragma once

// The server's words for checkout runs that the application compares. Replies keep these fields as plain text: a
// value not named here passes through unchanged and is not acted upon.

#include "commerce/CommerceBuyerPickRoute.h"

#include <QLatin1StringView>
#include <QString>

#include <algorithm>
#include <array>

namespace orvane {

// Values of a run's `state`.
struct CommerceRunState {
    static constexpr QLatin1StringView kRunning{"running"};
    static constexpr QLatin1StringView kWaitingForUser{"waiting_for_user"};
    static constexpr QLatin1StringView kOrderPlaced{"order_placed"};
    static constexpr QLatin1StringView kBlocked{"blocked"};
    static constexpr QLatin1StringView kCompleted{"completed"};
    static constexpr QLatin1StringView kSettled{"settled"};
    static constexpr QLatin1StringView kFailed{"failed"};
    static constexpr QLatin1StringView kCanceled{"canceled"};
    static constexpr QLatin1StringView kCancelled{"cancelled"};

    // States after which nobody polls the run again; the server spells cancelled both ways.
    static constexpr std::array<QLatin1StringView, 6> kFinal{kCompleted, kSettled,  kFailed,
                                                             kBlocked,   kCanceled, kCancelled};

    static bool isFinal(const QString& state)
    {
        return std::ranges::any_of(kFinal, [&](QLatin1StringView finalState) { return state == finalState; });
    }
};

// Values of `step_key`. The confirmations the checkout flow builds itself also use the last three.
struct CommerceRunStep {
    static constexpr QLatin1StringView kExecutorReady{"executor_ready"}; // with waiting_for_user: sign the terms
    static constexpr QLatin1StringView kCloudStart{"cloud_start"};
    static constexpr QLatin1StringView kCartStart{"cart_start"};
    static constexpr QLatin1StringView kCloudPreparing{"cloud_preparing"};
    static constexpr QLatin1StringView kCartPreparing{"cart_preparing"};
    static constexpr QLatin1StringView kOrderPlaced{"order_placed"};
    static constexpr QLatin1StringView kConfirmUnreconciled{"confirm_unreconciled"};
    static constexpr QLatin1StringView kExecutorQueued{"executor_queued"};
};

// A step reply's `mechanism` and `outcome` take the words of a pick's route.
using CommerceRunMechanism = CommerceRouteMechanism;
using CommerceRunOutcome = CommerceRouteOutcome;

// Reason codes in `blockers`, `blocker_codes` and `safety_status`.
struct CommerceRunCode {
    static constexpr QLatin1StringView kPaymentApprovalPending{"payment_approval_pending"};
    static constexpr QLatin1StringView kPaymentActionRequired{"payment_action_required"};
    static constexpr QLatin1StringView kLinkSetupRequired{"link_setup_required"};
    static constexpr QLatin1StringView kOnDeviceCardRequiresExecutor{"on_device_card_requires_executor"};
    static constexpr QLatin1StringView kSettlementUnconfirmed{"settlement_unconfirmed"};
    static constexpr QLatin1StringView kRunStateNotConfirmable{"run_state_not_confirmable"};
    static constexpr QLatin1StringView kOrderPressed{"order_pressed"};
    static constexpr QLatin1StringView kOrderUnfenced{"order_unfenced"};
    // Made by the app: the application stopped before an approval it had kept reached the server.
    static constexpr QLatin1StringView kApprovalNotSent{"approval_not_sent"};
    // Made by the app: the servers kept answering that they hold no such run for a long while, and nothing else of
    // theirs holds an order for it (their records were lost or started over).
    static constexpr QLatin1StringView kRunUnknown{"run_unknown"};
    // Made by the app: the same for a run nothing was approved for (its store's checkout was being prepared, or Link
    // let its spend go without approving it), so nothing can have been bought.
    static constexpr QLatin1StringView kRunUnknownUnapproved{"run_unknown_unapproved"};
    // Made by the app: the servers answer for now that they hold no such run. A server that hiccups or lags answers
    // so too, so the run may still go on and its order be placed: it is asked about again.
    static constexpr QLatin1StringView kRunNotSeen{"run_not_seen"};
    // Codes that concern the shopping agent start with this.
    static constexpr QLatin1StringView kExecutorPrefix{"executor_"};
};

// Values of a progress step's `kind`.
struct ExecutorProgressKind {
    static constexpr QLatin1StringView kOpening{"opening"};
    static constexpr QLatin1StringView kAddressFilled{"address_filled"};
    static constexpr QLatin1StringView kCardFilled{"card_filled"};
    static constexpr QLatin1StringView kInCart{"in_cart"};
    static constexpr QLatin1StringView kWaitSignIn{"wait_sign_in"};
    static constexpr QLatin1StringView kWaitCaptcha{"wait_captcha"};
    static constexpr QLatin1StringView kStopped{"stopped"};
};

// Keys of a progress step's `facts`, and the `reason` values told apart. Every fact is text; a number is parsed by
// whoever needs it.
struct ExecutorProgressFact {
    static constexpr QLatin1StringView kDomain{"domain"};
    static constexpr QLatin1StringView kItem{"item"};
    static constexpr QLatin1StringView kVariant{"variant"};
    static constexpr QLatin1StringView kQty{"qty"};
    static constexpr QLatin1StringView kTotal{"total"};
    static constexpr QLatin1StringView kCurrency{"currency"};
    static constexpr QLatin1StringView kCap{"cap"};       // the spending limit
    static constexpr QLatin1StringView kWaitS{"wait_s"};  // with the two waiting kinds
    static constexpr QLatin1StringView kReason{"reason"}; // with stopped

    static constexpr QLatin1StringView kReasonLoginTimeout{"login_timeout"};
    static constexpr QLatin1StringView kReasonCaptchaTimeout{"captcha_timeout"};
};

} // namespace orvane
