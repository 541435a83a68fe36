/*
 * Checks the JSON forms of outreach records, outreach settings and purchase history, which follow
 * two different policies. Outreach data is strict: a missing required key fails the decoding.
 * Purchase history fills gaps with defaults, yet still refuses a value of the wrong type. Listings
 * sit inside records and records inside the list reply, so a fault at a lower level has to fail
 * the levels above it. The last test covers equality of the history's load state.
 */
#include "commerce/OutreachRecord.h"
#include "commerce/PurchaseHistory.h"
#include "foundation/strict/Strict.h"

#include "support/QtPrinters.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

QJsonObject listingJson()
{
    // The tests below take away two of these members in turn: without the price a listing still
    // decodes, without "why" it does not.
    return {{"listing_url", "https://sfbay.craigslist.org/x/1.html"},
            {"title", "Desk"},
            {"price", 40},
            {"location", "Oakland"},
            {"posted", "2h ago"},
            {"why", "Under the cap"}};
}

QJsonObject outreachJson()
{
    // Two optional times differ on purpose: reply_at_ms is null and watch_until_ms is set, so one
    // object covers both cases. The times do not fit in 32 bits; the LL suffix selects the 64-bit
    // form of QJsonValue.
    return {
        {"outreach_id", "o/1"},
        {"platform", "facebook"},
        {"query", "standing desk"},
        {"price_cap", 150.5},
        {"status", "some_new_status"},
        {"blocker", ""},
        {"listings", QJsonArray{listingJson()}},
        {"listing_url", ""},
        {"title", ""},
        {"drafted_at_ms", 1733011200000LL},
        {"reply_at_ms", QJsonValue::Null},
        {"reply_excerpt", ""},
        {"watch_until_ms", 1733014800000LL},
        {"created_at_ms", 1733011100000LL},
        {"updated_at_ms", 1733011200000LL},
    };
}

TEST(OutreachRecordDecode, RoundTripsAndPassesUnknownTextsThrough)
{
    const auto record = OutreachRecord::decode(outreachJson());
    ASSERT_TRUE(record.has_value()) << record.error().description().toStdString();
    EXPECT_EQ(record->id(), "o/1");
    EXPECT_EQ(record->status, "some_new_status");
    EXPECT_EQ(record->priceCap, 150.5);
    EXPECT_FALSE(record->replyAtMs.has_value());
    ASSERT_EQ(record->listings.size(), 1);
    EXPECT_EQ(record->listings[0].price, 40.0);

    // An empty optional is left out, never written as null.
    QJsonObject expected = outreachJson();
    expected.remove("reply_at_ms");
    EXPECT_EQ(record->encode(), expected);
    // Reads the written form once more: the key left out by encode must come back as the same
    // empty optional that null gave.
    EXPECT_TRUE(OutreachRecord::decode(record->encode()).value() == *record);
}

TEST(OutreachRecordDecode, RequiredKeysAndTypesAreStrict)
{
    struct Row {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool decodes;
    };
    // The rows trace the rule for a record: a required text may be "" but neither absent nor null,
    // an optional number may be absent or null, a wrong type fails even for an optional member,
    // and unknown keys are ignored.
    const QList<Row> rows = {
        {"blocker missing", [](QJsonObject& o) { o.remove("blocker"); }, false},
        {"blocker null", [](QJsonObject& o) { o["blocker"] = QJsonValue::Null; }, false},
        {"created_at_ms missing", [](QJsonObject& o) { o.remove("created_at_ms"); }, false},
        {"updated_at_ms fractional", [](QJsonObject& o) { o["updated_at_ms"] = 1.5; }, false},
        {"price_cap as text", [](QJsonObject& o) { o["price_cap"] = "150"; }, false},
        {"price_cap absent", [](QJsonObject& o) { o.remove("price_cap"); }, true},
        {"watch_until_ms null", [](QJsonObject& o) { o["watch_until_ms"] = QJsonValue::Null; }, true},
        {"listing without why",
         [](QJsonObject& o) {
             // The listing is changed on its own and the whole array replaced, so that the record
             // differs from the good one in just this nested member.
             QJsonObject l = listingJson();
             l.remove("why");
             o["listings"] = QJsonArray{l};
         },
         false},
        {"listing price absent",
         [](QJsonObject& o) {
             QJsonObject l = listingJson();
             l.remove("price");
             o["listings"] = QJsonArray{l};
         },
         true},
        {"unknown key", [](QJsonObject& o) { o["extra"] = true; }, true},
    };
    for (const Row& row : rows) {
        // A fresh object for each row keeps the changes from piling up; otherwise one failing row
        // would make the later ones fail too.
        QJsonObject o = outreachJson();
        row.change(o);
        EXPECT_EQ(OutreachRecord::decode(o).has_value(), row.decodes) << row.name;
    }
}

TEST(OutreachRecordDecode, ListAndSettingsRepliesAreStrictAndRoundTrip)
{
    const QJsonObject settings{{"craigslist_region", ""}, {"inferred_region", "sfbay"}};
    const auto decoded = OutreachSettings::decode(settings);
    ASSERT_TRUE(decoded.has_value());
    // The two texts differ, so mixing up the two regions would show here.
    EXPECT_EQ(*decoded, (OutreachSettings{"", "sfbay"}));
    EXPECT_EQ(decoded->encode(), settings);
    // An empty region is fine, as above, but both keys have to be there and neither may be null.
    EXPECT_FALSE(OutreachSettings::decode(QJsonObject{{"craigslist_region", "sfbay"}}).has_value());
    EXPECT_FALSE(OutreachSettings::decode(QJsonObject{{"craigslist_region", QJsonValue::Null}, {"inferred_region", ""}})
                     .has_value());

    const QJsonObject list{{"outreach", QJsonArray{outreachJson()}}};
    const auto reply = OutreachListResponse::decode(list);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->outreach.size(), 1);
    EXPECT_TRUE(OutreachListResponse::decode(reply->encode()).value() == *reply);
    // Unlike the purchase history, an empty object is no empty list here.
    EXPECT_FALSE(OutreachListResponse::decode(QJsonObject{}).has_value());
    QJsonObject broken = outreachJson();
    broken.remove("updated_at_ms");
    EXPECT_FALSE(
        OutreachListResponse::decode(QJsonObject{{"outreach", QJsonArray{outreachJson(), broken}}}).has_value())
        << "one bad record fails the reply";
}

TEST(PurchaseHistoryDecode, MissingKeysAndNullsTakeDefaults)
{
    // One input covers both gaps: price is null and the other members are missing.
    const auto item = PurchaseHistoryItem::decode(QJsonObject{{"price", QJsonValue::Null}});
    ASSERT_TRUE(item.has_value());
    // A missing id is replaced by a generated UUID. Comparing it with its own upper-case form
    // rules out lower-case hex digits.
    EXPECT_TRUE(strict::parseUuid(item->id).has_value());
    EXPECT_EQ(item->id, item->id.toUpper());
    EXPECT_EQ(item->productName, "");
    EXPECT_EQ(item->merchant, "");
    EXPECT_FALSE(item->price.has_value());
    EXPECT_EQ(item->currency, "USD");
    EXPECT_EQ(item->quantity, 1);
    EXPECT_FALSE(item->purchasedAtMs.has_value());
    // Each decoding makes its own id, so two sparse items are not equal.
    EXPECT_FALSE(PurchaseHistoryItem::decode(QJsonObject()).value() == *item);

    const QJsonObject full{{"id", "p1"},
                           {"product_name", "Filters"},
                           {"merchant", "shop.test"},
                           {"price", 9.5},
                           {"currency", "EUR"},
                           {"quantity", 2},
                           {"purchased_at_ms", 1733011200000LL}};
    const auto kept = PurchaseHistoryItem::decode(full);
    ASSERT_TRUE(kept.has_value());
    // With an id in the reply nothing is generated, so decoding the same object twice gives equal
    // items.
    EXPECT_TRUE(PurchaseHistoryItem::decode(full).value() == *kept);
    EXPECT_EQ(kept->purchasedAtMs, 1733011200000LL);

    // The list takes its type from the first element, which is why only that one names std::pair.
    // These keys may be absent, yet a wrong type is not treated as absence; a quantity of 1.5
    // fails because it is not whole.
    for (const auto& [key, wrong] : {std::pair{"merchant", QJsonValue(3)},
                                     {"price", QJsonValue("9.5")},
                                     {"quantity", QJsonValue(1.5)},
                                     {"id", QJsonValue(false)}}) {
        QJsonObject o = full;
        o[key] = wrong;
        EXPECT_FALSE(PurchaseHistoryItem::decode(o).has_value()) << key;
    }
}

TEST(PurchaseHistoryDecode, TotalDefaultsToTheItemCount)
{
    // An id alone is enough for an item, as the other members have defaults.
    const QJsonArray three{QJsonObject{{"id", "a"}}, QJsonObject{{"id", "b"}}, QJsonObject{{"id", "c"}}};
    struct Row {
        const char* name;
        QJsonObject reply;
        qsizetype items;
        qint64 total;
    };
    // Without a total, or with null, the number of decoded items is used: three items give 3. A
    // total that was sent wins even when it differs from the list, as in 250 for a reply carrying
    // three items.
    const QList<Row> rows = {
        {"empty object", QJsonObject(), 0, 0},
        {"purchases null", QJsonObject{{"purchases", QJsonValue::Null}}, 0, 0},
        {"three, no total", QJsonObject{{"purchases", three}}, 3, 3},
        {"three, total null", QJsonObject{{"purchases", three}, {"total_purchases", QJsonValue::Null}}, 3, 3},
        {"three of 250", QJsonObject{{"purchases", three}, {"total_purchases", 250}}, 3, 250},
    };
    for (const Row& row : rows) {
        const auto response = PurchaseHistoryResponse::decode(row.reply);
        ASSERT_TRUE(response.has_value()) << row.name;
        EXPECT_EQ(response->purchases.size(), row.items) << row.name;
        EXPECT_EQ(response->totalPurchases, row.total) << row.name;
    }
    // A total of "3" is neither converted nor replaced by the item count; it fails the reply. The
    // same goes for one item with a mistyped price.
    EXPECT_FALSE(
        PurchaseHistoryResponse::decode(QJsonObject{{"purchases", three}, {"total_purchases", "3"}}).has_value());
    EXPECT_FALSE(PurchaseHistoryResponse::decode(QJsonObject{{"purchases", QJsonArray{QJsonObject{{"price", "x"}}}}})
                     .has_value());
}

TEST(PurchaseHistoryLoadValue, EqualOnlyInTheSameCaseWithEqualItemsAndTotal)
{
    // The id is given because a generated one would differ with each decoding; the cases below
    // then compare copies of one item.
    const auto item = *PurchaseHistoryItem::decode(QJsonObject{{"id", "p1"}, {"price", 2}});
    EXPECT_EQ(PurchaseHistoryLoad(), PurchaseHistoryLoad::idle());
    EXPECT_NE(PurchaseHistoryLoad::idle(), PurchaseHistoryLoad::failed());
    // Loaded with nothing in it is a state of its own, distinct from not loaded yet.
    EXPECT_NE(PurchaseHistoryLoad::loaded({}, 0), PurchaseHistoryLoad::idle());
    EXPECT_EQ(PurchaseHistoryLoad::loaded({item}, 4), PurchaseHistoryLoad::loaded({item}, 4));
    EXPECT_NE(PurchaseHistoryLoad::loaded({item}, 4), PurchaseHistoryLoad::loaded({item}, 5));
    // The total is the same on both sides, so the lists alone must make the difference.
    EXPECT_NE(PurchaseHistoryLoad::loaded({item}, 4), PurchaseHistoryLoad::loaded({item, item}, 4));
}

} // namespace
