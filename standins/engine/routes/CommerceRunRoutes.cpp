// Checkout runs: just enough of the cloud's purchase flow to drive the app. A run starts from a prepared intent
// (CommerceIntentRoutes.cpp); a "link" run hands out store links, a "complete" run is worked by the shopping agent on
// the engine's clock (CommerceOrders.cpp), waits for a signed purchase mandate and then places the order.
#include "EngineService.h"
#include "routes/CommerceRecords.h"
#include "routes/CommerceRuns.h"
#include "routes/Routes.h"

#include "mandate/PurchaseKeyEnrollment.h"
#include "mandate/PurchaseMandate.h"
#include "mandate/PurchaseTerms.h"
#include "mandate/SignedPurchaseMandate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace orvane::engine {

namespace {

using namespace commerce_records;
using commerce_runs::kApprovedSpend;
using commerce_runs::kApproving;
using commerce_runs::kBlocked;
using commerce_runs::kCreated;
using commerce_runs::kPlaced;
using commerce_runs::kProgressKinds;
using commerce_runs::kQueued;
using commerce_runs::kSigning;
using commerce_runs::kStageAt;
using commerce_runs::kWorking;
using commerce_runs::signingTerms;
const QString& kRun = commerce_runs::kRunRecord;
// The account's registered purchase keys: one device-key enrollment per computer in its plain form, under its device
// id (a database from before keeps its one key under the empty key).
const QString kPurchaseKey = QStringLiteral("purchase_key");

const QString kLink = QStringLiteral("link");
const QString kComplete = QStringLiteral("complete");

// A run paid in the app through the merchant's own checkout: it waits for the spend to be approved in Link (the user's
// answer on the spend's page), after which the next confirm places the order.
const QString kProtocolCheckout = QStringLiteral("protocol_checkout");
const QString kLinkSpendApproved = QStringLiteral("link_spend_approved");
const QString kApprovalPending = QStringLiteral("payment_approval_pending");

// A "complete" run started where the agent can work in the user's own browser: its first step asks for the signed
// mandate at once, and the agent fills the cart and places the order after the confirm.
const QString kOnThisDevice = QStringLiteral("executor_available");

QJsonObject runReply(const QJsonObject& run)
{
    return {{QStringLiteral("id"), run.value(QStringLiteral("id"))},
            {QStringLiteral("intent_id"), run.value(QStringLiteral("intent_id"))},
            {QStringLiteral("state"), QStringLiteral("running")},
            {QStringLiteral("safety_status"), QStringLiteral("ok")}};
}

EngineReply startRun(EngineService& service, const RouteCall& call)
{
    Commerce commerce(service, call);
    const QJsonObject& body = call.body;
    const QString completion = body.value(QStringLiteral("completion_intent")).toString();
    if (!body.value(QStringLiteral("intent_id")).isString() || (completion != kLink && completion != kComplete))
        return refusal(QStringLiteral("Validation error"));
    auto found = intentNamed(commerce, body.value(QStringLiteral("intent_id")).toString());
    if (!found)
        return found.error();
    const QString prepared = found->record.value(QStringLiteral("prepared_candidate")).toString();
    const QJsonValue expected = body.value(QStringLiteral("expected_candidate_id"));
    if (expected.isString() && expected.toString() != prepared)
        return refusal(QStringLiteral("prepared_for_another_pick"));
    const QJsonObject& purchasable = found->purchasable;
    QJsonObject candidate = candidateOf(purchasable, prepared);
    if (candidate.isEmpty())
        candidate = purchasable.value(QStringLiteral("candidates")).toArray().first().toObject();
    const QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject run{
        {QStringLiteral("id"), runId},
        {QStringLiteral("intent_id"), intentReply(found->record).value(QStringLiteral("id"))},
        {QStringLiteral("suggestion_id"), intentReply(found->record).value(QStringLiteral("suggestion_id"))},
        {QStringLiteral("completion_intent"), completion},
        {QStringLiteral("stage"), kCreated},
        {QStringLiteral("progress"), 0},
        {QStringLiteral("merchant_domain"), purchasable.value(QStringLiteral("merchant_domain"))},
        {QStringLiteral("merchant_name"), purchasable.value(QStringLiteral("merchant_name"))},
        {QStringLiteral("candidate"), candidate},
        {QStringLiteral("product_url"), productPageOf(purchasable, candidate)},
        {QStringLiteral("variant_id"), commerce_runs::variantOf(purchasable, candidate)},
        {QStringLiteral("quantity"), intentReply(found->record).value(QStringLiteral("quantity"))},
        {kProtocolCheckout,
         purchasable.value(QStringLiteral("payment_rail_summary"))[QStringLiteral("mechanism")] == kProtocolCheckout},
        {kOnThisDevice, completion == kComplete && body.value(QStringLiteral("executor_available")).toBool()},
    };
    if (auto failed = commerce.put(kRun, runId, run))
        return *failed;
    return jsonReply({{QStringLiteral("run"), runReply(run)}});
}

// Where the user finishes the purchase at the store: the product's own page there.
QString checkoutUrl(const QJsonObject& run)
{
    const QString page = run.value(QStringLiteral("product_url")).toString();
    if (!page.isEmpty())
        return page;
    // A run started before runs kept their page: the store's search for the product.
    return storeSearchPage(run.value(QStringLiteral("merchant_domain")).toString(),
                           run.value(QStringLiteral("candidate")).toObject().value(QStringLiteral("label")).toString());
}

QString goLink(const QJsonObject& run)
{
    return QStringLiteral("https://go.nembry.test/r/") + run.value(QStringLiteral("id")).toString();
}

QJsonObject stepReply(const QJsonObject& run, const QString& state, const QString& stepKey, const QString& message,
                      bool requiresUser)
{
    return {{QStringLiteral("run_id"), run.value(QStringLiteral("id"))},
            {QStringLiteral("state"), state},
            {QStringLiteral("step_key"), stepKey},
            {QStringLiteral("message"), message},
            {QStringLiteral("requires_user"), requiresUser}};
}

// The confirm's answer while the run's spend waits for the user in Link.
EngineReply approvalPendingReply(const QJsonObject& run)
{
    QJsonObject reply = stepReply(run, QStringLiteral("waiting_for_user"), kApprovalPending, QString(), true);
    reply.insert(QStringLiteral("settled"), false);
    reply.insert(QStringLiteral("blockers"), QJsonArray{kApprovalPending});
    reply.insert(QStringLiteral("safety_status"), kApprovalPending);
    return jsonReply(reply);
}

EngineReply stepRun(EngineService& service, const RouteCall& call)
{
    Commerce commerce(service, call);
    auto found = commerce.named(kRun, call.params.value(QStringLiteral("id")), QStringLiteral("run"));
    if (!found)
        return found.error();
    QJsonObject run = *found;
    const QString stage = run.value(QStringLiteral("stage")).toString();
    if (stage == kBlocked)
        return jsonReply(commerce_runs::blockedReply(run));
    if (run.value(kProtocolCheckout).toBool()) {
        // The store's checkout names its total, tax and shipping included, before the user places the order.
        QJsonObject reply = stepReply(run, QStringLiteral("waiting_for_user"), QStringLiteral("confirm_total"),
                                      QStringLiteral("The total includes tax and shipping. Link asks you to approve "
                                                     "it before the order is placed."),
                                      true);
        reply.insert(QStringLiteral("mechanism"), kProtocolCheckout);
        reply.insert(QStringLiteral("checkout_total"), commerce_runs::checkoutTotal(run));
        reply.insert(QStringLiteral("checkout_currency"), QStringLiteral("USD"));
        return jsonReply(reply);
    }
    if (run.value(QStringLiteral("completion_intent")).toString() == kLink) {
        // The stand-in makes no cart at the store: it hands the product's page and names it as such, so the app
        // never promises a cart with the item in it.
        QJsonObject reply = stepReply(run, QStringLiteral("waiting_for_user"), QStringLiteral("cart_start"),
                                      QStringLiteral("The product's page is ready."), true);
        reply.insert(QStringLiteral("open_url"), checkoutUrl(run));
        reply.insert(QStringLiteral("mechanism"), QStringLiteral("product_link"));
        if (call.body.value(QStringLiteral("want_go_link")).toBool())
            reply.insert(QStringLiteral("go_link"), goLink(run));
        return jsonReply(reply);
    }
    if (stage == kCreated && call.body.value(QStringLiteral("start_executor")).toBool()) {
        run.insert(QStringLiteral("stage"), kWorking);
        run.insert(kStageAt, service.nowMilliseconds());
        if (auto failed = commerce.put(kRun, run.value(QStringLiteral("id")).toString(), run))
            return *failed;
        QJsonObject reply = stepReply(run, QStringLiteral("running"), QStringLiteral("cart_preparing"),
                                      QStringLiteral("The shopping agent is filling your cart."), false);
        reply.insert(QStringLiteral("mechanism"), QStringLiteral("local_executor"));
        return jsonReply(reply);
    }
    if (stage == kCreated && run.value(kOnThisDevice).toBool()) {
        run.insert(QStringLiteral("stage"), kSigning);
        if (auto failed = commerce.put(kRun, run.value(QStringLiteral("id")).toString(), run))
            return *failed;
    }
    if (stage == kApproving)
        return approvalPendingReply(run);
    if (run.value(QStringLiteral("stage")).toString() == kSigning) {
        QJsonObject reply = stepReply(run, QStringLiteral("waiting_for_user"), QStringLiteral("executor_ready"),
                                      QStringLiteral("Approve the purchase."), true);
        reply.insert(QStringLiteral("safety_status"), QStringLiteral("executor_ready"));
        reply.insert(QStringLiteral("signing_terms"), signingTerms(run));
        reply.insert(QStringLiteral("mechanism"), QStringLiteral("local_executor"));
        return jsonReply(reply);
    }
    if (stage == kQueued || stage == kPlaced)
        return jsonReply(stepReply(
            run, stage == kPlaced ? QStringLiteral("order_placed") : QStringLiteral("running"),
            stage == kPlaced ? QStringLiteral("order_placed") : QStringLiteral("executor_queued"), QString(), false));
    return jsonReply(stepReply(run, QStringLiteral("running"), QStringLiteral("cart_preparing"), QString(), false));
}

QJsonArray progressSteps(qint64 count, qint64 nowMs)
{
    QJsonArray steps;
    for (qint64 i = 0; i < count && i < kProgressKinds.size(); ++i)
        steps.append(QJsonObject{{QStringLiteral("kind"), kProgressKinds[i]}, {QStringLiteral("at_ms"), nowMs}});
    return steps;
}

// A run that ended without an order: the agent's steps so far, then the stop with the reason, the total and the
// approved spend.
QJsonObject blockedStatus(const QJsonObject& run, QJsonArray steps)
{
    const QString reason = run.value(commerce_runs::kBlockedReason).toString();
    steps.append(
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("stopped")},
                    {QStringLiteral("at_ms"), run.value(kStageAt).toInteger()},
                    {QStringLiteral("facts"), QJsonObject{{QStringLiteral("reason"), reason},
                                                          {QStringLiteral("total"), commerce_runs::checkoutTotal(run)},
                                                          {QStringLiteral("cap"), run.value(kApprovedSpend).toString()},
                                                          {QStringLiteral("currency"), QStringLiteral("USD")}}}});
    return {{QStringLiteral("state"), QStringLiteral("blocked")},
            {QStringLiteral("safety_status"), reason},
            {QStringLiteral("diagnostics"), QJsonObject{{QStringLiteral("blocker_codes"), QJsonArray{reason}}}},
            {QStringLiteral("progress_steps"), steps}};
}

// A protocol run waits for its Link approval, then for the confirm that places the order.
QJsonObject protocolStatus(const QJsonObject& run)
{
    if (run.value(QStringLiteral("stage")).toString() == kBlocked)
        return blockedStatus(run, {});
    const bool placed = run.value(QStringLiteral("confirm_reply")).isObject();
    const bool approved = run.value(kLinkSpendApproved).toBool();
    const QString state = placed     ? QStringLiteral("order_placed")
                          : approved ? QStringLiteral("running")
                                     : QStringLiteral("waiting_for_user");
    const QString safety = placed ? QStringLiteral("order_placed") : approved ? kLinkSpendApproved : kApprovalPending;
    return {{QStringLiteral("state"), state},
            {QStringLiteral("safety_status"), safety},
            {QStringLiteral("diagnostics"),
             QJsonObject{
                 {QStringLiteral("blocker_codes"), placed || approved ? QJsonArray() : QJsonArray{kApprovalPending}}}},
            {QStringLiteral("progress_steps"), QJsonArray()}};
}

// A signed agent run waits for its spend's approval in Link; a refused or lapsed spend ends it with no order.
QJsonObject approvingStatus(const QString& ended)
{
    const QString code = ended.isEmpty() ? kApprovalPending : ended;
    return {{QStringLiteral("state"), ended.isEmpty() ? QStringLiteral("waiting_for_user") : QStringLiteral("blocked")},
            {QStringLiteral("safety_status"), code},
            {QStringLiteral("diagnostics"), QJsonObject{{QStringLiteral("blocker_codes"), QJsonArray{code}}}},
            {QStringLiteral("progress_steps"), QJsonArray()}};
}

// Where the run stands: the agent moves it on by the engine's clock, a poll only reads.
EngineReply runStatus(EngineService& service, const RouteCall& call)
{
    Commerce commerce(service, call);
    auto found = commerce.named(kRun, call.params.value(QStringLiteral("id")), QStringLiteral("run"));
    if (!found)
        return found.error();
    const QJsonObject& run = *found;
    if (run.value(kProtocolCheckout).toBool())
        return jsonReply(protocolStatus(run));
    const QString stage = run.value(QStringLiteral("stage")).toString();
    if (stage == kApproving && !run.value(kLinkSpendApproved).toBool()) {
        auto ended = commerce_runs::spendEndOf(service, commerce.user, run);
        if (!ended)
            return ended.error();
        return jsonReply(approvingStatus(*ended));
    }
    const qint64 progress = run.value(QStringLiteral("progress")).toInteger();
    const qint64 at = run.value(kStageAt).toInteger(service.nowMilliseconds());
    if (stage == kBlocked)
        return jsonReply(blockedStatus(run, progressSteps(progress, at)));
    QJsonObject reply{
        {QStringLiteral("state"), stage == kSigning  ? QStringLiteral("waiting_for_user")
                                  : stage == kPlaced ? QStringLiteral("order_placed")
                                                     : QStringLiteral("running")},
        {QStringLiteral("safety_status"), stage == kSigning                         ? QStringLiteral("executor_ready")
                                          : stage == kQueued || stage == kApproving ? QStringLiteral("executor_queued")
                                          : stage == kPlaced                        ? QStringLiteral("order_placed")
                                                             : QStringLiteral("executor_running")},
        {QStringLiteral("diagnostics"), QJsonObject{{QStringLiteral("blocker_codes"), QJsonArray()}}},
        {QStringLiteral("progress_steps"), progressSteps(progress, at)},
    };
    if (stage == kPlaced) {
        auto order = commerce.get(commerce_runs::kOrderRecord, run.value(QStringLiteral("id")).toString());
        if (!order)
            return storageFailure(order.error());
        const QJsonObject placed = order->value_or(QJsonObject());
        const QJsonValue total = placed.value(QStringLiteral("total"));
        const QJsonValue currency = placed.value(QStringLiteral("currency"));
        // The agent's last step: it stopped, with the order placed.
        QJsonArray steps = reply.value(QStringLiteral("progress_steps")).toArray();
        steps.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("stopped")},
                                 {QStringLiteral("at_ms"), run.value(QStringLiteral("placed_at_ms")).toInteger(at)},
                                 {QStringLiteral("facts"), QJsonObject{{QStringLiteral("total"), total},
                                                                       {QStringLiteral("currency"), currency}}}});
        reply.insert(QStringLiteral("progress_steps"), steps);
        reply.insert(QStringLiteral("executor_order"),
                     QJsonObject{{QStringLiteral("order_id"), placed.value(QStringLiteral("order_id"))},
                                 {QStringLiteral("total"), total},
                                 {QStringLiteral("currency"), currency}});
    }
    return jsonReply(reply);
}

// The enrollment of the key a mandate names, while it is one of the account's registered keys: each computer keeps its
// own. The reply says why not otherwise: no key registered at all (the computer registers its key again), or not this
// one any more (retired by a sign-out or by the key that replaced it), so the computer replaces its key.
std::expected<PurchaseKeyEnrollment, EngineReply> registeredKeyOf(Commerce& commerce, const QString& deviceID)
{
    auto keys = commerce.service.store().commerceRecords(commerce.user, kPurchaseKey);
    if (!keys)
        return std::unexpected(storageFailure(keys.error()));
    if (keys->isEmpty())
        return std::unexpected(
            errorReply(422, QStringLiteral("device_signature_required"), QStringLiteral("device signature required")));
    const EngineReply notRegistered = errorReply(422, QStringLiteral("invalid_device_signature"),
                                                 QStringLiteral("invalid device signature"));
    auto row = commerce.service.store().deviceKey(deviceID);
    if (!row)
        return std::unexpected(storageFailure(row.error()));
    if (*row && ((*row)->retired || (*row)->userId != commerce.user))
        return std::unexpected(notRegistered);
    for (const QJsonObject& record : *keys) {
        const auto enrollment = PurchaseKeyEnrollment::decode(record);
        if (enrollment && enrollment->deviceID.toString(QUuid::WithoutBraces) == deviceID)
            return *enrollment;
    }
    return std::unexpected(notRegistered);
}

// The mandate when it is the key's signature over this run's terms; none otherwise. Its grand total is the spend the
// user approved, which may differ from the store's total; the nonce and the expiry are the signer's choice. All three
// are taken from the payload.
std::optional<PurchaseMandate> acceptedMandate(Commerce& commerce, const QJsonObject& run,
                                               const PurchaseKeyEnrollment& enrollment,
                                               const SignedPurchaseMandate& signedMandate, qint64 now)
{
    const auto presented = PurchaseMandate::decode(
        QJsonDocument::fromJson(signedMandate.signedPayload.toUtf8()).object());
    auto terms = PurchaseTerms::decode(signingTerms(run));
    if (!presented || !terms || enrollment.userID.toString(QUuid::WithoutBraces) != commerce.user)
        return std::nullopt;
    terms->confirmedGrandTotal = presented->confirmedGrandTotal;
    const auto expected = PurchaseMandate::make(*terms, enrollment, QUuid::fromString(presented->nonce),
                                                presented->expiresAt);
    // This server only ever listens on loopback, so the application's mandates name it by a loopback origin.
    if (!expected
        || !PurchaseMandate::verify(signedMandate, enrollment.publicKey, *expected, now, LoopbackAudience::accepted))
        return std::nullopt;
    return *presented;
}

// Until its spend is approved in Link the run waits for the user; after that the confirm places the order.
EngineReply confirmProtocolRun(Commerce& commerce, QJsonObject run)
{
    if (!run.value(kLinkSpendApproved).toBool()) {
        // Placing the order approves the total the store's checkout showed; Link is asked for that.
        if (!run.contains(kApprovedSpend)) {
            run.insert(kApprovedSpend, commerce_runs::checkoutTotal(run));
            if (auto failed = commerce.put(kRun, run.value(QStringLiteral("id")).toString(), run))
                return *failed;
        }
        return approvalPendingReply(run);
    }
    QJsonObject reply = stepReply(run, QStringLiteral("order_placed"), QStringLiteral("order_placed"),
                                  QStringLiteral("Order placed."), false);
    reply.insert(QStringLiteral("settled"), true);
    reply.insert(QStringLiteral("blockers"), QJsonArray());
    reply.insert(QStringLiteral("safety_status"), QStringLiteral("order_placed"));
    // The store's confirmation: its number and what it charged.
    reply.insert(QStringLiteral("order"),
                 QJsonObject{{QStringLiteral("order_id"), commerce_runs::orderNumber(run)},
                             {QStringLiteral("status"), QStringLiteral("placed")},
                             {QStringLiteral("total"), commerce_runs::checkoutTotal(run).toDouble()},
                             {QStringLiteral("currency"), QStringLiteral("USD")},
                             {QStringLiteral("merchant_domain"), run.value(QStringLiteral("merchant_domain"))}});
    run.insert(QStringLiteral("confirm_reply"), reply);
    if (auto failed = commerce_runs::placeOrder(commerce.service, commerce.user, run))
        return *failed;
    if (run.value(QStringLiteral("stage")).toString() == kBlocked)
        return jsonReply(commerce_runs::blockedReply(run));
    return jsonReply(reply);
}

// A signed agent run: it waits for its spend in Link, and the agent takes it once the spend is approved (the engine's
// clock does the same when nobody confirms again). A refused or lapsed spend ends it.
EngineReply confirmApprovingRun(Commerce& commerce, QJsonObject run)
{
    if (run.value(kLinkSpendApproved).toBool()) {
        commerce_runs::queueApprovedRun(run, commerce.service.nowMilliseconds());
        if (auto failed = commerce.put(kRun, run.value(QStringLiteral("id")).toString(), run))
            return *failed;
        return jsonReply(run.value(QStringLiteral("confirm_reply")).toObject());
    }
    auto ended = commerce_runs::spendEndOf(commerce.service, commerce.user, run);
    if (!ended)
        return ended.error();
    if (ended->isEmpty())
        return approvalPendingReply(run);
    QJsonObject reply = stepReply(run, QStringLiteral("blocked"), *ended, QString(), false);
    reply.insert(QStringLiteral("settled"), false);
    reply.insert(QStringLiteral("blockers"), QJsonArray{*ended});
    reply.insert(QStringLiteral("safety_status"), *ended);
    return jsonReply(reply);
}

EngineReply confirmRun(EngineService& service, const RouteCall& call)
{
    Commerce commerce(service, call);
    auto found = commerce.named(kRun, call.params.value(QStringLiteral("id")), QStringLiteral("run"));
    if (!found)
        return found.error();
    QJsonObject run = *found;
    // A confirm sent again after a time-out finds the first one's reply.
    if (const QJsonValue first = run.value(QStringLiteral("confirm_reply")); first.isObject()) {
        QJsonObject again = first.toObject();
        again.insert(QStringLiteral("idempotent"), true);
        return jsonReply(again);
    }
    if (run.value(kProtocolCheckout).toBool())
        return confirmProtocolRun(commerce, run);
    if (run.value(QStringLiteral("stage")).toString() == kApproving)
        return confirmApprovingRun(commerce, run);
    if (run.value(QStringLiteral("stage")).toString() != kSigning)
        return refusal(QStringLiteral("run_state_not_confirmable"));
    const QJsonValue payload = call.body.value(QStringLiteral("signed_payload"));
    const QJsonValue signature = call.body.value(QStringLiteral("signature"));
    if (!payload.isString() || !signature.isString())
        return refusal(QStringLiteral("mandate_required"));
    const SignedPurchaseMandate presented{payload.toString(), signature.toString()};
    const QString signer = QJsonDocument::fromJson(presented.signedPayload.toUtf8())
                               .object()
                               .value(QStringLiteral("device_id"))
                               .toString();
    auto key = registeredKeyOf(commerce, signer);
    if (!key)
        return key.error();
    const std::optional<PurchaseMandate> mandate = acceptedMandate(commerce, run, *key, presented,
                                                                   service.nowSeconds());
    if (!mandate)
        return refusal(QStringLiteral("mandate_rejected"));
    // Signed: Link now asks its user to approve the spend the user signed for.
    commerce_runs::noteApproval(run, mandate->deviceID, mandate->confirmedGrandTotal, service.nowMilliseconds());
    run.insert(QStringLiteral("stage"), kApproving);
    run.insert(kStageAt, service.nowMilliseconds());
    if (auto failed = commerce.put(kRun, run.value(QStringLiteral("id")).toString(), run))
        return *failed;
    return confirmApprovingRun(commerce, run);
}

EngineReply basketLinks(EngineService& service, const RouteCall& call)
{
    Commerce commerce(service, call);
    const bool wantGoLinks = call.body.value(QStringLiteral("want_go_links")).toBool();
    QList<QJsonObject> links; // one per store, in the order the runs name them
    for (const QJsonValue& id : call.body.value(QStringLiteral("run_ids")).toArray()) {
        auto found = commerce.named(kRun, id.toString(), QStringLiteral("run"));
        if (!found)
            return found.error();
        const QString domain = found->value(QStringLiteral("merchant_domain")).toString();
        auto link = std::find_if(links.begin(), links.end(), [&](const QJsonObject& l) {
            return l.value(QStringLiteral("merchant_domain")).toString() == domain;
        });
        if (link == links.end()) {
            QJsonObject fresh{{QStringLiteral("merchant_domain"), domain},
                              {QStringLiteral("merchant_name"), found->value(QStringLiteral("merchant_name"))},
                              {QStringLiteral("link_type"), QStringLiteral("cart_permalink")},
                              {QStringLiteral("merged"), false},
                              {QStringLiteral("run_ids"), QJsonArray()},
                              {QStringLiteral("open_url"), checkoutUrl(*found)},
                              {QStringLiteral("blockers"), QJsonArray()}};
            if (wantGoLinks)
                fresh.insert(QStringLiteral("go_link"), goLink(*found));
            links.append(fresh);
            link = links.end() - 1;
        }
        QJsonArray runs = link->value(QStringLiteral("run_ids")).toArray();
        runs.append(id);
        link->insert(QStringLiteral("run_ids"), runs);
        link->insert(QStringLiteral("merged"), runs.size() > 1);
    }
    QJsonArray out;
    for (const QJsonObject& l : links)
        out.append(l);
    return jsonReply({{QStringLiteral("links"), out}});
}

// No phone is registered with the stand-in, so nothing is reached.
EngineReply readyToPay(EngineService& service, const RouteCall& call)
{
    Commerce commerce(service, call);
    if (auto found = commerce.named(kRun, call.body.value(QStringLiteral("run_id")).toString(), QStringLiteral("run"));
        !found)
        return found.error();
    return jsonReply({{QStringLiteral("sent"), 0}});
}

} // namespace

void registerCommerceRunRoutes(EngineService& service)
{
    RouteTable& t = service.routes();
    const auto route = [&service](EngineReply (*handler)(EngineService&, const RouteCall&)) {
        return [&service, handler](const RouteCall& call) { return handler(service, call); };
    };
    registerCommerceIntentRoutes(service);
    const QString runs = QStringLiteral("/api/v1/commerce/runs");
    t.add({"POST", runs, Access::Bearer, BodyKind::JsonObject, route(startRun)});
    t.add({"POST", runs + QStringLiteral("/{id}/step"), Access::Bearer, BodyKind::JsonObject, route(stepRun)});
    t.add({"GET", runs + QStringLiteral("/{id}/diagnostics"), Access::Bearer, BodyKind::Ignored, route(runStatus)});
    t.add({"POST", runs + QStringLiteral("/{id}/confirm"), Access::Bearer, BodyKind::JsonObject, route(confirmRun)});
    t.add({"POST", QStringLiteral("/api/v1/commerce/baskets/links"), Access::Bearer, BodyKind::JsonObject,
           route(basketLinks)});
    t.add({"POST", QStringLiteral("/devices/push/ready-to-pay"), Access::Bearer, BodyKind::JsonObject,
           route(readyToPay)});
    service.onTick([&service] { commerce_runs::advanceAgentRuns(service); });
}

} // namespace orvane::engine
