/*
 * Checks how purchase codes turn into the sentence a user reads, and what the same codes say about
 * whether an order may exist. A hand-typed table pairs reasons with their sentences and codes, and
 * the first test follows it from reason to sentence through copy() and from code to reason through
 * reason(). The later tests pass lists of codes, where one code has to win over the others. The
 * choice of sentence and the verdict on the order are tested apart, because order_pressed gets the
 * generic sentence and yet rules out a sure "not placed".
 */
#include "purchases/PurchaseReasonCopy.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using PurchaseReasonCopy::Reason;

// The table as the product copy gives it, typed apart from the code so that a slip on either side shows.
struct Row {
    Reason reason;
    const char* sentence;
    // Adjacent literals join without a separator, so a piece that goes on in the next line needs
    // its trailing blank. Without it, settlement_in_progress and
    // spend_cap_exceeded_after_completion would fuse into one code.
    const char* codes; // separated by blanks
};

// The order of the rows is tested too: it has to equal allCases(). A new reason therefore needs
// its row at the same place as in that list, and a new code changes the total expected below.
const Row kTable[] = {
    {Reason::orderUnconfirmed, "We couldn't confirm the order went through. Check your email before ordering again.",
     "settlement_unconfirmed settlement_recording_failed settlement_pending_confirmation settlement_in_progress "
     "spend_cap_exceeded_after_completion reconciliation_required"},
    {Reason::executorQueueUnknown,
     "We couldn't tell if the shopping agent got this order. Check Chrome before trying again.",
     "executor_queue_unknown"},
    {Reason::runNotSeen, "Nembry can't see this purchase on its servers right now and is still checking.",
     "run_not_seen"},
    {Reason::signInTimedOut, "The store sign-in wasn't finished within 15 minutes. Start checkout again.",
     "login_timeout"},
    {Reason::humanCheckTimedOut, "The store's human check wasn't finished within 15 minutes. Start checkout again.",
     "captcha_timeout"},
    {Reason::humanCheck, "The store asked for a human check the shopping agent can't wait for. Start checkout again.",
     "agent_captcha captcha"},
    {Reason::approvalLapsed, "Your approval ran out before the checkout finished. Approve the purchase again.",
     "mandate_expired"},
    {Reason::overCap, "The checkout's total was above the cap you approved. No order was placed.", "total_changed"},
    {Reason::agentStopped, "The shopping agent stopped before placing the order. Start checkout again.",
     "job_expired executor_job_missing superseded mandate_required device_login_ended"},
    {Reason::runUnknown,
     "Nembry's servers no longer know this purchase, so no order is known for it. Check your email before you buy it "
     "again.",
     "run_unknown"},
    {Reason::runUnknownUnapproved,
     "Nembry's servers no longer know this purchase. It was never approved for payment, so nothing was bought.",
     "run_unknown_unapproved"},
    {Reason::orderFailed, "The order didn't go through.",
     "settlement_failed run_state_not_confirmable checkout_create_failed checkout_complete_failed checkout_get_failed "
     "checkout_cancel_failed checkout_incomplete checkout_firewall_blocked spend_cap_missing"},
    {Reason::spendLimit, "Link spending limit reached.", "limit_exceeded"},
    {Reason::linkRateLimited, "Link has had too many purchase requests lately. Try again later.",
     "spend_request_rate_limited"},
    {Reason::linkDeclined, "You declined this payment in Link. No order was placed.", "spend_request_denied"},
    {Reason::linkExpired, "Nobody answered this payment in Link in time, so it expired. No order was placed.",
     "spend_request_expired"},
    {Reason::linkStopped, "Link couldn't finish this payment. No order was placed.", "spend_request_failed"},
    {Reason::linkNoCard, "Add a card in Link first.", "no_payment_method"},
    {Reason::linkPending, "Approve this purchase in Link.", "payment_approval_pending payment_action_required"},
    {Reason::linkSetup, "Finish the step in Link, then try again.", "link_setup_required"},
    {Reason::linkOtherMac, "Finish this Link purchase on the computer that started it.", "wallet_device_mismatch"},
    {Reason::needsYouAtStore, "The store needs you to finish this one.",
     "auth_challenge checkout_escalation_required final_order_user_only"},
    {Reason::outOfStock, "It may be out of stock.", "variant_unavailable availability_unknown"},
    {Reason::price, "The price couldn't be confirmed.",
     "price_changed missing_price offer_revalidation_failed total_mismatch spend_request_amount_mismatch "
     "price_uncertain spend_cap_exceeded total_unobserved shipping_tax_pending currency_unconfirmed currency_mismatch "
     "cap_below_item_total"},
    {Reason::item, "We couldn't match the exact item.",
     "product_mismatch variant_mismatch variant_ambiguous variant_unknown product_match_low_confidence "
     "product_match_ambiguous product_search_ambiguous product_search_unresolved product_search_unparsed "
     "product_link_unsupported product_search_needs_product_json missing_exact_product product_id_missing "
     "selected_product_not_found selected_merchant_product_mismatch missing_product_query low_confidence_ctir "
     "product_identity_missing"},
    {Reason::cart, "The cart didn't match your order.",
     "cart_state_mismatch checkout_changed_after_approval checkout_page_uncertain prepared_cart_missing "
     "payment_uncertain"},
    {Reason::linkNotReady, "Paying with Link isn't available in Nembry yet.",
     "link_spend_request_unavailable on_device_card_requires_executor executor_link_unavailable"},
    {Reason::linkConnect, "Connect Link on this computer in Sources before placing an order.",
     "stripe_link_not_configured"},
    {Reason::linkReconnect, "Disconnect and reconnect Link in Sources, then try again.", "link_reconnect_required"},
    {Reason::linkWrongCredential, "Link returned a different payment type. Try again.",
     "spend_request_credential_mismatch"},
    {Reason::notAvailableHere, "Checkout in Nembry isn't available for this store yet.",
     "no_known_merchant merchant_mismatch selected_merchant_not_found merchant_host_blocked marketplace_deferred_v1 "
     "fallback_search_only checkout_not_ready ctir_not_ready checkout_provider_unsupported "
     "virtual_card_provider_not_configured settlement_provider_not_configured payment_instrument_not_configured "
     "agentic_checkout_provider_not_configured agentic_checkout_disabled agentic_checkout_endpoint_missing "
     "checkout_enabler_missing settlement_disabled settlement_scope_mismatch payment_handler_unsupported "
     "mock_instrument_domain_not_allowed agent_profile_missing demo_mock_requires_demo_agentic_merchant "
     "demo_merchant_scope_mismatch demo_confirm_not_enabled spend_cap_currency_unsupported purchase_terms_unsignable "
     "executor_unavailable"},
    {Reason::generic, "Checkout isn't available for this one.", ""},
};

TEST(PurchaseReasonCopy, EveryCodeMapsToItsRowAndEverySentenceIsExact)
{
    // Gathers the reasons as the rows come, so that a missing, doubled or misplaced row shows when
    // the list is compared with allCases().
    QList<Reason> order;
    qsizetype codes = 0;
    for (const Row& row : kTable) {
        // Two rows can fail in the same way, so the trace names the row by its sentence.
        SCOPED_TRACE(row.sentence);
        order.append(row.reason);
        EXPECT_EQ(PurchaseReasonCopy::copy(row.reason), QString::fromUtf8(row.sentence));
        // SkipEmptyParts keeps a doubled or trailing blank between codes from being counted and
        // looked up as a code of its own.
        for (const QString& code : QString::fromLatin1(row.codes).split(u' ', Qt::SkipEmptyParts)) {
            ++codes;
            EXPECT_EQ(PurchaseReasonCopy::reason(code), row.reason) << code.toStdString();
        }
    }
    // The loop can't notice a code that was dropped from the table, since it looks up just what is
    // there. The total does: the first three rows give 6 + 1 + 1 = 8, and all rows together 113.
    EXPECT_EQ(codes, 113);
    EXPECT_EQ(PurchaseReasonCopy::allCases(), order);
    // Lookup is exact: another case or a blank at either end makes a known code unknown, and
    // unknown codes fall back to generic. order_pressed and order_unfenced land there too,
    // although orderSurelyNotPlaced() gives them weight.
    for (const char* other :
         {"LOGIN_TIMEOUT", "login_timeout ", " login_timeout", "", "order_pressed", "order_unfenced"})
        EXPECT_EQ(PurchaseReasonCopy::reason(QString::fromLatin1(other)), Reason::generic) << other;
}

// The winner depends on rank and not on position: login_timeout beats captcha whichever comes
// first, and settlement_unconfirmed beats price_changed from second place. In both pairs the
// winner's row stands higher in the table.
TEST(PurchaseReasonCopy, SeveralCodesGiveTheSentenceOfTheMostImportant)
{
    // An unknown code next to a known one must not drag the result down to generic, and an empty
    // list has to give a sentence as well.
    const struct {
        QStringList codes;
        Reason expected;
    } rows[] = {
        {{"captcha", "login_timeout"}, Reason::signInTimedOut},
        {{"login_timeout", "captcha"}, Reason::signInTimedOut},
        {{"price_changed", "settlement_unconfirmed"}, Reason::orderUnconfirmed},
        {{"something_new", "no_payment_method"}, Reason::linkNoCard},
        {{}, Reason::generic},
        {{"order_pressed"}, Reason::generic},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.codes.join(u',').toStdString());
        // The list overload returns text, not a reason, so the two sentences are compared. That
        // tells reasons apart because no two rows of the table share a sentence.
        EXPECT_EQ(PurchaseReasonCopy::copy(row.codes), PurchaseReasonCopy::copy(row.expected));
    }
    // Spelled out in full here, so that these two cases don't lean on the single-reason overload
    // for the expected text. The explicit QStringList picks the list overload.
    EXPECT_EQ(PurchaseReasonCopy::copy(QStringList{"x", "no_payment_method"}), "Add a card in Link first.");
    EXPECT_EQ(PurchaseReasonCopy::copy(QStringList{}), "Checkout isn't available for this one.");
}

// The answer is false as soon as one code leaves the order in doubt: spend_request_denied alone
// gives true, but false once order_pressed joins it.
TEST(PurchaseReasonCopy, OrderSurelyNotPlaced)
{
    // Codes that are not recognised count as no sign of an order, so something_new gives true.
    // Case matters here as well: ORDER_PRESSED is just another unknown code, while order_pressed
    // gives false.
    const struct {
        QStringList codes;
        bool surelyNot;
    } rows[] = {
        {{}, true},
        {{"order_pressed"}, false},
        {{"order_unfenced"}, false},
        {{"payment_action_required"}, false},
        {{"executor_queue_unknown"}, false},
        {{"settlement_in_progress"}, false},
        {{"spend_request_denied"}, true},
        {{"total_changed"}, true},
        // A run the servers don't show for now may still be ordered; one they have long not known, with nothing of
        // theirs holding its order, can't be any more: buying again is offered.
        {{"run_not_seen"}, false},
        {{"run_unknown"}, true},
        {{"something_new"}, true},
        {{"ORDER_PRESSED"}, true},
        {{"spend_request_denied", "order_pressed"}, false},
    };
    for (const auto& row : rows) {
        // The joined codes name the failing row; the empty list leaves an empty trace.
        SCOPED_TRACE(row.codes.join(u',').toStdString());
        EXPECT_EQ(PurchaseReasonCopy::orderSurelyNotPlaced(row.codes), row.surelyNot);
    }
}

} // namespace
} // namespace orvane
