/*
 * Checks how a prepare reply and the records inside it are read from JSON and written back.
 * Builder functions return full, valid JSON, and the tests alter copies of it, decode them and
 * look at the outcome. Three reactions to a bad value are pinned: the reply fails as a whole,
 * candidate metadata drops just the bad key, and a network nudge that is an object shrinks to
 * three empty texts. The encoding tests send decoded records back to JSON and compare them with
 * the input. The tests share no mutable state, so their order does not matter.
 */
#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"

#include "JsonText.h"
#include "support/QtPrinters.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

using namespace orvane;

namespace {

// Used both as the metadata nested in prepareJson() and as the input of the key-by-key test. No
// value is null or of a wrong type, so a test can predict the encoded result by removing keys from
// this object.
QJsonObject metadataJson()
{
    return jsonObject(R"({"kind":"product","search_url":"https://shop.test/s?q=mug","fallback_reason":"no cart",
        "merchant_domain":"shop.test","product_query":"mug","peer_display_name":"Ana","purchased_ago":"2w",
        "sentiment_label":"loves it","nudge_reason":"bought twice","evidence_kind":"receipt","brand":"Acme",
        "category":"kitchen","price":12.5,"currency":"USD","product_url":"https://shop.test/mug","price_key":"pk-1"})");
}

// Also the expected output of the intact row below, so it may hold only keys that
// CommerceNetworkNudge writes back, each with the value it was read from.
QJsonObject nudgeJson()
{
    return jsonObject(R"({"candidate_id":"c2","peer_display_name":"Ana","product_name":"Mug","brand":"Acme",
        "category":"kitchen","price":19,"currency":"USD","merchant_domain":"shop.test","purchased_ago":"2w",
        "sentiment_label":"loves it","reason":"bought twice","evidence_kind":"receipt",
        "search_url":"https://shop.test/s","product_url":"https://shop.test/mug"})");
}

// A valid reply with every record and every optional part present, and no nulls, so that it encodes back as it is.
QJsonObject prepareJson()
{
    // The false flags and the empty blockers list are there on purpose for the encoding test: they
    // show that false and [] are written out and not treated as absent. The last_order_at_ms value
    // does not fit in 32 bits, so a narrower integer would not survive the round trip.
    QJsonObject reply = jsonObject(R"({
        "intent":{"id":"i1","suggestion_id":"s1","source_platform":"imessage","product_query":"mug","quantity":1,
                  "status":"prepared","confidence":0.9,"source_excerpt":"get a mug"},
        "status":"ready",
        "purchase_sheet":{"mode":"cart","checkout_link_type":"shopify_cart_permalink","product_name":"Mug",
            "merchant_name":"Shop","merchant_domain":"shop.test","last_price":11.5,"current_price":12.5,
            "last_price_currency":"USD","current_price_currency":"USD","delivery_estimate":"Fri",
            "last_order_date":"Mar 4","last_order_at_ms":1733011200000,"quantity":2,"confidence":0.75,
            "reason":"same as last time","requires_revalidation":false,"primary_action_label":"Buy",
            "open_search_url":"https://shop.test/s","checkout_plan":["cart","pay"],"clarification_question":"Blue?",
            "merchant_candidates":[{"id":"m1","label":"Shop","subtitle":"shop.test","confidence":0.5}],
            "selected_product_candidate_id":"c1","selected_merchant_domain":"shop.test","needs_confirmation":false,
            "price_key":"pk-1"},
        "warnings":["price changed"],
        "buyer_fit_summary":{"label":"Your usual","confidence":0.8,"evidence_type":"receipts","personalized":true,
            "reasons":["bought 3 times"],"candidate_id":"c1","merchant_name":"Shop","merchant_domain":"shop.test"},
        "payment_rail_summary":{"rail":"link","status":"ready","label":"Link","provider":"stripe","amount_cap":50,
            "currency":"USD","merchant_scope":"shop.test","blockers":[],"requires_user":false,"safe_for_confirm":true,
            "reason":"ok","mechanism":"local_executor","outcome":"placed"},
        "picks":[{"candidate_id":"c1","prepared":true}],
        "ranked_candidates":[{"id":"c1","label":"Mug","brand":"Acme","price":12.5,"currency":"USD","rank":1,
            "why":"cheapest"}],
        "picks_pending":false,"pages_pending":true,"notice":"n","reply":"r","steps":["searched"]})");
    // toObject() returns a copy, so the candidate is added to that copy and the sheet is then
    // stored back under its key. Without the store the reply would keep a sheet with no
    // product_candidates, and editCandidate() would have nothing to change.
    QJsonObject sheet = reply["purchase_sheet"].toObject();
    QJsonObject candidate = jsonObject(R"({"id":"c1","label":"Mug","subtitle":"Acme","confidence":0.6})");
    candidate["metadata"] = metadataJson();
    sheet["product_candidates"] = QJsonArray{candidate};
    reply["purchase_sheet"] = sheet;
    reply["network_nudges"] = QJsonArray{nudgeJson()};
    return reply;
}

// Applies `change` to the object under `key`, or to the first element of the array under it.
void edit(QJsonObject& o, const char* key, const std::function<void(QJsonObject&)>& change)
{
    // One helper serves both shapes, so a row can name purchase_sheet (an object) or picks (an
    // array) in the same way. The array must have a first element, because a[0] is read without a
    // size check.
    if (o[key].isArray()) {
        QJsonArray a = o[key].toArray();
        QJsonObject first = a[0].toObject();
        change(first);
        a[0] = first;
        o[key] = a;
        return;
    }
    // A missing key would yield an empty object here, which is then inserted. The key therefore
    // has to exist in the fixture, or the row would test an added object and not a changed one.
    QJsonObject inner = o[key].toObject();
    change(inner);
    o[key] = inner;
}

void editCandidate(QJsonObject& o, const std::function<void(QJsonObject&)>& change)
{
    // The inner edit() finishes before the outer one stores the sheet, so a change to the first
    // candidate travels outwards: candidate into array, array into sheet, sheet into reply.
    edit(o, "purchase_sheet", [&](QJsonObject& sheet) { edit(sheet, "product_candidates", change); });
}

// Each row makes one change to the full reply and says whether it still decodes. Required keys may
// be neither missing nor null, optional ones may be both, and a value of the wrong type fails the
// reply even when it sits deep inside a nested record.
TEST(CommercePrepareDecode, OneBadValueAnywhereFailsTheWholeReply)
{
    using Reply = CommercePrepareResponse;
    struct Row {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool decodes;
        // Left null in rows that have nothing to check beyond success or failure; the loop tests
        // it before calling, since calling an empty std::function throws.
        std::function<bool(const Reply&)> holds = nullptr;
    };
    // Whole-number fields accept a number by its value, not its spelling: a quantity of 2.0
    // decodes as 2, while 1.5 fails instead of being rounded.
    const QList<Row> rows = {
        {"fixture", [](QJsonObject&) {}, true,
         [](const Reply& r) { return r.status == Reply::kStatusReady && r.picks->at(0).prepared == true; }},
        {"no warnings", [](QJsonObject& o) { o.remove("warnings"); }, false},
        {"warnings empty", [](QJsonObject& o) { o["warnings"] = QJsonArray(); }, true,
         [](const Reply& r) { return r.warnings.isEmpty(); }},
        {"warnings null", [](QJsonObject& o) { o["warnings"] = QJsonValue::Null; }, false},
        {"fit summary null", [](QJsonObject& o) { o["buyer_fit_summary"] = QJsonValue::Null; }, true,
         [](const Reply& r) { return !r.buyerFitSummary; }},
        {"fit summary without merchant_domain",
         [](QJsonObject& o) { edit(o, "buyer_fit_summary", [](QJsonObject& s) { s.remove("merchant_domain"); }); },
         false},
        {"rail without blockers",
         [](QJsonObject& o) { edit(o, "payment_rail_summary", [](QJsonObject& s) { s.remove("blockers"); }); }, false},
        {"sheet quantity 1.5",
         [](QJsonObject& o) { edit(o, "purchase_sheet", [](QJsonObject& s) { s["quantity"] = 1.5; }); }, false},
        {"sheet quantity 2.0",
         [](QJsonObject& o) { edit(o, "purchase_sheet", [](QJsonObject& s) { s["quantity"] = 2.0; }); }, true,
         [](const Reply& r) { return r.purchaseSheet.quantity == 2; }},
        {"last_order_at_ms 1.5",
         [](QJsonObject& o) { edit(o, "purchase_sheet", [](QJsonObject& s) { s["last_order_at_ms"] = 1.5; }); }, false},
        {"intent quantity 1.5", [](QJsonObject& o) { edit(o, "intent", [](QJsonObject& i) { i["quantity"] = 1.5; }); },
         false},
        {"needs_confirmation absent",
         [](QJsonObject& o) { edit(o, "purchase_sheet", [](QJsonObject& s) { s.remove("needs_confirmation"); }); },
         true, [](const Reply& r) { return !r.purchaseSheet.needsConfirmation; }},
        {"metadata null",
         [](QJsonObject& o) { editCandidate(o, [](QJsonObject& c) { c["metadata"] = QJsonValue::Null; }); }, true,
         [](const Reply& r) { return !r.purchaseSheet.productCandidates->at(0).metadata; }},
        {"metadata a text", [](QJsonObject& o) { editCandidate(o, [](QJsonObject& c) { c["metadata"] = "kind"; }); },
         false},
        {"candidate without subtitle",
         [](QJsonObject& o) { editCandidate(o, [](QJsonObject& c) { c.remove("subtitle"); }); }, false},
        {"pick prepared \"yes\"",
         [](QJsonObject& o) { edit(o, "picks", [](QJsonObject& p) { p["prepared"] = "yes"; }); }, false},
        {"pick candidate_id a number",
         [](QJsonObject& o) { edit(o, "picks", [](QJsonObject& p) { p["candidate_id"] = 7; }); }, false},
        {"ranked candidate without id",
         [](QJsonObject& o) { edit(o, "ranked_candidates", [](QJsonObject& c) { c.remove("id"); }); }, false},
        {"ranked candidate rank 1.5",
         [](QJsonObject& o) { edit(o, "ranked_candidates", [](QJsonObject& c) { c["rank"] = 1.5; }); }, false},
        {"nudge element null",
         [](QJsonObject& o) {
             // The first element is valid, so the failure can only come from the null one. An
             // object with bad keys would be accepted as a nudge, but an element that is no object
             // at all fails the reply.
             o["network_nudges"] = QJsonArray{nudgeJson(), QJsonValue::Null};
         },
         false},
        {"nudge element a number", [](QJsonObject& o) { o["network_nudges"] = QJsonArray{3}; }, false},
        {"status \"Ready\"", [](QJsonObject& o) { o["status"] = "Ready"; }, true,
         [](const Reply& r) { return r.status == u"Ready" && r.status != Reply::kStatusReady; }},
        {"unknown key",
         [](QJsonObject& o) {
             // Keys the decoder does not know are ignored, so a reply that gains a field still
             // decodes.
             o["extra"] = QJsonObject{{"x", 1}};
         },
         true},
    };
    for (const Row& row : rows) {
        // Built anew for every row, so that no change leaks into the next one.
        QJsonObject o = prepareJson();
        row.change(o);
        const auto reply = Reply::decode(o);
        // A mismatch ends the whole test at this row, because ASSERT returns from the function;
        // the name tells which row it was, and later rows are not run.
        ASSERT_EQ(reply.has_value(), row.decodes) << row.name;
        if (reply && row.holds) {
            EXPECT_TRUE(row.holds(*reply)) << row.name;
        }
    }
}

// Metadata is more forgiving than the records around it: a text price, a numeric kind and a null
// brand each leave just their own field empty, and the other keys keep their values.
TEST(CommercePrepareDecode, MetadataFallsBackKeyByKey)
{
    QJsonObject o = metadataJson();
    o["price"] = "12.5";
    o["kind"] = 3;
    o["brand"] = QJsonValue::Null;
    const auto metadata = CommerceCandidateMetadata::decode(o);
    ASSERT_TRUE(metadata.has_value());
    EXPECT_FALSE(metadata->price);
    EXPECT_FALSE(metadata->kind);
    EXPECT_FALSE(metadata->brand);
    // The expected result is the untouched fixture less the three spoiled keys, which also proves
    // that a dropped value is not written back as null.
    QJsonObject kept = metadataJson();
    kept.remove("price");
    kept.remove("kind");
    kept.remove("brand");
    EXPECT_EQ(metadata->encode(), kept);

    EXPECT_EQ(CommerceCandidateMetadata::decode(QJsonObject{{"kind", "network_nudge"}})->kind,
              CommerceCandidateMetadata::kKindNetworkNudge);
    EXPECT_EQ(CommerceCandidateMetadata::decode(QJsonObject())->encode(), QJsonObject());
    // The leniency covers keys only. A value that is not an object is still an error, which is
    // what makes the "metadata a text" row above fail.
    EXPECT_FALSE(CommerceCandidateMetadata::decode(QJsonArray()).has_value());
}

// A nudge is all or nothing: one wrong type or one missing required text discards the good values
// too, yet decoding still succeeds. With brand set to 5, even the valid product_name "Mug" comes
// back as "".
TEST(CommercePrepareDecode, ANudgeWithOneBadKeyKeepsOnlyThreeEmptyTexts)
{
    const QJsonObject bare{{"candidate_id", ""}, {"peer_display_name", ""}, {"product_name", ""}};
    struct Row {
        const char* name;
        std::function<void(QJsonObject&)> change;
        QJsonObject encoded;
    };
    const QList<Row> rows = {
        {"empty object", [](QJsonObject& o) { o = {}; }, bare},
        {"brand a number", [](QJsonObject& o) { o["brand"] = 5; }, bare},
        {"price a text", [](QJsonObject& o) { o["price"] = "19"; }, bare},
        {"product_name missing", [](QJsonObject& o) { o.remove("product_name"); }, bare},
        {"candidate_id null", [](QJsonObject& o) { o["candidate_id"] = QJsonValue::Null; }, bare},
        {"price null", [](QJsonObject& o) { o["price"] = QJsonValue::Null; },
         [] {
             // Null in an optional key counts as absent and not as bad, so price alone disappears
             // and the rest is kept. The lambda is called on the spot to build that expected
             // object.
             QJsonObject e = nudgeJson();
             e.remove("price");
             return e;
         }()},
        {"intact", [](QJsonObject&) {}, nudgeJson()},
    };
    for (const Row& row : rows) {
        QJsonObject o = nudgeJson();
        row.change(o);
        const auto nudge = CommerceNetworkNudge::decode(o);
        ASSERT_TRUE(nudge.has_value()) << row.name;
        EXPECT_EQ(nudge->encode(), row.encoded) << row.name;
    }

    const auto intact = CommerceNetworkNudge::decode(nudgeJson()).value();
    EXPECT_EQ(intact.price, 19.0);
    EXPECT_EQ(intact.id(), "c2");
    // Two nudges spoiled in different ways both get the empty id, so id() cannot tell such records
    // apart.
    const auto a = CommerceNetworkNudge::decode(QJsonObject()).value();
    const auto b = CommerceNetworkNudge::decode(QJsonObject{{"brand", false}}).value();
    EXPECT_EQ(a.id(), "");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_FALSE(a.brand || a.category || a.price || a.currency || a.merchantDomain || a.purchasedAgo
                 || a.sentimentLabel || a.reason || a.evidenceKind || a.searchUrl || a.productUrl);
}

TEST(CommercePrepareEncode, ReencodingTheDecodedReplyIsStable)
{
    QJsonObject fixture = prepareJson();
    // The comparison below covers the reply without picks. Decoding still has to succeed, so this
    // also relies on picks being an optional key.
    fixture.remove("picks");
    const auto first = CommercePrepareResponse::decode(fixture);
    ASSERT_TRUE(first.has_value()) << first.error().description().toStdString();
    const QJsonObject once = first->encode();
    // Every key the fixture holds comes back with its value, and no null is written.
    EXPECT_EQ(json::compactBytes(once), json::compactBytes(fixture));

    // The second pass starts from the encoder's own output, so anything it writes that the decoder
    // would reject or read differently shows up here.
    const auto second = CommercePrepareResponse::decode(once);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(json::compactBytes(second->encode()), json::compactBytes(once));

    // Optional parts that are absent are left out.
    const QJsonObject sparse = jsonObject(R"({"intent":{"id":"i1","source_platform":"","product_query":"","quantity":1,
        "status":"","confidence":0,"source_excerpt":""},"status":"searching","warnings":[],
        "purchase_sheet":{"product_name":"","merchant_name":"","merchant_domain":"","quantity":1,"confidence":0,
        "reason":"","requires_revalidation":true,"checkout_plan":[]},"notice":null})");
    const auto decoded = CommercePrepareResponse::decode(sparse);
    ASSERT_TRUE(decoded.has_value());
    // Empty texts, a zero confidence and the empty checkout_plan are real values and must come
    // back; only the null notice goes.
    QJsonObject expected = sparse;
    expected.remove("notice");
    EXPECT_EQ(decoded->encode(), expected);
}

TEST(CommerceIntentDecode, SuggestionIdIsOptionalAndTheRestRequired)
{
    // The quantity is spelled 2e0 to show that exponent notation still yields the integer 2. The
    // unknown key extra must be ignored when reading and must not reappear when writing.
    const QByteArray withoutSuggestion = R"({"id":"i1","source_platform":"gmail","product_query":"mug",
        "quantity":2e0,"status":"new","confidence":1,"source_excerpt":"x","extra":true})";
    const auto intent = json::decodeBytes<CommerceIntent>(withoutSuggestion);
    ASSERT_TRUE(intent.has_value());
    EXPECT_FALSE(intent->suggestionId);
    EXPECT_EQ(intent->quantity, 2);
    const QJsonObject encoded = intent->encode();
    EXPECT_FALSE(encoded.contains("suggestion_id"));
    EXPECT_FALSE(encoded.contains("extra"));
    // The seven required keys: id, source_platform, product_query, quantity, status, confidence
    // and source_excerpt.
    EXPECT_EQ(encoded.size(), 7);

    QJsonObject o = encoded;
    o.remove("confidence");
    EXPECT_FALSE(CommerceIntent::decode(o).has_value());
    // Starts again from the full object, since o has lost its confidence and would fail for that
    // reason whatever suggestion_id held.
    o = encoded;
    o["suggestion_id"] = QJsonValue::Null;
    EXPECT_TRUE(CommerceIntent::decode(o).has_value());
    o["suggestion_id"] = 4;
    EXPECT_FALSE(CommerceIntent::decode(o).has_value());

    const auto response = CommerceIntentResponse::decode(QJsonObject{{"intent", encoded}});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->intent.id, "i1");
    // Here o still holds the numeric suggestion_id, so this shows that a bad intent also fails the
    // response wrapped around it.
    EXPECT_FALSE(CommerceIntentResponse::decode(QJsonObject{{"intent", o}}).has_value());
}

} // namespace
