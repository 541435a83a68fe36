/*
 * Checks how a buyer pick is read from JSON, written back, identified, and folded together with a
 * later copy of itself. Inputs are JSON literals, and the helpers turn them into picks or derive
 * variants by changing one dotted path in a base object. Decoding yields an optional, so the
 * strictness table looks at whether a value came out at all, while the round-trip and merge tests
 * compare what encode() writes. An absent field and an empty one are different states throughout,
 * and both encoding and merging depend on that difference.
 */
#include "commerce/CommerceBuyerPick.h"

#include "JsonText.h"
#include "support/QtPrinters.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

using namespace orvane;

namespace {

// A failed decode is recorded together with its text, and a default pick is returned so that the
// remaining rows still run. ASSERT_TRUE is no option here, because it can only be used in a
// function that returns void.
CommerceBuyerPick decodedPick(const char* text)
{
    auto decoded = CommerceBuyerPick::decode(jsonObject(text));
    EXPECT_TRUE(decoded.has_value()) << text;
    return decoded.value_or(CommerceBuyerPick{});
}

// Merge results are compared in their encoded form, where an absent image_url and an empty one
// give different text and a failure prints readable JSON.
QByteArray bytes(const CommerceBuyerPick& p)
{
    return json::compactBytes(p.encode());
}

// Small but with one element in every list and one of every nested record.
QJsonObject smallPick()
{
    // The strictness test reaches into this object by path, for example product.offers.0.price, so
    // each list needs an element at position 0. Without it the write in edited() would index past
    // the end of an array.
    return jsonObject(R"({"rank":1,"candidate_id":"c1","tag":"Best fit",
        "product":{"title":"Mug","offers":[{"store":"Shop","price":12.5}],"variants":[{"title":"Blue"}]},
        "reasons":[{"claim":"You like blue"}],"band":{"low":5,"high":20},
        "people":[{"kind":"owner","name":"Ana","line":"Ana has one"}],
        "route":{"mechanism":"local_executor","alternatives":[{"mechanism":"product_link"}]}})");
}

// Every field of every record present, with no nulls, so that it encodes back as it came.
QJsonObject fullPick()
{
    // Several values are chosen because careless presence checks would drop them: prepared and
    // in_stock are false, shipping is 0, and one badge is an empty string. The millisecond times
    // are too large for 32 bits, so they also show that no narrowing happens on the way through.
    return jsonObject(R"({"rank":2,"candidate_id":"c1","prepared":false,"tag":"Best fit",
        "product":{"title":"Mug","brand":"Acme","merchant_domain":"shop.test","merchant_name":"Shop","price":12.5,
            "currency":"USD","url":"https://shop.test/mug","image_url":"https://img.test/mug.jpg","variant":"Blue",
            "variants":[{"title":"Blue","variant_id":"v1","price":12.5,"availability":"in_stock"},
                        {"title":"Red","variant_id":"v2","price":13,"availability":"sold_out"}],
            "open_url":"https://shop.test/mug?ref=n","affiliate_disclosure":"We may earn a fee.","was_price":15,
            "rating":4.6,"reviews":1200,"bought":"1K bought","badges":["Choice",""],"stock":"In stock",
            "coupon":"5% off","delivery":"Tuesday","returns":"30 days",
            "offers":[{"store":"Shop","url":"https://shop.test/mug","price":12.5,"shipping":0,"total":12.5,
                "delivery":"Tuesday","delivery_by":"2026-03-04","returns":"30 days","return_days":30,
                "free_returns":true,"in_stock":false,"was_price":15,"open_url":"https://shop.test/o",
                "affiliate_disclosure":"fee"}],
            "offer_why":"lowest price delivered","checked_at":1733011200000,"facts_line":"12 oz",
            "offer_line":"$12.50 at Shop","also_line":"Dishwasher safe"},
        "reasons":[{"claim":"You like blue","detail":"Three blue mugs","source_kind":"receipt",
            "source_label":"Receipts","observed_at_ms":1733011200123,"fact_key":"likes.blue"}],
        "over_usual_band":true,"band":{"low":5.5,"high":20,"currency":"USD","receipt_count":4},
        "people":[{"kind":"owner","name":"Ana","line":"Ana has one","person_id":"p1","purchased_ago":"2w",
            "sentiment_label":"loves it","domain":"kitchen","level":"close"}],
        "route":{"mechanism":"local_executor","outcome":"add_to_cart","reason":"agent",
            "alternatives":[{"mechanism":"checkout_link","outcome":"cart","reason":"link"}]},
        "owners_one_line":"Owners love it","detail_url":"/api/v1/commerce/picks/c1","store_note":"Ships free",
        "near":true,"gap":"Not 16 oz","trade_off":"Pricier","versus_of":"Plain mug"})");
}

// `value` with the entry at `path` (object keys and array positions) set, or removed when `to` is none.
QJsonValue edited(const QJsonValue& value, QStringList path, const std::optional<QJsonValue>& to)
{
    // The path is taken by value, so removing its head shortens this call's copy and leaves the
    // rest for the recursion. For "band.high" the first call sees "band" and the second sees
    // "high". The path must not be empty.
    const QString head = path.takeFirst();
    if (value.isArray()) {
        QJsonArray a = value.toArray();
        // The step must be a valid position in the array. Text that is not a number converts to 0
        // and would address the first element.
        const qsizetype i = head.toLongLong();
        // With no value given, an array entry becomes null instead of being taken out, so the
        // positions after it do not shift. The removals in these tests all end at an object key.
        a[i] = path.isEmpty() ? to.value_or(QJsonValue()) : edited(a.at(i), path, to);
        return a;
    }
    // A value that is not an object reads as an empty one here, so setting a path below a missing
    // key creates the objects on the way.
    QJsonObject o = value.toObject();
    if (path.isEmpty()) {
        // Setting null and removing are separate cases: a null value keeps the key in the object,
        // while an empty optional takes the key away.
        if (to)
            o.insert(head, *to);
        else
            o.remove(head);
    } else {
        // Qt's JSON containers are values, so the changed child is a copy and has to be written
        // back into its parent at each level. The caller's object stays as it was, which lets many
        // rows share one base.
        o.insert(head, edited(o.value(head), path, to));
    }
    return o;
}

QJsonObject set(const QJsonObject& o, const QString& path, const QJsonValue& to)
{
    return edited(o, path.split('.'), to).toObject();
}

QJsonObject removed(const QJsonObject& o, const QString& path)
{
    return edited(o, path.split('.'), std::nullopt).toObject();
}

// Each row changes one spot in an object that decodes, so a refusal can only come from that spot.
// A wrong type deep inside a list refuses the whole pick; the bad element is not skipped.
TEST(BuyerPick, DecodingIsStrictAtEveryLevel)
{
    const QJsonObject base = smallPick();
    struct Row {
        const char* name;
        QJsonObject input;
        bool decodes;
    };
    // The "near null" row must stay first, because its input is picked up again as rows[0] after
    // the loop. Null is accepted for an optional field such as near, but not for a required one
    // such as band.low or a person's name.
    const QList<Row> rows = {
        {"near null", set(base, "near", QJsonValue::Null), true},
        {"near text", set(base, "near", "yes"), false},
        {"rank text", set(base, "rank", "1"), false},
        {"rank 1.5", set(base, "rank", 1.5), false},
        {"tag number", set(base, "tag", 3), false},
        {"product a list", set(base, "product", QJsonArray{}), false},
        {"reasons an object", set(base, "reasons", QJsonObject{}), false},
        {"band without high", removed(base, "band.high"), false},
        {"band low null", set(base, "band.low", QJsonValue::Null), false},
        {"person name null", set(base, "people.0.name", QJsonValue::Null), false},
        {"person without line", removed(base, "people.0.line"), false},
        {"reason without claim", removed(base, "reasons.0.claim"), false},
        {"bad reason", set(base, "reasons.0.detail", 1), false},
        {"bad person", set(base, "people.0.kind", true), false},
        {"bad offer", set(base, "product.offers.0.price", "12.5"), false},
        {"bad variant", set(base, "product.variants.0.title", 1), false},
        {"bad alternative", set(base, "route.alternatives.0.mechanism", 1), false},
        {"alternative not an object", set(base, "route.alternatives.0", "product_link"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CommerceBuyerPick::decode(row.input).has_value(), row.decodes);
    }
    // The top level must itself be an object; an empty list is not taken for an empty pick.
    EXPECT_FALSE(CommerceBuyerPick::decode(QJsonValue(QJsonArray{})).has_value());
    const auto nearNull = CommerceBuyerPick::decode(rows[0].input);
    ASSERT_TRUE(nearNull);
    // Null decodes to the same state as a missing key, not to false.
    EXPECT_FALSE(nearNull->near.has_value());

    // A whole number written with a fraction of zero is still an integer.
    const auto rankTwo = CommerceBuyerPick::decode(set(base, "rank", 2.0));
    ASSERT_TRUE(rankTwo);
    EXPECT_EQ(rankTwo->rank, 2);

    // Unknown keys are ignored wherever they are.
    QJsonObject noisy = base;
    // The additions pile up in one object, so all nine places carry an unknown key at the same
    // time. Its value is an object, which would fail a type check if one were applied to it.
    for (const char* at : {"zz", "product.zz", "product.offers.0.zz", "product.variants.0.zz", "reasons.0.zz",
                           "band.zz", "people.0.zz", "route.zz", "route.alternatives.0.zz"})
        noisy = set(noisy, at, QJsonObject{{"x", 1}});
    const auto plain = CommerceBuyerPick::decode(base);
    const auto withNoise = CommerceBuyerPick::decode(noisy);
    ASSERT_TRUE(plain && withNoise);
    // Full equality shows more than a successful decode: the extra keys leave no trace in the
    // pick.
    EXPECT_EQ(*withNoise, *plain);
}

TEST(BuyerPick, RoundTripKeepsAbsentAndEmptyApart)
{
    // No top-level field is required, so an empty object is a valid pick, equal to a default one
    // and without an identity.
    const CommerceBuyerPick empty = decodedPick("{}");
    EXPECT_EQ(empty, CommerceBuyerPick{});
    EXPECT_EQ(empty.id(), "");
    EXPECT_EQ(empty.encode(), QJsonObject{});

    const CommerceBuyerPick withEmptyReasons = decodedPick(R"({"reasons":[]})");
    ASSERT_TRUE(withEmptyReasons.reasons);
    // A list that was sent empty stays present. It is written back as [] and makes the pick
    // unequal to one that never had the list.
    EXPECT_TRUE(withEmptyReasons.reasons->isEmpty());
    EXPECT_EQ(withEmptyReasons.encode(), jsonObject(R"({"reasons":[]})"));
    EXPECT_NE(withEmptyReasons, empty);

    // False is a value of its own and is written; only an absent flag is left out.
    EXPECT_EQ(decodedPick(R"({"prepared":false,"near":false})").encode(),
              jsonObject(R"({"prepared":false,"near":false})"));

    // Nulls are not written back, and neither are unknown keys.
    EXPECT_EQ(decodedPick(R"({"tag":null,"extra":1,"product":{"title":null,"brand":"Acme"}})").encode(),
              jsonObject(R"({"product":{"brand":"Acme"}})"));

    const auto first = CommerceBuyerPick::decode(fullPick());
    ASSERT_TRUE(first);
    // Object comparison does not depend on the order of keys in the text, so the literal may list
    // its fields in any order.
    EXPECT_EQ(first->encode(), fullPick());
    const auto second = CommerceBuyerPick::decode(first->encode());
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
}

// The candidate id comes first, then the product's url, then its title. An empty string counts as
// not filled: with candidate_id "" and url "u" the identity is "u", and with url "" as well it
// falls to the title "t". When nothing is filled the result is an empty string.
TEST(BuyerPick, IdentityTakesTheFirstFilledSource)
{
    const struct {
        const char* input;
        const char* id;
    } rows[] = {
        {R"({"candidate_id":"c1","product":{"url":"u","title":"t"}})", "c1"},
        {R"({"candidate_id":"","product":{"url":"u","title":"t"}})", "u"},
        {R"({"product":{"url":"","title":"t"}})", "t"},
        {R"({"candidate_id":"","product":{"title":"t"}})", "t"},
        {R"({"candidate_id":"","product":{"url":"","title":""}})", ""},
        {R"({"candidate_id":""})", ""},
        {R"({"product":{}})", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(decodedPick(row.input).id(), QString::fromUtf8(row.id));
    }
}

// The held pick is the base and the incoming one only contributes. The rows fix a rule for each
// group of fields, and price, offers, rank, reasons, people and route are among those that stay as
// held.
TEST(BuyerPick, MergeFoldsWhatTheIncomingCopyBrings)
{
    struct Row {
        const char* name;
        const char* held;
        // A field absent here does not erase the held one. The exception is versus_of, which
        // follows the pick that supplies trade_off: a held "v" disappears when "t" arrives without
        // a counterpart, and a held "a" does not pick up the incoming "d".
        const char* incoming;
        // An empty incoming text is treated field by field. An empty title changes nothing, an
        // empty store note replaces the held one, and an empty image fills only an absent image.
        const char* expected;
        // These say what the incoming pick offers, not what the merge takes: in the first row
        // title and image are both reported, yet a held pick without a product gains none. A
        // differing brand is enough for newTitle, even when the incoming brand is absent and the
        // held "B" survives.
        bool newTitle, image, newStoreNote;
    };
    // Domain, url, open_url and disclosure move together, and only with a store note that is
    // filled and differs from the held one. With "x" held and "y" incoming, domain "a" becomes
    // "b", while merchant_name "A" stays because none was sent. With "x" on both sides, or with ""
    // incoming, the domain remains "a".
    const Row rows[] = {
        {"held pick without a product keeps none", R"({"candidate_id":"c"})",
         R"({"candidate_id":"c","product":{"title":"T","image_url":"i"}})", R"({"candidate_id":"c"})", true, true,
         false},
        {"same title, incoming brand absent", R"({"product":{"title":"T","brand":"B"}})",
         R"({"product":{"title":"T"}})", R"({"product":{"title":"T","brand":"B"}})", true, false, false},
        {"same title and brand bring nothing", R"({"product":{"title":"T","brand":"B"}})",
         R"({"product":{"title":"T","brand":"B","price":3}})", R"({"product":{"title":"T","brand":"B"}})", false, false,
         false},
        {"new title and brand, the rest stays", R"({"product":{"title":"T","brand":"B","price":5,"offers":[]}})",
         R"({"product":{"title":"U","brand":"C","price":9,"currency":"EUR"}})",
         R"({"product":{"title":"U","brand":"C","price":5,"offers":[]}})", true, false, false},
        {"an empty incoming title is no new title", R"({"product":{"brand":"B"}})",
         R"({"product":{"title":"","brand":"C"}})", R"({"product":{"brand":"B"}})", false, false, false},
        {"trade-off arrives without its counterpart", R"({"versus_of":"v"})", R"({"trade_off":"t"})",
         R"({"trade_off":"t"})", false, false, false},
        {"a held trade-off keeps its pair", R"({"trade_off":"a"})", R"({"trade_off":"c","versus_of":"d"})",
         R"({"trade_off":"a"})", false, false, false},
        {"store fields come with a new store note",
         R"({"store_note":"x","product":{"title":"T","merchant_domain":"a","merchant_name":"A","url":"u",
             "open_url":"o","affiliate_disclosure":"d","price":1}})",
         R"({"store_note":"y","product":{"merchant_domain":"b","url":"u2","open_url":"o2",
             "affiliate_disclosure":"d2","price":2}})",
         R"({"store_note":"y","product":{"title":"T","merchant_domain":"b","merchant_name":"A","url":"u2",
             "open_url":"o2","affiliate_disclosure":"d2","price":1}})",
         false, false, true},
        {"store fields stay without a new store note", R"({"store_note":"x","product":{"merchant_domain":"a"}})",
         R"({"store_note":"x","product":{"merchant_domain":"b","image_url":"i"}})",
         R"({"store_note":"x","product":{"merchant_domain":"a","image_url":"i"}})", false, true, false},
        {"an empty store note is none", R"({"store_note":"x","product":{"merchant_domain":"a"}})",
         R"({"store_note":"","product":{"merchant_domain":"b"}})",
         R"({"store_note":"","product":{"merchant_domain":"a"}})", false, false, false},
        {"image into a product without one", R"({"product":{"title":"T"}})", R"({"product":{"image_url":"i"}})",
         R"({"product":{"title":"T","image_url":"i"}})", false, true, false},
        {"a held image stays", R"({"product":{"title":"T","image_url":"h"}})",
         R"({"product":{"title":"U","image_url":"i"}})", R"({"product":{"title":"U","image_url":"h"}})", true, false,
         false},
        {"a held empty image gives way to the new one", R"({"product":{"image_url":""}})",
         R"({"product":{"image_url":"i"}})", R"({"product":{"image_url":"i"}})", false, true, false},
        {"a held empty image stays when nothing replaces it", R"({"product":{"image_url":""}})",
         R"({"product":{"title":"T"}})", R"({"product":{"title":"T","image_url":""}})", true, false, false},
        {"an absent held image takes the incoming empty one", R"({"product":{}})",
         R"({"store_note":"n","product":{"image_url":""}})", R"({"store_note":"n","product":{"image_url":""}})", false,
         false, true},
        {"a merge without an incoming product leaves the image absent", R"({"product":{}})", R"({"store_note":"n"})",
         R"({"store_note":"n","product":{}})", false, false, true},
        {"the incoming pick's standing never reaches the result",
         R"({"rank":1,"candidate_id":"c","prepared":false,"tag":"a","reasons":[{"claim":"x"}],"over_usual_band":false,
             "band":{"low":1,"high":2},"people":[{"kind":"k","name":"n","line":"l"}],"route":{"mechanism":"m"},
             "product":{"title":"T"}})",
         R"({"rank":9,"candidate_id":"d","prepared":true,"tag":"b","reasons":[],"over_usual_band":true,
             "band":{"low":3,"high":4},"people":[],"route":{"mechanism":"z"},"product":{"title":"U"}})",
         R"({"rank":1,"candidate_id":"c","prepared":false,"tag":"a","reasons":[{"claim":"x"}],"over_usual_band":false,
             "band":{"low":1,"high":2},"people":[{"kind":"k","name":"n","line":"l"}],"route":{"mechanism":"m"},
             "product":{"title":"U"}})",
         true, false, false},
        {"later words win, owners' line is kept once held",
         R"({"owners_one_line":"o","detail_url":"d","store_note":"s","near":true,"gap":"g"})",
         R"({"owners_one_line":"p","detail_url":"e","near":false,"gap":"h"})",
         R"({"owners_one_line":"o","detail_url":"e","store_note":"s","near":false,"gap":"h"})", false, false, false},
        {"held words stay when the incoming pick has none", R"({"detail_url":"d","near":true})",
         R"({"owners_one_line":"p"})", R"({"owners_one_line":"p","detail_url":"d","near":true})", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CommerceBuyerPick held = decodedPick(row.held);
        const CommerceBuyerPick incoming = decodedPick(row.incoming);
        // The questions are put to the incoming pick with the held one as the argument, the
        // reverse of merged(). Swapping the two would change the answers.
        EXPECT_EQ(incoming.bringsNewTitle(held), row.newTitle);
        EXPECT_EQ(incoming.bringsImage(held), row.image);
        EXPECT_EQ(incoming.bringsNewStoreNote(held), row.newStoreNote);
        // The expected text is decoded and encoded as well, so its spacing and key order do not
        // matter.
        EXPECT_EQ(bytes(held.merged(incoming)), bytes(decodedPick(row.expected)));
    }
}

} // namespace
