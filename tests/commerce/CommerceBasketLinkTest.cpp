/*
 * Checks how basket links, the reply that wraps them and the ready-to-pay push are read from JSON
 * and, for links, written back and compared. One complete link object is the base, and cases alter
 * a copy of it, so a changed result can be traced to the alteration. Decoding yields an optional:
 * a required key that is missing or mistyped leaves it empty, while an absent optional text still
 * gives a valid link. The wrapper decodes only when its list is present and the links in it all
 * decode.
 */
#include "commerce/CommerceBasketLink.h"

#include "JsonText.h"
#include "support/QtPrinters.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

using namespace orvane;

namespace {

// Fails the build if a type gains a user-declared constructor, a private member or a virtual
// function, since brace initialization by member would then stop working.
static_assert(std::is_aggregate_v<CommerceBasketLink> && std::is_aggregate_v<CommerceBasketLinksResponse>);
static_assert(std::is_aggregate_v<CommerceReadyToPayPush>);

// Carries the three optional texts as well as the required keys, so a case can remove any of them.
// The two run ids differ so that swapping them is a visible change.
QJsonObject linkJson()
{
    return jsonObject(R"({"merchant_domain":"shop.test","merchant_name":"Shop","link_type":"shopify_cart_permalink",
        "merged":true,"run_ids":["r1","r2"],"open_url":"https://shop.test/cart/1:2","go_link":"https://go.test/a",
        "blockers":[],"affiliate_disclosure":"We may earn a commission."})");
}

// A reply of a good link and a second one changed by `change`.
QJsonObject withLink(const std::function<void(QJsonObject&)>& change)
{
    // The good link stays first, so a decoder that looked only at the first element would wrongly
    // accept the bad replies.
    QJsonObject link = linkJson();
    change(link);
    return QJsonObject{{"links", QJsonArray{linkJson(), link}}};
}

TEST(CommerceBasketLinksDecode, OneBadLinkFailsTheWholeReply)
{
    struct Row {
        const char* name;
        QJsonObject reply;
        bool decodes;
    };
    // Optional means absent or null, not mistyped: open_url may be removed, but the number 3 in
    // its place fails the reply. An empty merchant_name passes because the key is there and holds
    // text.
    const QList<Row> rows = {
        {"two full links", withLink([](QJsonObject&) {}), true},
        {"no links", QJsonObject{{"links", QJsonArray()}}, true},
        {"links missing", QJsonObject(), false},
        {"links null", QJsonObject{{"links", QJsonValue::Null}}, false},
        {"link without blockers", withLink([](QJsonObject& l) { l.remove("blockers"); }), false},
        {"link without open_url", withLink([](QJsonObject& l) { l.remove("open_url"); }), true},
        {"link go_link null", withLink([](QJsonObject& l) { l["go_link"] = QJsonValue::Null; }), true},
        {"link merchant_name empty", withLink([](QJsonObject& l) { l["merchant_name"] = ""; }), true},
        {"link without merchant_name", withLink([](QJsonObject& l) { l.remove("merchant_name"); }), false},
        {"link merged 1", withLink([](QJsonObject& l) { l["merged"] = 1; }), false},
        {"link run_ids with a number", withLink([](QJsonObject& l) {
             l["run_ids"] = QJsonArray{"r1", 2};
         }),
         false},
        {"link open_url a number", withLink([](QJsonObject& l) { l["open_url"] = 3; }), false},
        {"a link that is text", QJsonObject{{"links", QJsonArray{linkJson(), "shop.test"}}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CommerceBasketLinksResponse::decode(row.reply).has_value(), row.decodes);
    }

    const QJsonObject none{{"links", QJsonArray()}};
    EXPECT_TRUE(CommerceBasketLinksResponse::decode(none)->links.isEmpty());
    EXPECT_EQ(CommerceBasketLinksResponse::decode(none)->encode(), none);

    // A full reply comes back key for key; a link without its optional texts writes none of them.
    const QJsonObject full = withLink([](QJsonObject&) {});
    EXPECT_EQ(CommerceBasketLinksResponse::decode(full)->encode(), full);
    QJsonObject bare = linkJson();
    bare.remove("open_url");
    bare.remove("go_link");
    // Null and a removed key must decode alike. The encoder leaves both out, so the null entry is
    // removed from the expected object before the comparison below.
    bare["affiliate_disclosure"] = QJsonValue::Null;
    const auto link = CommerceBasketLink::decode(bare).value();
    EXPECT_FALSE(link.openUrl || link.goLink || link.affiliateDisclosure);
    bare.remove("affiliate_disclosure");
    EXPECT_EQ(link.encode(), bare);
}

TEST(CommerceBasketLinkEquality, ListsCompareInOrderAndAMissingTextEqualsOnlyAMissingText)
{
    const CommerceBasketLink link = CommerceBasketLink::decode(linkJson()).value();
    EXPECT_EQ(link, CommerceBasketLink::decode(linkJson()).value());

    // Works on a copy, so each inequality comes from a single changed field and no change carries
    // over to the next check.
    const auto changed = [&](const std::function<void(CommerceBasketLink&)>& change) {
        CommerceBasketLink other = link;
        change(other);
        return other;
    };
    EXPECT_NE(link, changed([](CommerceBasketLink& l) { l.runIds = {"r2", "r1"}; }));
    EXPECT_NE(link, changed([](CommerceBasketLink& l) { l.blockers = {"out_of_stock"}; }));
    EXPECT_NE(link, changed([](CommerceBasketLink& l) { l.merged = false; }));
    EXPECT_NE(link, changed([](CommerceBasketLink& l) { l.linkType = "amazon_add_to_cart_url"; }));
    EXPECT_NE(link, changed([](CommerceBasketLink& l) { l.goLink = std::nullopt; }));
    EXPECT_NE(changed([](CommerceBasketLink& l) { l.affiliateDisclosure = std::nullopt; }),
              changed([](CommerceBasketLink& l) { l.affiliateDisclosure = ""; }));
}

TEST(CommerceReadyToPayPushDecode, SentMustBeAnInteger)
{
    struct Row {
        const char* json;
        // Whole numbers pass even when written as 2.0, and -1 passes because only the type is
        // checked, not the range. Text, fractions, booleans, null and a missing key all fail.
        std::optional<qint64> sent; // none: the reply fails
    };
    const Row rows[] = {
        {R"({"sent":0})", 0},     {R"({"sent":2})", 2},     {R"({"sent":2.0})", 2},
        {R"({"sent":-1})", -1},   {R"({"sent":"1"})", {}},  {R"({"sent":1.5})", {}},
        {R"({"sent":true})", {}}, {R"({"sent":null})", {}}, {R"({"devices":1})", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        const auto push = json::decodeBytes<CommerceReadyToPayPush>(row.json);
        // Stops the test on a mismatch, which makes it safe to read the expected value whenever a
        // push was decoded.
        ASSERT_EQ(push.has_value(), row.sent.has_value());
        if (push) {
            EXPECT_EQ(push->sent, *row.sent);
        }
    }
}

} // namespace
