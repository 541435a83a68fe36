/*
 * Turns stop codes into one sentence for the user and decides whether those codes rule out an
 * order. Both answers rest on the single table `kRows`, which ties each `Reason` to its sentence
 * and its codes. The table is read in two directions: from code to case through a hash built on
 * first use, and from case to sentence by indexing the array with the enum value. That makes the
 * order of the rows part of the logic, since it gives both the index and the priority. Nothing
 * changes after the lazy tables are built.
 */
#include "purchases/PurchaseReasonCopy.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace orvane::PurchaseReasonCopy {

namespace {

struct Row {
    Reason reason;
    const char* sentence;
    // A view of a constant array, not a container: copying a `Row` copies the view, and the
    // strings stay where the static table keeps them.
    std::initializer_list<const char*> codes;
};

// In the order of `Reason`; `generic` also covers every code no row lists.
constexpr std::array<Row, 32> kRows = {{
    {Reason::orderUnconfirmed,
     "We couldn't confirm the order went through. Check your email before ordering again.",
     {"settlement_unconfirmed", "settlement_recording_failed", "settlement_pending_confirmation",
      "settlement_in_progress", "spend_cap_exceeded_after_completion", "reconciliation_required"}},
    {Reason::executorQueueUnknown,
     "We couldn't tell if the shopping agent got this order. Check Chrome before trying again.",
     {"executor_queue_unknown"}},
    {Reason::runNotSeen,
     "Nembry can't see this purchase on its servers right now and is still checking.",
     {"run_not_seen"}},
    {Reason::signInTimedOut,
     "The store sign-in wasn't finished within 15 minutes. Start checkout again.",
     {"login_timeout"}},
    {Reason::humanCheckTimedOut,
     "The store's human check wasn't finished within 15 minutes. Start checkout again.",
     {"captcha_timeout"}},
    {Reason::humanCheck,
     "The store asked for a human check the shopping agent can't wait for. Start checkout again.",
     {"agent_captcha", "captcha"}},
    {Reason::approvalLapsed,
     "Your approval ran out before the checkout finished. Approve the purchase again.",
     {"mandate_expired"}},
    {Reason::overCap, "The checkout's total was above the cap you approved. No order was placed.", {"total_changed"}},
    {Reason::agentStopped,
     "The shopping agent stopped before placing the order. Start checkout again.",
     {"job_expired", "executor_job_missing", "superseded", "mandate_required", "device_login_ended"}},
    {Reason::runUnknown,
     "Nembry's servers no longer know this purchase, so no order is known for it. Check your email before you buy it "
     "again.",
     {"run_unknown"}},
    {Reason::runUnknownUnapproved,
     "Nembry's servers no longer know this purchase. It was never approved for payment, so nothing was bought.",
     {"run_unknown_unapproved"}},
    {Reason::orderFailed,
     "The order didn't go through.",
     {"settlement_failed", "run_state_not_confirmable", "checkout_create_failed", "checkout_complete_failed",
      "checkout_get_failed", "checkout_cancel_failed", "checkout_incomplete", "checkout_firewall_blocked",
      "spend_cap_missing"}},
    {Reason::spendLimit, "Link spending limit reached.", {"limit_exceeded"}},
    {Reason::linkRateLimited,
     "Link has had too many purchase requests lately. Try again later.",
     {"spend_request_rate_limited"}},
    {Reason::linkDeclined, "You declined this payment in Link. No order was placed.", {"spend_request_denied"}},
    {Reason::linkExpired,
     "Nobody answered this payment in Link in time, so it expired. No order was placed.",
     {"spend_request_expired"}},
    {Reason::linkStopped, "Link couldn't finish this payment. No order was placed.", {"spend_request_failed"}},
    {Reason::linkNoCard, "Add a card in Link first.", {"no_payment_method"}},
    {Reason::linkPending, "Approve this purchase in Link.", {"payment_approval_pending", "payment_action_required"}},
    {Reason::linkSetup, "Finish the step in Link, then try again.", {"link_setup_required"}},
    {Reason::linkOtherMac, "Finish this Link purchase on the computer that started it.", {"wallet_device_mismatch"}},
    {Reason::needsYouAtStore,
     "The store needs you to finish this one.",
     {"auth_challenge", "checkout_escalation_required", "final_order_user_only"}},
    {Reason::outOfStock, "It may be out of stock.", {"variant_unavailable", "availability_unknown"}},
    {Reason::price,
     "The price couldn't be confirmed.",
     {"price_changed", "missing_price", "offer_revalidation_failed", "total_mismatch", "spend_request_amount_mismatch",
      "price_uncertain", "spend_cap_exceeded", "total_unobserved", "shipping_tax_pending", "currency_unconfirmed",
      "currency_mismatch", "cap_below_item_total"}},
    {Reason::item,
     "We couldn't match the exact item.",
     {"product_mismatch", "variant_mismatch", "variant_ambiguous", "variant_unknown", "product_match_low_confidence",
      "product_match_ambiguous", "product_search_ambiguous", "product_search_unresolved", "product_search_unparsed",
      "product_link_unsupported", "product_search_needs_product_json", "missing_exact_product", "product_id_missing",
      "selected_product_not_found", "selected_merchant_product_mismatch", "missing_product_query",
      "low_confidence_ctir", "product_identity_missing"}},
    {Reason::cart,
     "The cart didn't match your order.",
     {"cart_state_mismatch", "checkout_changed_after_approval", "checkout_page_uncertain", "prepared_cart_missing",
      "payment_uncertain"}},
    {Reason::linkNotReady,
     "Paying with Link isn't available in Nembry yet.",
     {"link_spend_request_unavailable", "on_device_card_requires_executor", "executor_link_unavailable"}},
    {Reason::linkConnect,
     "Connect Link on this computer in Sources before placing an order.",
     {"stripe_link_not_configured"}},
    {Reason::linkReconnect, "Disconnect and reconnect Link in Sources, then try again.", {"link_reconnect_required"}},
    {Reason::linkWrongCredential,
     "Link returned a different payment type. Try again.",
     {"spend_request_credential_mismatch"}},
    {Reason::notAvailableHere,
     "Checkout in Nembry isn't available for this store yet.",
     {"no_known_merchant",
      "merchant_mismatch",
      "selected_merchant_not_found",
      "merchant_host_blocked",
      "marketplace_deferred_v1",
      "fallback_search_only",
      "checkout_not_ready",
      "ctir_not_ready",
      "checkout_provider_unsupported",
      "virtual_card_provider_not_configured",
      "settlement_provider_not_configured",
      "payment_instrument_not_configured",
      "agentic_checkout_provider_not_configured",
      "agentic_checkout_disabled",
      "agentic_checkout_endpoint_missing",
      "checkout_enabler_missing",
      "settlement_disabled",
      "settlement_scope_mismatch",
      "payment_handler_unsupported",
      "mock_instrument_domain_not_allowed",
      "agent_profile_missing",
      "demo_mock_requires_demo_agentic_merchant",
      "demo_merchant_scope_mismatch",
      "demo_confirm_not_enabled",
      "spend_cap_currency_unsupported",
      "purchase_terms_unsignable",
      "executor_unavailable"}},
    {Reason::generic, "Checkout isn't available for this one.", {}},
}};

// Each row sits at its case's position, so a case finds its sentence by index.
static_assert([] {
    // A new case goes before `generic`, with its row at the same position and the array size
    // raised. Adding a case there without a row moves `generic` to 32 while its row still sits at
    // index 31, and the build stops here. A size raised without a row also stops it, because the
    // zero-filled last row carries the value of the first case.
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<std::size_t>(kRows[i].reason) != i)
            return false;
    }
    return true;
}());

// Codes with no row of their own that still say an order may exist.
constexpr std::array kOrderMayExistCodes = {"order_pressed", "order_unfenced"};

// Inverts `kRows` so that a lookup doesn't walk every row's codes. The static is initialised once,
// even when several threads call first together, and is only read afterwards, so no lock is
// needed.
const QHash<QString, Reason>& reasonByCode()
{
    static const QHash<QString, Reason> table = [] {
        QHash<QString, Reason> byCode;
        for (const Row& row : kRows) {
            // A code belongs in one row only. `insert` replaces an earlier entry, so a code listed
            // twice would silently take the later, less important case.
            for (const char* code : row.codes)
                byCode.insert(QString::fromLatin1(code), row.reason);
        }
        return byCode;
    }();
    return table;
}

} // namespace

const QList<Reason>& allCases()
{
    // Taken from the rows rather than from a second hand-kept list; the compile-time check above
    // makes row order the same as enum order.
    static const QList<Reason> cases = [] {
        QList<Reason> all;
        for (const Row& row : kRows)
            all.append(row.reason);
        return all;
    }();
    return cases;
}

Reason reason(const QString& code)
{
    // The fallback is what lets a code nobody has listed yet still get a sentence. It also means
    // that `orderSurelyNotPlaced` can't tell an unknown code from a harmless one.
    return reasonByCode().value(code, Reason::generic);
}

QString copy(Reason reason)
{
    // The index is not checked at run time: `reason` must be a declared case, not a number cast
    // from elsewhere.
    return QString::fromUtf8(kRows[static_cast<std::size_t>(reason)].sentence);
}

QString copy(const QStringList& codes)
{
    // The lowest case is the most important one; `generic` when nothing outranks it.
    Reason best = Reason::generic;
    // `generic` is the largest value, so any listed case beats it. With "variant_unavailable"
    // (outOfStock, 22) and "settlement_failed" (orderFailed, 11) the minimum is 11, and the user
    // reads that the order didn't go through, whichever code came first.
    for (const QString& code : codes)
        best = std::min(best, reason(code));
    return copy(best);
}

bool orderSurelyNotPlaced(const QStringList& codes)
{
    // One doubtful code is enough to make the answer false. An empty list gives true, and so does
    // a list of codes without a row, so a new code that leaves an order possible has to be added
    // to one of the four cases below or to `kOrderMayExistCodes`.
    return std::ranges::none_of(codes, [](const QString& code) {
        // Tested before the case lookup, because `reason` reads these codes as `generic`, which
        // would count as no order.
        if (std::ranges::any_of(kOrderMayExistCodes, [&](const char* c) { return code == QLatin1StringView(c); }))
            return true;
        const Reason r = reason(code);
        // `linkPending` is here although nothing has been bought yet: the user can still approve
        // the payment in Link, so the purchase isn't over. "payment_approval_pending" alone
        // therefore gives false, while "spend_request_denied" alone gives true.
        return r == Reason::orderUnconfirmed || r == Reason::executorQueueUnknown || r == Reason::runNotSeen
               || r == Reason::linkPending;
    });
}

bool blockedWithoutOrder(const QStringList& codes, const QString& safetyStatus)
{
    // The status is judged as one more code, in a temporary list that leaves the caller's
    // untouched. With no codes and the status "order_pressed" the answer is false, where the empty
    // list alone would have given true.
    return orderSurelyNotPlaced(codes + QStringList{safetyStatus});
}

} // namespace orvane::PurchaseReasonCopy
