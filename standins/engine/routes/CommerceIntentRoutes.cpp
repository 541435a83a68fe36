// Commerce intents: a purchasable suggestion becomes one intent, a prepare settles on a candidate and shows its
// picks, and the picks, their pages and their price histories are read from what the suggestion was seeded with.
#include "CardPurchasable.h"
#include "EngineService.h"
#include "routes/CommerceRecords.h"
#include "routes/Routes.h"

#include <QJsonArray>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace orvane::engine {

namespace commerce_records {

EngineReply notFound(const QString& what, const QString& id)
{
    return errorReply(404, QStringLiteral("not_found"), QStringLiteral("No %1 %2.").arg(what, id));
}

// The code doubles as the message, so the reply carries no other wording for the reason.
EngineReply refusal(const QString& code)
{
    return errorReply(422, code, code);
}

// An empty object stands for no match, so a caller tests isEmpty() instead of handling an error.
// The first candidate with the id wins.
QJsonObject candidateOf(const QJsonObject& purchasable, const QString& id)
{
    for (const QJsonValue& c : purchasable.value(QStringLiteral("candidates")).toArray()) {
        if (c.toObject().value(QStringLiteral("id")).toString() == id)
            return c.toObject();
    }
    return {};
}

QString storeSearchPage(const QString& domain, const QString& product)
{
    // Percent-encoding keeps the product one query value: "A&B mug" becomes k=A%26B%20mug, where a
    // bare & would start another item. One arg() call fills both markers in a single pass, so the
    // % signs of the encoding are not themselves taken for markers.
    return QStringLiteral("https://www.%1/s?k=%2").arg(domain, QString::fromLatin1(QUrl::toPercentEncoding(product)));
}

// Takes the first non-empty product url among the candidate's picks; a matching pick without a url
// doesn't end the search. When none has one, the result is a search for the candidate's label at
// the merchant, so the caller never gets an empty text.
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

// A stored record wraps the intent under "intent", next to the "prepared_candidate" that
// prepareIntent adds. Unwrapping it here keeps such extra keys out of the replies.
QJsonObject intentReply(const QJsonObject& record)
{
    return record.value(QStringLiteral("intent")).toObject();
}

// Two lookups in a fixed order, since the suggestion's id is known only from the intent. The whole
// record is returned, not just the intent inside it, so that prepareIntent can write it back
// without losing its other keys. An error is already a finished reply, which the handlers pass on
// as it is.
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

} // namespace commerce_records

namespace {

using namespace commerce_records;

// Intents are named by the suggestion, so the same suggestion always gives the same intent.
const QUuid kIntentNamespace = QUuid(QStringLiteral("{5d0c7c8e-3f0a-4a43-9a55-6b1f0f1f2c10}"));

// The suggestion seeded under the id or, for a buying card the app shows (a jot among them), what the card offers,
// kept as the suggestion from then on.
std::expected<QJsonObject, EngineReply> purchasableOf(Commerce& commerce, const QString& suggestionId)
{
    // What is already kept under the id wins over the card, so once a card has been turned into a
    // suggestion its record is not consulted again.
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
    // The later steps find the suggestion through intentNamed, which looks among the kept
    // suggestions and not among the cards. Without this write an intent made from a card could be
    // created but not prepared, polled or refined.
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
    // A version 5 UUID is computed from its input alone, so no table from suggestion to intent is
    // needed. The user is part of the input, so two accounts with the same suggestion get
    // different intents. Changing the namespace or the joined text would give new ids, and intents
    // stored earlier would no longer be found here.
    const QString intentId = QUuid::createUuidV5(kIntentNamespace, commerce.user + u'/' + suggestionId)
                                 .toString(QUuid::WithoutBraces);
    auto existing = commerce.get(kIntent, intentId);
    if (!existing)
        return storageFailure(existing.error());
    // A repeated call returns the intent as it stands: one that has been prepared keeps the status
    // "prepared" and is not set back to "new".
    if (*existing)
        return jsonReply({{QStringLiteral("intent"), intentReply(**existing)}});
    // Missing texts become empty ones, and a quantity that is missing or not a whole number
    // becomes 1: a seeded 3 stays 3, but the text "3" gives 1.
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

// The two names keep apart the counts for polls of an intent's picks and for reads of a pick's
// page. prepareIntent and intentPicks have to use the same one, or they would disagree on whether
// the search is over.
const QString kPicksRead = QStringLiteral("intent_picks");
const QString kDetailRead = QStringLiteral("pick_detail");

// A suggestion seeded with "pending_polls" is still being searched for the account's first that many polls: they
// and the prepare before them show only its first "picks_while_pending" picks.
struct PendingSearch {
    qint64 polls = 0;
    QJsonArray shown;
};

// Works out both limits but does not look at how far the account has got; the callers compare
// their own count with polls. With five picks, "pending_polls" 2 and "picks_while_pending" 3,
// polls is 2 and shown holds the first three. Without "picks_while_pending" all five are shown,
// and a number above five is cut off by the array's end.
PendingSearch pendingSearchOf(const QJsonObject& purchasable, const QJsonArray& picks)
{
    PendingSearch search;
    search.polls = purchasable.value(QStringLiteral("pending_polls")).toInteger(0);
    const qint64 shown = purchasable.value(QStringLiteral("picks_while_pending")).toInteger(picks.size());
    for (qsizetype i = 0; i < picks.size() && i < shown; ++i)
        search.shown.append(picks.at(i));
    return search;
}

// Settles the candidate, stores the intent as prepared, and then builds the reply from the
// suggestion. It may be called again with another candidate: the stored choice is replaced and the
// options, picks and sheet follow the new one.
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
    // A body without a selection gives an empty id here, which matches no candidate that has an
    // id, so the first one is taken just as for an unknown id.
    if (chosen.isEmpty())
        chosen = candidates.first().toObject();
    const QString chosenId = chosen.value(QStringLiteral("id")).toString();

    QJsonObject intent = intentReply(found->record);
    intent.insert(QStringLiteral("status"), QStringLiteral("prepared"));
    // The changes are made on a copy of the whole record, so whatever else it holds survives the
    // write. The write comes before the picks are counted, so a storage failure further down still
    // leaves the intent prepared.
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
    // Reads the count that intentPicks advances, without adding to it, so preparing does not use
    // up one of the pending polls.
    auto polled = service.store().readCount(commerce.user, kPicksRead, intent.value(QStringLiteral("id")).toString());
    if (!polled)
        return storageFailure(polled.error());
    // The count holds polls already answered, hence < here and <= in intentPicks, where the
    // current poll is included. With "pending_polls" 2, a prepare after one poll is still
    // searching (1 < 2) and one after two polls is not, just as the third poll comes back whole.
    const bool searching = *polled < search.polls;
    const QJsonArray seededPicks = searching ? search.shown : allPicks;
    for (const QJsonValue& c : seededPicks.isEmpty() ? candidates : seededPicks) {
        QJsonObject pick = seededPicks.isEmpty()
                               ? QJsonObject{{QStringLiteral("candidate_id"), c[QStringLiteral("id")]}}
                               : c.toObject();
        // Overwrites any "prepared" value that was seeded, so the flag follows the present choice.
        // While the search is pending, the chosen candidate's pick may lie beyond those shown, and
        // then no pick in the reply is flagged.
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
    // The key is present just while searching; its absence means that the picks are complete.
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
    // A suggestion without pending polls skips the counter, so its polls cost no write and can't
    // fail on it.
    if (search.polls > 0) {
        auto polls = service.store().countRead(commerce.user, kPicksRead, call.params.value(QStringLiteral("id")));
        if (!polls)
            return storageFailure(polls.error());
        // The count includes this poll. With "pending_polls" 2 the first and second polls see 1
        // and 2 and are pending; the third sees 3 and falls through to the full picks.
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
    // When both the body and the turn have a text message, that comparison decides alone and the
    // answer is not looked at. Otherwise both need a numeric answer. The sent message is trimmed
    // but the seeded one is not, so a seeded message with spaces around it would not match.
    const auto said = [&](const QJsonValue& turn) {
        const QJsonValue named = turn[QStringLiteral("message")];
        if (message.isString() && named.isString())
            return named.toString().compare(message.toString().trimmed(), Qt::CaseInsensitive) == 0;
        // The differing defaults keep an option that isn't a whole number from matching answer 0:
        // 1.5 is read as -1 on the sent side.
        return option.isDouble() && turn[QStringLiteral("answer")].isDouble()
               && turn[QStringLiteral("answer")].toInteger() == option.toInteger(-1);
    };
    // Tests for undefined rather than for a text, so a turn whose "message" or "answer" is present
    // but null does not count as a fallback.
    const auto fallback = [](const QJsonValue& turn) {
        return turn[QStringLiteral("message")].isUndefined() && turn[QStringLiteral("answer")].isUndefined();
    };
    // Two passes over all turns, so a turn that matches wins even when a fallback stands before
    // it. Within a pass the earliest turn wins.
    auto turn = std::find_if(turns.begin(), turns.end(), said);
    if (turn == turns.end())
        turn = std::find_if(turns.begin(), turns.end(), fallback);
    if (turn == turns.end())
        return jsonReply({{QStringLiteral("action"), QJsonObject{{QStringLiteral("type"), QStringLiteral("none")}}}});
    QJsonObject reply = QJsonValue(*turn).toObject().value(QStringLiteral("reply")).toObject();
    // A seeded rerank names its picks by id; they go along whole, so an app that has not polled them yet can show them.
    const QJsonValue ids = reply.value(QStringLiteral("pick_ids"));
    // Picks already written into the reply are left alone. Otherwise the order follows the ids and
    // not the seeded list: with picks a, b and c, the ids c, x, a give c then a, and the unknown x
    // is dropped without an error.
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
    // Reads are counted just for pages that have a pending phase, under the pick's own id, so
    // opening one pick does not bring another closer to complete.
    if (pendingReads > 0) {
        auto reads = service.store().countRead(commerce.user, kDetailRead, id);
        if (!reads)
            return storageFailure(reads.error());
        // The count includes this read: with "pending_reads" 1 the first read sees 1 and is
        // pending, and the second sees 2 and gets the whole page. A pending page without a
        // "pending_detail" object keeps its full detail and merely gains the flag.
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
    // Tests for the item and not for its text: a missing product_key is refused with 422, while an
    // empty one goes on to the lookup as an empty key.
    if (!call.request.query.hasQueryItem(QStringLiteral("product_key")))
        return refusal(QStringLiteral("product_key_missing"));
    Commerce commerce(service, call);
    // Full decoding turns %7C back into | before the lookup. QUrlQuery does not treat + as a
    // space, so a key containing a plus sign keeps it.
    const QString key = call.request.query.queryItemValue(QStringLiteral("product_key"), QUrl::FullyDecoded);
    auto history = commerce.named(QStringLiteral("price_histories"), key, QStringLiteral("price history for"));
    if (!history)
        return history.error();
    return jsonReply(history->value(QStringLiteral("history")).toObject());
}

} // namespace

void registerCommerceIntentRoutes(EngineService& service)
{
    RouteTable& t = service.routes();
    // Adapts a plain handler function to the one-argument form the table calls. The handler
    // pointer is copied into the inner lambda because it is used long after this helper is gone;
    // the service is held by reference and has to outlive the routes.
    const auto route = [&service](EngineReply (*handler)(EngineService&, const RouteCall&)) {
        return [&service, handler](const RouteCall& call) { return handler(service, call); };
    };
    const QString intents = QStringLiteral("/api/v1/commerce/intents");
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
}

} // namespace orvane::engine
