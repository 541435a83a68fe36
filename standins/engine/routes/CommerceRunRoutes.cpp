// Commerce intents and checkout runs: just enough of the cloud's purchase flow to drive the app. A purchasable
// suggestion becomes one intent; a prepare settles on a candidate; a "link" run hands out store links, a "complete"
// run is worked by the shopping agent on the engine's clock (CommerceOrders.cpp), waits for a signed purchase mandate
// and then places the order.
#include "CardPurchasable.h"
#include "EngineService.h"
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

const QString kPurchasable = QStringLiteral("purchasable");
const QString kIntent = QStringLiteral("intent");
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
// The account's registered purchase key: a device-key enrollment in its plain form, under the empty key.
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

// Intents are named by the suggestion, so the same suggestion always gives the same intent.
const QUuid kIntentNamespace = QUuid(QStringLiteral("{5d0c7c8e-3f0a-4a43-9a55-6b1f0f1f2c10}"));

EngineReply notFound(const QString& what, const QString& id)
{
    return errorReply(404, QStringLiteral("not_found"), QStringLiteral("No %1 %2.").arg(what, id));
}

EngineReply refusal(const QString& code)
{
    return errorReply(422, code, code);
}

// One account's commerce records as the routes below use them.
struct Commerce {
    Commerce(EngineService& engine, const RouteCall& call)
        : service(engine)
        , user(call.caller->userId)
    {
    }

    std::expected<std::optional<QJsonObject>, StoreError> get(const QString& kind, const QString& key)
    {
        return service.store().commerceRecord(user, kind, key);
    }

    // The record, or the reply that says why there is none.
    std::expected<QJsonObject, EngineReply> named(const QString& kind, const QString& key, const QString& what)
    {
        auto found = get(kind, key);
        if (!found)
            return std::unexpected(storageFailure(found.error()));
        if (!*found)
            return std::unexpected(notFound(what, key));
        return **found;
    }

    std::optional<EngineReply> put(const QString& kind, const QString& key, const QJsonObject& record)
    {
        if (auto r = service.store().putCommerceRecord(user, kind, key, record); !r)
            return storageFailure(r.error());
        return std::nullopt;
    }

    EngineService& service;
    QString user;
};

QJsonObject candidateOf(const QJsonObject& purchasable, const QString& id)
{
    for (const QJsonValue& c : purchasable.value(QStringLiteral("candidates")).toArray()) {
        if (c.toObject().value(QStringLiteral("id")).toString() == id)
            return c.toObject();
    }
    return {};
}

// The store's own search for a product.
QString storeSearchPage(const QString& domain, const QString& product)
{
    return QStringLiteral("https://www.%1/s?k=%2").arg(domain, QString::fromLatin1(QUrl::toPercentEncoding(product)));
}

// The store page of a candidate: its pick's product page, or the store's search for it when no pick names one.
QString productPageOf(const QJsonObject& purchasable, const QJsonObject& candidate)
{
    const QString id = candidate.value(QStringLiteral("id")).toString();
    for (const QJsonValue& p : purchasable.value(QStringLiteral("picks")).toArray()) {
        const QJsonObject pick = p.toObject();
        if (pick.value(QStringLiteral("candidate_id")).toString() != id)
            continue;
        const QString url = pick.value(QStringLiteral("product")).toObject().value(QStringLiteral("url")).toString();
        if (!url.isEmpty())
            return url;
    }
    return storeSearchPage(purchasable.value(QStringLiteral("merchant_domain")).toString(),
                           candidate.value(QStringLiteral("label")).toString());
}

// The intent as the app reads it, from its stored record.
QJsonObject intentReply(const QJsonObject& record)
{
    return record.value(QStringLiteral("intent")).toObject();
}

// The suggestion seeded under the id or, for a buying card the app shows (a jot among them), what the card offers,
// kept as the suggestion from then on.
std::expected<QJsonObject, EngineReply> purchasableOf(Commerce& commerce, const QString& suggestionId)
{
    auto seeded = commerce.get(kPurchasable, suggestionId);
    if (!seeded)
        return std::unexpected(storageFailure(seeded.error()));
    if (*seeded)
        return **seeded;
    auto card = commerce.service.store().cardRecord(commerce.user, suggestionId);
    if (!card)
        return std::unexpected(storageFailure(card.error()));
    if (!*card)
        return std::unexpected(notFound(QStringLiteral("suggestion"), suggestionId));
    const QJsonObject made = purchasableFromCard((*card)->kind, (*card)->record);
    if (auto failed = commerce.put(kPurchasable, suggestionId, made))
        return std::unexpected(*failed);
    return made;
}

EngineReply createIntent(EngineService& service, const RouteCall& call)
{
    Commerce commerce(service, call);
    const QString suggestionId = call.params.value(QStringLiteral("id"));
    auto purchasable = purchasableOf(commerce, suggestionId);
    if (!purchasable)
        return purchasable.error();
    const QString intentId = QUuid::createUuidV5(kIntentNamespace, commerce.user + u'/' + suggestionId)
                                 .toString(QUuid::WithoutBraces);
    auto existing = commerce.get(kIntent, intentId);
    if (!existing)
        return storageFailure(existing.error());
    if (*existing)
        return jsonReply({{QStringLiteral("intent"), intentReply(**existing)}});
    const QJsonObject intent{
        {QStringLiteral("id"), intentId},
        {QStringLiteral("suggestion_id"), suggestionId},
        {QStringLiteral("source_platform"), purchasable->value(QStringLiteral("source_platform")).toString()},
        {QStringLiteral("product_query"), purchasable->value(QStringLiteral("product_query")).toString()},
        {QStringLiteral("quantity"), purchasable->value(QStringLiteral("quantity")).toInteger(1)},
        {QStringLiteral("status"), QStringLiteral("new")},
        {QStringLiteral("confidence"), 0.9},
        {QStringLiteral("source_excerpt"), purchasable->value(QStringLiteral("source_excerpt")).toString()},
    };
    if (auto failed = commerce.put(kIntent, intentId, {{QStringLiteral("intent"), intent}}))
        return *failed;
    return jsonReply({{QStringLiteral("intent"), intent}});
}

// The intent and the suggestion it was made from.
struct IntentAndSuggestion {
    QJsonObject record;
    QJsonObject purchasable;
};

std::expected<IntentAndSuggestion, EngineReply> intentNamed(Commerce& commerce, const QString& intentId)
{
    auto record = commerce.named(kIntent, intentId, QStringLiteral("intent"));
    if (!record)
        return std::unexpected(record.error());
    auto purchasable = commerce.named(kPurchasable,
                                      intentReply(*record).value(QStringLiteral("suggestion_id")).toString(),
                                      QStringLiteral("suggestion"));
    if (!purchasable)
        return std::unexpected(purchasable.error());
    return IntentAndSuggestion{*record, *purchasable};
}

const QString kPicksRead = QStringLiteral("intent_picks");
const QString kDetailRead = QStringLiteral("pick_detail");

// A suggestion seeded with "pending_polls" is still being searched for the account's first that many polls: they
// and the prepare before them show only its first "picks_while_pending" picks.
struct PendingSearch {
    qint64 polls = 0;
    QJsonArray shown;
};

PendingSearch pendingSearchOf(const QJsonObject& purchasable, const QJsonArray& picks)
{
    PendingSearch search;
    search.polls = purchasable.value(QStringLiteral("pending_polls")).toInteger(0);
    const qint64 shown = purchasable.value(QStringLiteral("picks_while_pending")).toInteger(picks.size());
    for (qsizetype i = 0; i < picks.size() && i < shown; ++i)
        search.shown.append(picks.at(i));
    return search;
}

EngineReply prepareIntent(EngineService& service, const RouteCall& call)
{
    Commerce commerce(service, call);
    auto found = intentNamed(commerce, call.params.value(QStringLiteral("id")));
    if (!found)
        return found.error();
    const QJsonObject& purchasable = found->purchasable;
    const QJsonArray candidates = purchasable.value(QStringLiteral("candidates")).toArray();
    // The asked-for candidate when the suggestion has it, else the first.
    QJsonObject chosen = candidateOf(purchasable,
                                     call.body.value(QStringLiteral("selected_product_candidate_id")).toString());
    if (chosen.isEmpty())
        chosen = candidates.first().toObject();
    const QString chosenId = chosen.value(QStringLiteral("id")).toString();

    QJsonObject intent = intentReply(found->record);
    intent.insert(QStringLiteral("status"), QStringLiteral("prepared"));
    QJsonObject record = found->record;
    record.insert(QStringLiteral("intent"), intent);
    record.insert(QStringLiteral("prepared_candidate"), chosenId);
    if (auto failed = commerce.put(kIntent, intent.value(QStringLiteral("id")).toString(), record))
        return *failed;

    const QString domain = purchasable.value(QStringLiteral("merchant_domain")).toString();
    QJsonArray options;
    QJsonArray picks;
    for (const QJsonValue& c : candidates) {
        const QJsonObject candidate = c.toObject();
        const QString id = candidate.value(QStringLiteral("id")).toString();
        QJsonObject option{{QStringLiteral("id"), id},
                           {QStringLiteral("label"), candidate.value(QStringLiteral("label")).toString()},
                           {QStringLiteral("subtitle"), candidate.value(QStringLiteral("brand")).toString()},
                           {QStringLiteral("confidence"), id == chosenId ? 0.9 : 0.6}};
        // The key the candidate's seeded price history is found under.
        if (const QJsonValue priceKey = candidate.value(QStringLiteral("price_key")); priceKey.isString())
            option.insert(QStringLiteral("metadata"), QJsonObject{{QStringLiteral("price_key"), priceKey}});
        options.append(option);
    }
    // The seeded picks when the suggestion has them, else one bare pick per candidate; either way the chosen
    // candidate's pick is the prepared one.
    const QJsonArray allPicks = purchasable.value(QStringLiteral("picks")).toArray();
    const PendingSearch search = pendingSearchOf(purchasable, allPicks);
    auto polled = service.store().readCount(commerce.user, kPicksRead, intent.value(QStringLiteral("id")).toString());
    if (!polled)
        return storageFailure(polled.error());
    const bool searching = *polled < search.polls;
    const QJsonArray seededPicks = searching ? search.shown : allPicks;
    for (const QJsonValue& c : seededPicks.isEmpty() ? candidates : seededPicks) {
        QJsonObject pick = seededPicks.isEmpty()
                               ? QJsonObject{{QStringLiteral("candidate_id"), c[QStringLiteral("id")]}}
                               : c.toObject();
        pick.insert(QStringLiteral("prepared"), pick.value(QStringLiteral("candidate_id")).toString() == chosenId);
        picks.append(pick);
    }
    QJsonObject sheet{
        {QStringLiteral("mode"), QStringLiteral("cart")},
        {QStringLiteral("product_name"), chosen.value(QStringLiteral("label")).toString()},
        {QStringLiteral("merchant_name"), purchasable.value(QStringLiteral("merchant_name")).toString()},
        {QStringLiteral("merchant_domain"), domain},
        {QStringLiteral("current_price"), chosen.value(QStringLiteral("price")).toDouble()},
        {QStringLiteral("current_price_currency"), QStringLiteral("USD")},
        {QStringLiteral("quantity"), intent.value(QStringLiteral("quantity")).toInteger(1)},
        {QStringLiteral("confidence"), 0.9},
        {QStringLiteral("reason"), QStringLiteral("Matches what you asked for")},
        {QStringLiteral("requires_revalidation"), false},
        {QStringLiteral("checkout_plan"), QJsonArray{QStringLiteral("cart"), QStringLiteral("pay")}},
        {QStringLiteral("product_candidates"), options},
        {QStringLiteral("selected_product_candidate_id"), chosenId},
        {QStringLiteral("selected_merchant_domain"), domain},
    };
    if (const QJsonValue priceKey = chosen.value(QStringLiteral("price_key")); priceKey.isString())
        sheet.insert(QStringLiteral("price_key"), priceKey);
    QJsonObject reply{
        {QStringLiteral("intent"), intent},        {QStringLiteral("status"), QStringLiteral("ready")},
        {QStringLiteral("purchase_sheet"), sheet}, {QStringLiteral("warnings"), QJsonArray()},
        {QStringLiteral("picks"), picks},
    };
    if (searching)
        reply.insert(QStringLiteral("picks_pending"), true);
    if (const QJsonValue ranked = purchasable.value(QStringLiteral("ranked_candidates")); ranked.isArray())
        reply.insert(QStringLiteral("ranked_candidates"), ranked);
    if (const QJsonValue rail = purchasable.value(QStringLiteral("payment_rail_summary")); rail.isObject())
        reply.insert(QStringLiteral("payment_rail_summary"), rail);
    return jsonReply(reply);
}

EngineReply intentPicks(EngineService& service, const RouteCall& call)
{
    Commerce commerce(service, call);
    auto found = intentNamed(commerce, call.params.value(QStringLiteral("id")));
    if (!found)
        return found.error();
    // The picks seeded with the suggestion, as they stand, once the account's pending polls are used up.
    const QJsonArray picks = found->purchasable.value(QStringLiteral("picks")).toArray();
    const PendingSearch search = pendingSearchOf(found->purchasable, picks);
    if (search.polls > 0) {
        auto polls = service.store().countRead(commerce.user, kPicksRead, call.params.value(QStringLiteral("id")));
        if (!polls)
            return storageFailure(polls.error());
        if (*polls <= search.polls) {
            QJsonObject reply{{QStringLiteral("picks"), search.shown}, {QStringLiteral("pending"), true}};
            if (const QJsonValue note = found->purchasable.value(QStringLiteral("pending_note")); note.isObject())
                reply.insert(QStringLiteral("note"), note);
            return jsonReply(reply);
        }
    }
    return jsonReply({{QStringLiteral("picks"), picks}, {QStringLiteral("pending"), false}});
}

// The suggestion's seeded turn for the message sent (in any case) or the option answered; a set-aside, or a message or
// answer no turn names, gets the first turn with neither, and a suggestion without turns the smallest reply there is.
EngineReply refineIntent(EngineService& service, const RouteCall& call)
{
    Commerce commerce(service, call);
    auto found = intentNamed(commerce, call.params.value(QStringLiteral("id")));
    if (!found)
        return found.error();
    const QJsonArray turns = found->purchasable.value(QStringLiteral("refine_turns")).toArray();
    const QJsonValue message = call.body.value(QStringLiteral("message"));
    const QJsonValue option = call.body.value(QStringLiteral("answer"))[QStringLiteral("option")];
    const auto said = [&](const QJsonValue& turn) {
        const QJsonValue named = turn[QStringLiteral("message")];
        if (message.isString() && named.isString())
            return named.toString().compare(message.toString().trimmed(), Qt::CaseInsensitive) == 0;
        return option.isDouble() && turn[QStringLiteral("answer")].isDouble()
               && turn[QStringLiteral("answer")].toInteger() == option.toInteger(-1);
    };
    const auto fallback = [](const QJsonValue& turn) {
        return turn[QStringLiteral("message")].isUndefined() && turn[QStringLiteral("answer")].isUndefined();
    };
    auto turn = std::find_if(turns.begin(), turns.end(), said);
    if (turn == turns.end())
        turn = std::find_if(turns.begin(), turns.end(), fallback);
    if (turn == turns.end())
        return jsonReply({{QStringLiteral("action"), QJsonObject{{QStringLiteral("type"), QStringLiteral("none")}}}});
    QJsonObject reply = QJsonValue(*turn).toObject().value(QStringLiteral("reply")).toObject();
    // A seeded rerank names its picks by id; they go along whole, so an app that has not polled them yet can show them.
    const QJsonValue ids = reply.value(QStringLiteral("pick_ids"));
    if (ids.isArray() && !reply.contains(QStringLiteral("picks"))) {
        const QJsonArray seeded = found->purchasable.value(QStringLiteral("picks")).toArray();
        QJsonArray picks;
        for (const QJsonValue& id : ids.toArray()) {
            for (const QJsonValue& pick : seeded) {
                if (pick[QStringLiteral("candidate_id")] == id)
                    picks.append(pick);
            }
        }
        reply.insert(QStringLiteral("picks"), picks);
    }
    return jsonReply(reply);
}

// A page seeded with "pending_reads" says it is still being put together on the account's first that many reads,
// showing only its "pending_detail" when it has one, then comes whole.
EngineReply pickDetail(EngineService& service, const RouteCall& call)
{
    Commerce commerce(service, call);
    const QString id = call.params.value(QStringLiteral("id"));
    auto page = commerce.named(QStringLiteral("pick_details"), id, QStringLiteral("pick"));
    if (!page)
        return page.error();
    QJsonObject detail = page->value(QStringLiteral("detail")).toObject();
    const qint64 pendingReads = page->value(QStringLiteral("pending_reads")).toInteger(0);
    if (pendingReads > 0) {
        auto reads = service.store().countRead(commerce.user, kDetailRead, id);
        if (!reads)
            return storageFailure(reads.error());
        if (*reads <= pendingReads) {
            if (const QJsonValue partial = page->value(QStringLiteral("pending_detail")); partial.isObject())
                detail = partial.toObject();
            detail.insert(QStringLiteral("detail_pending"), true);
        }
    }
    return jsonReply(detail);
}

// The seeded history of the key as it was read, so a key that lost a character on the way is not found.
EngineReply priceHistory(EngineService& service, const RouteCall& call)
{
    if (!call.request.query.hasQueryItem(QStringLiteral("product_key")))
        return refusal(QStringLiteral("product_key_missing"));
    Commerce commerce(service, call);
    const QString key = call.request.query.queryItemValue(QStringLiteral("product_key"), QUrl::FullyDecoded);
    auto history = commerce.named(QStringLiteral("price_histories"), key, QStringLiteral("price history for"));
    if (!history)
        return history.error();
    return jsonReply(history->value(QStringLiteral("history")).toObject());
}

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

// The mandate when it is the account's key's signature over this run's terms; none otherwise. Its grand total is the
// spend the user approved, which may differ from the store's total; the nonce and the expiry are the signer's choice.
// All three are taken from the payload.
std::optional<PurchaseMandate> acceptedMandate(Commerce& commerce, const QJsonObject& run,
                                               const SignedPurchaseMandate& signedMandate, qint64 now)
{
    auto key = commerce.get(kPurchaseKey, QString());
    if (!key || !*key)
        return std::nullopt;
    const auto enrollment = PurchaseKeyEnrollment::decode(**key);
    const auto presented = PurchaseMandate::decode(
        QJsonDocument::fromJson(signedMandate.signedPayload.toUtf8()).object());
    auto terms = PurchaseTerms::decode(signingTerms(run));
    if (!enrollment || !presented || !terms || !commerce_runs::termsSignable(signingTerms(run))
        || enrollment->userID.toString(QUuid::WithoutBraces) != commerce.user)
        return std::nullopt;
    terms->confirmedGrandTotal = presented->confirmedGrandTotal;
    const auto expected = PurchaseMandate::make(*terms, *enrollment, QUuid::fromString(presented->nonce),
                                                presented->expiresAt);
    // This server only ever listens on loopback, so the application's mandates name it by a loopback origin.
    if (!expected
        || !PurchaseMandate::verify(signedMandate, enrollment->publicKey, *expected, now, LoopbackAudience::accepted))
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
    // No purchase key registered for the account (never, or its records started over): the computer is told so, and
    // registers its key again, rather than meeting a refusal it can do nothing about.
    auto registered = commerce.get(kPurchaseKey, QString());
    if (!registered)
        return storageFailure(registered.error());
    if (!*registered)
        return errorReply(422, QStringLiteral("device_signature_required"),
                          QStringLiteral("device signature required"));
    const std::optional<PurchaseMandate> mandate = acceptedMandate(
        commerce, run, SignedPurchaseMandate{payload.toString(), signature.toString()}, service.nowSeconds());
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
    const QString intents = QStringLiteral("/api/v1/commerce/intents");
    const QString runs = QStringLiteral("/api/v1/commerce/runs");
    t.add({"POST", intents + QStringLiteral("/from-suggestion/{id}"), Access::Bearer, BodyKind::JsonObject,
           route(createIntent)});
    t.add({"POST", intents + QStringLiteral("/{id}/prepare"), Access::Bearer, BodyKind::JsonObject,
           route(prepareIntent)});
    t.add({"GET", intents + QStringLiteral("/{id}/picks"), Access::Bearer, BodyKind::Ignored, route(intentPicks)});
    t.add(
        {"POST", intents + QStringLiteral("/{id}/refine"), Access::Bearer, BodyKind::JsonObject, route(refineIntent)});
    t.add({"GET", QStringLiteral("/api/v1/commerce/picks/{id}"), Access::Bearer, BodyKind::Ignored, route(pickDetail)});
    t.add({"GET", QStringLiteral("/api/v1/commerce/price-history"), Access::Bearer, BodyKind::Ignored,
           route(priceHistory)});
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
