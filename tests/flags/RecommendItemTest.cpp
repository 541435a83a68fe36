// What a person recommends and bought, as the person-context reply carries it and the rows show it.
#include "graph/RecommendItem.h"
#include "graph/BoughtItem.h"

#include "QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane {
namespace {

// Malformed JSON parses to an empty object, which is refused for its missing id. A typing slip in
// a test string would therefore look like a refusal by the decoder.
std::optional<RecommendItem> recommendationFrom(const char* json)
{
    const auto decoded = RecommendItem::decode(QJsonDocument::fromJson(json).object());
    return decoded ? std::optional(*decoded) : std::nullopt;
}

TEST(RecommendItem, DecodesWithAnIdAloneAndRefusesWrongTypes)
{
    // Only `id` is required, and it must be a string. A null counts as absent and unknown keys are
    // skipped, but a present optional key of the wrong type, such as "3" for `mentions` or 1 for
    // `in_expertise`, refuses the whole item.
    const struct {
        const char* json;
        bool decodes;
    } cases[] = {
        {R"({"id": "r"})", true},
        {R"({"id": "r", "item": null, "shop": "unknown keys are ignored"})", true},
        {R"({})", false},
        {R"({"id": 5})", false},
        {R"({"id": "r", "mentions": "3"})", false},
        {R"({"id": "r", "in_expertise": 1})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recommendationFrom(c.json).has_value(), c.decodes) << c.json;

    // The result is dereferenced unchecked, so this JSON has to be one that decodes.
    const RecommendItem bare = *recommendationFrom(R"({"id": "r", "item": null})");
    EXPECT_EQ(bare.item, std::nullopt);
    EXPECT_EQ(bare.encode(), (QJsonObject{{"id", "r"}})) << "absent values are left out";

    const char* full = R"({"id": "r", "item": "Tent", "kind": "product", "category": "outdoors_travel",
        "sentiment": "negative", "reason": "Leaks", "said_on": "2024-03-15", "in_expertise": true, "mentions": 3})";
    const RecommendItem whole = *recommendationFrom(full);
    // Encoding gives back the same keys and values. The comparison is between parsed objects, so
    // key order and the line break in the literal do not matter.
    EXPECT_EQ(whole.encode(), QJsonDocument::fromJson(full).object());

    // Unlike a recommendation, a bought item has no required key: an empty object decodes to a
    // default item and encodes to an empty object again. A price given as text is still refused.
    const auto bought = BoughtItem::decode(QJsonObject{});
    ASSERT_TRUE(bought);
    EXPECT_EQ(*bought, BoughtItem{});
    EXPECT_EQ(bought->encode(), QJsonObject{});
    EXPECT_FALSE(BoughtItem::decode(QJsonObject{{"price", "39.99"}}));
}

TEST(RecommendItem, ReadableTextsAreTrimmedAndNeverSealed)
{
    // Trimming comes before the prefix test, so leading spaces do not let a "kenc:v1:" text
    // through. Blank, null and absent values all read as nothing, while "kenc:v2:" does not match
    // the prefix and is shown as it stands.
    const struct {
        std::optional<QString> value;
        std::optional<QString> shown;
    } cases[] = {
        {QString("  kenc:v1:x"), std::nullopt},
        {QString("   "), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
        {QString(" x \n"), QString("x")},
        {QString("kenc:v2:x"), QString("kenc:v2:x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(absent)").toStdString());
        RecommendItem r;
        r.item = c.value;
        r.reason = c.value;
        BoughtItem b;
        b.product = c.value;
        b.brand = c.value;
        b.when = c.value;
        // The braced list needs one common type, so all five readers have to return the same
        // optional.
        for (const auto& readable :
             {r.readableItem(), r.readableReason(), b.readableProduct(), b.readableBrand(), b.readableWhen()})
            EXPECT_EQ(readable, c.shown);
    }
}

TEST(RecommendItem, MetaLineJoinsWhatApplies)
{
    const auto item = [](std::optional<QString> sentiment, std::optional<QString> kind, std::optional<QString> category,
                         std::optional<QString> saidOn, std::optional<qint64> mentions) {
        RecommendItem r;
        r.id = QStringLiteral("r");
        r.sentiment = std::move(sentiment);
        r.kind = std::move(kind);
        r.category = std::move(category);
        r.said_on = std::move(saidOn);
        r.mentions = mentions;
        return r;
    };
    const auto none = std::nullopt;
    // Parts come in a fixed order and one that does not apply drops out together with its
    // separator. Sentiment and kind match in exact lower case, and a positive sentiment adds
    // nothing. A category off the table is made readable ("home_decor" becomes "Home decor"), but
    // "other" and empty are left out. The date must start in year-month-day form, and mentions
    // count from 2 upwards.
    const struct {
        const char* why;
        RecommendItem item;
        const char16_t* meta;
    } cases[] = {
        {"every element", item(QString("negative"), QString("product"), QString("tech"), QString("2024-03-15"), 3),
         u"Warns against \u00B7 Product \u00B7 Technology \u00B7 Mar 2024 \u00B7 \u00D73"},
        {"nothing", item(none, none, none, none, none), u""},
        {"capitalised sentiment and kind", item(QString("Negative"), QString("Product"), none, none, none), u""},
        {"a kind outside the four", item(QString("positive"), QString("book"), none, none, none), u""},
        {"the other kinds", item(none, QString("service"), none, none, none), u"Service"},
        {"other category", item(none, QString("brand"), QString("other"), none, none), u"Brand"},
        {"empty category", item(none, QString("place"), QString(""), none, none), u"Place"},
        {"category off the table", item(none, none, QString("home_decor"), none, none), u"Home decor"},
        {"a time after the date", item(none, none, none, QString("2024-03-15T10:00:00Z"), none), u"Mar 2024"},
        {"a month in words", item(none, none, none, QString("March 2024"), none), u""},
        {"one mention", item(none, none, none, none, 1), u""},
        {"two mentions", item(none, none, none, none, 2), u"\u00D72"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.item.metaLine(), QString::fromUtf16(c.meta)) << c.why;
}

TEST(BoughtItem, PriceAndDetailLine)
{
    // Both locales are fixed so that the expected texts do not depend on the machine's settings.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The price is rounded to a whole number with halves going away from zero, so 39.5 gives 40
    // and -2.5 gives -3. A currency is formatted by the locale, which decides where the symbol
    // goes; without one the digits stand alone and ungrouped. A price that is not finite or does
    // not fit in 64 signed bits gives no text: 2^63 is one more than the largest such integer, and
    // a double holds it exactly, so it tests the very edge.
    const struct {
        const char* why;
        std::optional<double> price;
        std::optional<QString> currency;
        QLocale locale;
        std::optional<QString> text;
    } cases[] = {
        {"US dollars", 39.99, QString("USD"), us, QString("~$40")},
        {"euros in a German locale", 39.99, QString("EUR"), german, QString::fromUtf8("~40\u00A0\u20AC")},
        {"half up without currency", 39.5, std::nullopt, us, QString("~40")},
        {"below half", 39.4, std::nullopt, us, QString("~39")},
        {"half away from zero", -2.5, std::nullopt, us, QString("~-3")},
        {"no separators", 1234567.0, std::nullopt, us, QString("~1234567")},
        {"empty currency", 39.5, QString(""), us, QString("~40")},
        {"no price", std::nullopt, QString("USD"), us, std::nullopt},
        {"not a number", nan, std::nullopt, us, std::nullopt},
        {"infinite", infinity, std::nullopt, us, std::nullopt},
        {"beyond 64 bits", 1e300, std::nullopt, us, std::nullopt},
        {"at 2^63", std::ldexp(1.0, 63), std::nullopt, us, std::nullopt},
    };
    for (const auto& c : cases) {
        BoughtItem b;
        b.price = c.price;
        b.currency = c.currency;
        EXPECT_EQ(b.priceText(c.locale), c.text) << c.why;
    }

    // The line joins brand, price and time with middle dots, trimming the brand on the way.
    BoughtItem b;
    b.brand = QStringLiteral(" Black Diamond ");
    b.price = 39.5;
    b.when = QStringLiteral("last month");
    EXPECT_EQ(b.detailLine(us), QString::fromUtf8("Black Diamond \u00B7 ~40 \u00B7 last month"));
    // A sealed brand and a blank time count as missing, so the price is left without stray
    // separators.
    b.brand = QStringLiteral("kenc:v1:YnJhbmQ=");
    b.when = QStringLiteral("  ");
    EXPECT_EQ(b.detailLine(us), QStringLiteral("~40"));
    EXPECT_EQ(BoughtItem{}.detailLine(us), QString());
}

} // namespace
} // namespace orvane
