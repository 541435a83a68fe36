#include "foundation/json/Json.h"

#include <gtest/gtest.h>

#include <optional>

using namespace orvane::json;

namespace {

struct Item {
    QString name;
    qint64 count = 0;
    std::optional<double> price;

    static Decoded<Item> decode(const QJsonValue& v)
    {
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
        r.readOr(QStringLiteral("tags"), o.tags);
        return r.finish(std::move(o));
    }
};

struct Case {
    const char* name;
    const char* document;
    const char* errorPath; // nullptr: decodes
    DecodeError::Kind kind = DecodeError::Kind::DataCorrupted;
};

} // namespace

TEST(JsonKit, DecodesOrReportsThePath)
{
    const Case cases[] = {
        {"complete", R"({"id":"o1","paid":true,"items":[{"name":"a","count":9007199254740993,"price":1.5}],"tags":{"k":["x"]}})", nullptr},
        {"optional absent and null", R"({"id":"o1","paid":false,"items":[{"name":"a","count":1},{"name":"b","count":2,"price":null}]})", nullptr},
        {"missing key", R"({"paid":true,"items":[]})", "id", DecodeError::Kind::KeyNotFound},
        {"wrong type", R"({"id":7,"paid":true,"items":[]})", "id", DecodeError::Kind::TypeMismatch},
        {"null for required", R"({"id":null,"paid":true,"items":[]})", "id", DecodeError::Kind::ValueNotFound},
        {"bool is not a number", R"({"id":"o","paid":1,"items":[]})", "paid", DecodeError::Kind::TypeMismatch},
        {"nested element wrong type", R"({"id":"o","paid":true,"items":[{"name":"a","count":1},{"name":"b","count":"2"}]})", "items[1].count", DecodeError::Kind::TypeMismatch},
        {"fractional integer", R"({"id":"o","paid":true,"items":[{"name":"a","count":1.5}]})", "items[0].count", DecodeError::Kind::DataCorrupted},
        {"map of arrays element", R"({"id":"o","paid":true,"items":[],"tags":{"k":["x",3]}})", "tags.k[1]", DecodeError::Kind::TypeMismatch},
        {"top level not an object", R"([1,2])", "", DecodeError::Kind::TypeMismatch},
        {"not JSON", R"({"id":"secret-value")", "", DecodeError::Kind::DataCorrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes(c.document);
        auto order = decodeBytes<Order>(bytes);
        if (!c.errorPath) {
            ASSERT_TRUE(order.has_value()) << order.error().description().toStdString();
            continue;
        }
        ASSERT_FALSE(order.has_value());
        EXPECT_EQ(order.error().pathString(), QString::fromUtf8(c.errorPath));
        EXPECT_EQ(order.error().kind, c.kind);
        // The message names what went wrong, never the input's values.
        const QString text = order.error().description();
        EXPECT_FALSE(text.contains(QStringLiteral("secret-value")));
        EXPECT_FALSE(text.contains(QStringLiteral("\"2\"")));
    }
}

TEST(JsonKit, KeepsIntegersBeyondDoublePrecision)
{
    auto order = decodeBytes<Order>(R"({"id":"o","paid":true,"items":[{"name":"a","count":9007199254740993}]})");
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(order->items.at(0).count, Q_INT64_C(9007199254740993));

    auto big = decode<qint64>(QJsonValue(Q_INT64_C(9223372036854775807)));
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(*big, Q_INT64_C(9223372036854775807));
    EXPECT_FALSE(decode<int>(QJsonValue(Q_INT64_C(4294967296))).has_value());
}

TEST(JsonKit, EncodingLeavesOutAbsentOptionals)
{
    QJsonObject o;
    put(o, QStringLiteral("a"), std::optional<QString>{});
    put(o, QStringLiteral("b"), std::optional<qint64>(Q_INT64_C(9007199254740993)));
    put(o, QStringLiteral("c"), QList<QString>{QStringLiteral("x")});
    EXPECT_FALSE(o.contains(QStringLiteral("a")));
    EXPECT_EQ(compactBytes(o), QByteArray(R"({"b":9007199254740993,"c":["x"]})"));
}
