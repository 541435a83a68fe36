/*
 * Checks JSON decoding and encoding in two styles: records that read their keys by hand through
 * ObjectReader, and records described by a field table that serves both directions. Tables of
 * documents are decoded, and the results are compared with an expected error path and kind, or
 * with the exact bytes that encoding gives. Other tests cover raw control characters, integers too
 * large for a double, and decodeEach, which keeps defaults where an entry fails.
 */
#include "foundation/json/Json.h"
#include "foundation/json/Fields.h"

#include <gtest/gtest.h>

#include <optional>

using namespace orvane::json;

namespace {

struct Item {
    QString name;
    qint64 count = 0;
    // Being an optional is what lets the key be absent or null. Both forms appear in the second
    // row of the first test, while a missing or null id in Order is an error.
    std::optional<double> price;

    static Decoded<Item> decode(const QJsonValue& v)
    {
        // The reads are not checked one by one: the reader remembers a failure, and finish hands
        // out the record only if there was none.
        ObjectReader r(v);
        Item item;
        r.read(QStringLiteral("name"), item.name);
        r.read(QStringLiteral("count"), item.count);
        r.read(QStringLiteral("price"), item.price);
        return r.finish(std::move(item));
    }
};

struct Order {
    QString id;
    bool paid = false;
    QList<Item> items;
    QMap<QString, QList<QString>> tags;

    static Decoded<Order> decode(const QJsonValue& v)
    {
        ObjectReader r(v);
        Order o;
        r.read(QStringLiteral("id"), o.id);
        r.read(QStringLiteral("paid"), o.paid);
        r.read(QStringLiteral("items"), o.items);
        // Unlike read, this accepts a missing key and leaves the map empty. A key that is present
        // must still decode: {"k":["x",3]} fails at tags.k[1].
        r.readOr(QStringLiteral("tags"), o.tags);
        return r.finish(std::move(o));
    }
};

struct Case {
    const char* name;
    const char* document;
    // An empty string is not the same as nullptr here: it expects a failure at the top level,
    // where the path has no key to name.
    const char* errorPath; // nullptr: decodes
    DecodeError::Kind kind = DecodeError::Kind::DataCorrupted;
};

} // namespace

TEST(JsonKit, DecodesOrReportsThePath)
{
    // Paths join keys with dots and put list positions, counted from zero, in brackets, so a bad
    // count in the second item gives items[1].count. A missing key, a null and a wrong type each
    // have their own kind. The number 1.5 for an integer has the right JSON type but no fitting
    // value, so it is DataCorrupted.
    const Case cases[] = {
        {"complete",
         R"({"id":"o1","paid":true,"items":[{"name":"a","count":9007199254740993,"price":1.5}],"tags":{"k":["x"]}})",
         nullptr},
        {"optional absent and null",
         R"({"id":"o1","paid":false,"items":[{"name":"a","count":1},{"name":"b","count":2,"price":null}]})", nullptr},
        {"missing key", R"({"paid":true,"items":[]})", "id", DecodeError::Kind::KeyNotFound},
        {"wrong type", R"({"id":7,"paid":true,"items":[]})", "id", DecodeError::Kind::TypeMismatch},
        {"null for required", R"({"id":null,"paid":true,"items":[]})", "id", DecodeError::Kind::ValueNotFound},
        {"bool is not a number", R"({"id":"o","paid":1,"items":[]})", "paid", DecodeError::Kind::TypeMismatch},
        {"nested element wrong type",
         R"({"id":"o","paid":true,"items":[{"name":"a","count":1},{"name":"b","count":"2"}]})", "items[1].count",
         DecodeError::Kind::TypeMismatch},
        {"fractional integer", R"({"id":"o","paid":true,"items":[{"name":"a","count":1.5}]})", "items[0].count",
         DecodeError::Kind::DataCorrupted},
        {"map of arrays element", R"({"id":"o","paid":true,"items":[],"tags":{"k":["x",3]}})", "tags.k[1]",
         DecodeError::Kind::TypeMismatch},
        {"top level not an object", R"([1,2])", "", DecodeError::Kind::TypeMismatch},
        {"not JSON", R"({"id":"secret-value")", "", DecodeError::Kind::DataCorrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes(c.document);
        auto order = decodeBytes<Order>(bytes);
        if (!c.errorPath) {
            // The description is evaluated only when the assertion fails, so error() is not called
            // on a record that decoded.
            ASSERT_TRUE(order.has_value()) << order.error().description().toStdString();
            continue;
        }
        // Must stop the test if a record came out, because the lines below read the error.
        ASSERT_FALSE(order.has_value());
        EXPECT_EQ(order.error().pathString(), QString::fromUtf8(c.errorPath));
        EXPECT_EQ(order.error().kind, c.kind);
        // The message names what went wrong, never the input's values.
        const QString text = order.error().description();
        // The two texts come from the "not JSON" row and from the nested count given as a string,
        // but both are looked for in every failing row.
        EXPECT_FALSE(text.contains(QStringLiteral("secret-value")));
        EXPECT_FALSE(text.contains(QStringLiteral("\"2\"")));
    }
}

// JSON takes a control character inside a string only escaped; between tokens, tabs and line breaks are blanks.
TEST(JsonKit, ControlCharactersStandInStringsOnlyEscaped)
{
    using namespace Qt::StringLiterals;
    const struct {
        const char* name;
        // A QByteArray and not a const char*, because the first case holds a real NUL, at which a
        // C string would end.
        QByteArray document;
        bool decodes;
    } cases[] = {
        {"a raw NUL in a string", R"({"id":"o)"_ba + '\0' + R"(1","paid":true,"items":[]})"_ba, false},
        {"a raw line break in a string", "{\"id\":\"o\n1\",\"paid\":true,\"items\":[]}"_ba, false},
        {"a raw tab in a key", "{\"id\":\"o1\",\"pa\tid\":true,\"paid\":true,\"items\":[]}"_ba, false},
        {"a raw escape character after an escaped quote", "{\"id\":\"o\\\"\x1b\",\"paid\":true,\"items\":[]}"_ba,
         false},
        {"a raw unit separator in a nested string",
         "{\"id\":\"o1\",\"paid\":true,\"items\":[{\"name\":\"a\x1f\",\"count\":1}]}"_ba, false},
        {"escaped controls", R"({"id":"o\u0000\n\t\u001f1","paid":true,"items":[]})"_ba, true},
        {"an escaped backslash before the closing quote", R"({"id":"o\\","paid":true,"items":[]})"_ba, true},
        {"blanks between tokens", "{\r\n\t\"id\" :\n\"o1\",\"paid\":true,\"items\":[]\n}\n"_ba, true},
        {"DEL and beyond ASCII", "{\"id\":\"o\x7f\xc3\xa9\",\"paid\":true,\"items\":[]}"_ba, true},
    };
    // The case with a tab in a key also carries a proper "paid" key, so a missing field cannot be
    // what makes it fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto order = decodeBytes<Order>(c.document);
        EXPECT_EQ(order.has_value(), c.decodes);
        // Looks at the error only if there is one. A case that decodes by mistake has already been
        // reported by the line above.
        if (!c.decodes && !order) {
            EXPECT_EQ(order.error().kind, DecodeError::Kind::DataCorrupted);
        }
    }
    // Decoding alone does not show that the escape was understood, so this also checks the text:
    // the id must be two characters long, "o" and a real NUL, not cut off at it.
    const auto escaped = decodeBytes<Order>(R"({"id":"o\u0000","paid":true,"items":[]})"_ba);
    ASSERT_TRUE(escaped.has_value());
    EXPECT_EQ(escaped->id, QStringLiteral("o") + QChar(0));
}

TEST(JsonKit, KeepsIntegersBeyondDoublePrecision)
{
    // This is 2^53 + 1, the first whole number a double cannot hold. A detour through double would
    // give 9007199254740992.
    auto order = decodeBytes<Order>(R"({"id":"o","paid":true,"items":[{"name":"a","count":9007199254740993}]})");
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(order->items.at(0).count, Q_INT64_C(9007199254740993));

    // The largest qint64. Rounded to a double it would become 2^63, which no longer fits the type.
    auto big = decode<qint64>(QJsonValue(Q_INT64_C(9223372036854775807)));
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(*big, Q_INT64_C(9223372036854775807));
    // 2^32 does not fit an int. A plain narrowing would quietly give 0, so decoding has to fail
    // instead.
    EXPECT_FALSE(decode<int>(QJsonValue(Q_INT64_C(4294967296))).has_value());
}

TEST(JsonKit, EncodingLeavesOutAbsentOptionals)
{
    QJsonObject o;
    put(o, QStringLiteral("a"), std::optional<QString>{});
    put(o, QStringLiteral("b"), std::optional<qint64>(Q_INT64_C(9007199254740993)));
    put(o, QStringLiteral("c"), QList<QString>{QStringLiteral("x")});
    EXPECT_FALSE(o.contains(QStringLiteral("a")));
    // The empty optional leaves no key at all, not a null, and the large integer is written digit
    // for digit. QJsonObject keeps its keys sorted, which makes the bytes predictable.
    EXPECT_EQ(compactBytes(o), QByteArray(R"({"b":9007199254740993,"c":["x"]})"));
}

namespace {

struct Line {
    QString sku;
    qint64 quantity = 0;

    // Only declared here: the table below takes pointers to members and so needs the complete
    // type, while the function bodies need the table.
    static Decoded<Line> decode(const QJsonValue& v);
    QJsonObject encode() const;
};

// One table drives decoding and encoding, so the two cannot drift apart on a key name. It also
// works inside a hand-written reader through readFields.
const auto kLineFields = fields<Line>(required("sku", &Line::sku), required("quantity", &Line::quantity));

Decoded<Line> Line::decode(const QJsonValue& v)
{
    return kLineFields.decode(v);
}
QJsonObject Line::encode() const
{
    return kLineFields.encode(*this);
}

// One entry of every kind.
struct Basket {
    QString id;                                // required
    std::optional<QString> coupon;             // required, null allowed
    std::optional<qint64> limit;               // optional, left out when empty
    std::optional<QString> note;               // optional, written as null when empty
    // The initializer is the default itself: a missing or null "currency" leaves it in place, but
    // a number there is a TypeMismatch.
    QString currency = QStringLiteral("USD");  // defaulted
    QList<Line> lines;                         // required, nested records
    std::optional<QMap<QString, Line>> byShop; // optional map of records
};

// The order of the entries matters for errors: with both id and coupon wrong, the path names id
// because it stands first. It does not matter for output, where QJsonObject sorts the keys and
// "by_shop" leads. Lists and maps of Line go through Line's own decode and encode.
const auto kBasketFields = fields<Basket>(required("id", &Basket::id), required("coupon", &Basket::coupon),
                                          optional("limit", &Basket::limit),
                                          optional("note", &Basket::note, WhenEmpty::Null),
                                          defaulted("currency", &Basket::currency), required("lines", &Basket::lines),
                                          optional("by_shop", &Basket::byShop));

} // namespace

TEST(JsonFieldTable, DecodesEncodesAndRoundTripsEveryKindOfEntry)
{
    struct Row {
        const char* name;
        const char* document;
        const char* encoded; // nullptr: fails at errorPath
        const char* errorPath = nullptr;
        DecodeError::Kind kind = DecodeError::Kind::DataCorrupted;
    };
    // The expected text is compared byte for byte, so its keys are in sorted order, in nested
    // records too: "quantity" comes before "sku". The default USD is written out even when the
    // input had no currency.
    const Row rows[] = {
        {"full",
         R"({"id":"b","coupon":"C","limit":9007199254740993,"note":"n","currency":"EUR","lines":[{"sku":"s","quantity":2}],"by_shop":{"x":{"sku":"t","quantity":1}}})",
         R"({"by_shop":{"x":{"quantity":1,"sku":"t"}},"coupon":"C","currency":"EUR","id":"b","limit":9007199254740993,"lines":[{"quantity":2,"sku":"s"}],"note":"n"})"},
        {"empties", R"({"id":"b","coupon":null,"lines":[]})",
         R"({"coupon":null,"currency":"USD","id":"b","lines":[],"note":null})"},
        {"nulls for optional and defaulted",
         R"({"id":"b","coupon":null,"limit":null,"note":null,"currency":null,"lines":[],"by_shop":null})",
         R"({"coupon":null,"currency":"USD","id":"b","lines":[],"note":null})"},
        {"required nullable key missing", R"({"id":"b","lines":[]})", nullptr, "coupon",
         DecodeError::Kind::KeyNotFound},
        {"required key null", R"({"id":null,"coupon":null,"lines":[]})", nullptr, "id",
         DecodeError::Kind::ValueNotFound},
        {"defaulted wrong type", R"({"id":"b","coupon":null,"currency":1,"lines":[]})", nullptr, "currency",
         DecodeError::Kind::TypeMismatch},
        {"optional wrong type", R"({"id":"b","coupon":null,"limit":"9","lines":[]})", nullptr, "limit",
         DecodeError::Kind::TypeMismatch},
        {"nested failure", R"({"id":"b","coupon":null,"lines":[],"by_shop":{"x":{"sku":"t","quantity":1.5}}})", nullptr,
         "by_shop.x.quantity", DecodeError::Kind::DataCorrupted},
        {"nested missing key", R"({"id":"b","coupon":null,"lines":[{"sku":"s","quantity":1},{"quantity":1}]})", nullptr,
         "lines[1].sku", DecodeError::Kind::KeyNotFound},
        {"first failure in table order", R"({"id":3,"coupon":4,"lines":[]})", nullptr, "id",
         DecodeError::Kind::TypeMismatch},
        {"not an object", R"([])", nullptr, "", DecodeError::Kind::TypeMismatch},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Parsing is a separate step that must succeed for every row, so that a failure below can
        // only come from the table.
        auto value = parse(row.document);
        ASSERT_TRUE(value.has_value());
        auto basket = kBasketFields.decode(*value);
        if (!row.encoded) {
            ASSERT_FALSE(basket.has_value());
            EXPECT_EQ(basket.error().pathString(), QString::fromUtf8(row.errorPath));
            EXPECT_EQ(basket.error().kind, row.kind);
            continue;
        }
        ASSERT_TRUE(basket.has_value()) << basket.error().description().toStdString();
        const QJsonObject encoded = kBasketFields.encode(*basket);
        EXPECT_EQ(compactBytes(encoded), QByteArray(row.encoded));
        // Decodes the encoded object again and compares the bytes of a second encoding, since
        // Basket has no equality operator.
        auto again = kBasketFields.decode(encoded);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(compactBytes(kBasketFields.encode(*again)), compactBytes(encoded));
    }
}

TEST(JsonFieldTable, ObjectReaderTakesATableBesideItsOwnChecks)
{
    ObjectReader r(*parse(R"({"sku":"s","quantity":3,"extra":"x"})"));
    Line line;
    QString extra;
    // readFields returns the reader, so reads by hand can follow the table in one chain and share
    // its error state.
    r.readFields(kLineFields, line).read(QStringLiteral("extra"), extra);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(line.quantity, 3);
    EXPECT_EQ(extra, QStringLiteral("x"));

    ObjectReader bad(*parse(R"({"sku":"s"})"));
    bad.readFields(kLineFields, line).read(QStringLiteral("extra"), extra);
    ASSERT_FALSE(bad.ok());
    // Both "quantity" and "extra" are missing. The error names the first one met, so the later
    // read has not replaced it.
    EXPECT_EQ(bad.error()->pathString(), QStringLiteral("quantity"));
}

TEST(JsonFieldTable, DecodeEachKeepsTheDefaultOfEveryFailingEntry)
{
    // Four entries fail or are null here: id has the wrong type, limit is a string, currency is
    // null, and the only line has a fractional quantity. Just the coupon comes from the document;
    // the rest keep what a fresh Basket holds.
    const auto basket = kBasketFields.decodeEach(
        *parse(R"({"id":3,"coupon":"C","limit":"9","currency":null,"lines":[{"sku":"s","quantity":1.5}]})"));
    ASSERT_TRUE(basket.has_value());
    EXPECT_EQ(basket->id, QString());
    EXPECT_EQ(basket->coupon, QStringLiteral("C"));
    EXPECT_FALSE(basket->limit.has_value());
    EXPECT_EQ(basket->currency, QStringLiteral("USD"));
    EXPECT_TRUE(basket->lines.isEmpty());
    // There is still one way to fail as a whole: a value that is not an object has no entries to
    // go through.
    EXPECT_FALSE(kBasketFields.decodeEach(QJsonValue(QStringLiteral("x"))).has_value());
}
