/*
 * Checks that a scalar JSON value keeps its type and content through decoding, display, encoding,
 * comparison and hashing. Values enter either by parsing JSON text or through a factory for each
 * type, and the route matters for whole numbers: the text 2.0 decodes as an integer, while the
 * float factory keeps a float. The display tests pin exact strings, the encoding test goes out to
 * bytes and back, and the last test ties hashing to equality.
 */
#include "graph/JSONValue.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace orvane {
namespace {

using Case = JSONValue::Case;

// One JSON value, parsed from its text inside an array (a bare scalar is not a document).
QJsonValue jsonValue(const char* text)
{
    // If the text does not parse, the array is empty and at(0) gives an undefined value rather
    // than failing here.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

TEST(JSONValueTest, DecodesEachJsonValueIntoItsCaseAndDisplayText)
{
    struct Row {
        const char* json;
        Case kind;
        const char* display;
    };
    // The largest signed 64-bit integer stays exact, while 18446744073709551616 is 2^64, does not
    // fit, and becomes a float. Arrays and objects decode successfully, but as null with empty
    // text, so an empty display text alone does not tell null, a container and an empty string
    // apart.
    const Row rows[] = {
        {"42", Case::int64, "42"},
        {"-7", Case::int64, "-7"},
        {"9223372036854775807", Case::int64, "9223372036854775807"},
        // An integral number written with a fraction still reads as a 64-bit integer.
        {"2.0", Case::int64, "2"},
        {"2.5", Case::float64, "2.5"},
        {"-0.125", Case::float64, "-0.125"},
        {"1e300", Case::float64, "1e+300"},
        {"18446744073709551616", Case::float64, "1.8446744073709552e+19"},
        {"true", Case::boolean, "true"},
        {"false", Case::boolean, "false"},
        {"\"1204\"", Case::string, "1204"},
        {"\"\"", Case::string, ""},
        {"null", Case::null, ""},
        {"[1, 2]", Case::null, ""},
        {"{\"a\": 1}", Case::null, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        const auto decoded = JSONValue::decode(jsonValue(row.json));
        // Stops the test on an empty result, because the lines below dereference it.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->kind(), row.kind);
        EXPECT_EQ(decoded->displayText(), QString::fromUtf8(row.display));
    }
}

TEST(JSONValueTest, FloatDisplayTextIsShortestAndReadsBackTheSameFloat)
{
    struct Row {
        double value;
        const char* display;
    };
    // A whole float keeps its ".0", which sets it apart from an integer. Plain notation holds up
    // to 1e15 and down to 0.0001 in these rows; 1e16 and 1e-05 switch to an exponent.
    const Row rows[] = {
        {3.0, "3.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {1234567.0, "1234567.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.display);
        const QString text = JSONValue::float64(row.value).displayText();
        EXPECT_EQ(text, QString::fromUtf8(row.display));
        bool ok = false;
        // 0.0 and -0.0 compare equal here, so the sign of zero is checked only by the text
        // comparison above.
        EXPECT_EQ(text.toDouble(&ok), row.value);
        EXPECT_TRUE(ok);
    }
}

TEST(JSONValueTest, EncodingWritesThePayloadAndDecodesBackToTheSameValue)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through double would
    // change it. The float is 2.5 because a whole one such as 2.0 would decode back as an integer
    // and compare unequal.
    const JSONValue values[] = {
        JSONValue::string(QStringLiteral("loading")),
        JSONValue::int64(9007199254740993),
        JSONValue::float64(2.5),
        JSONValue::boolean(false),
        JSONValue::null(),
    };
    QJsonArray array;
    for (const JSONValue& v : values)
        array.append(v.encode());
    // Through bytes, so an integer above 2^53 must survive the text form exactly.
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    EXPECT_EQ(bytes, QByteArray(R"(["loading",9007199254740993,2.5,false,null])"));
    const QJsonArray back = QJsonDocument::fromJson(bytes).array();
    for (qsizetype i = 0; i < back.size(); ++i)
        EXPECT_EQ(JSONValue::decode(back.at(i)).value(), values[i]) << i;
}

TEST(JSONValueTest, EqualityNeedsTheSameCaseAndHashingFollowsIt)
{
    EXPECT_NE(JSONValue::int64(1), JSONValue::float64(1.0));
    EXPECT_NE(JSONValue::string(QStringLiteral("1")), JSONValue::int64(1));
    EXPECT_NE(JSONValue::boolean(false), JSONValue::null());
    EXPECT_NE(JSONValue::string(QString()), JSONValue::null());
    // The two zeros have different bits and different display text, yet they are equal, so they
    // must also hash alike under the same seed.
    EXPECT_EQ(JSONValue::float64(0.0), JSONValue::float64(-0.0));
    EXPECT_EQ(qHash(JSONValue::float64(0.0), 17), qHash(JSONValue::float64(-0.0), 17));
    EXPECT_EQ(qHash(JSONValue::string(QStringLiteral("a")), 17), qHash(JSONValue::string(QStringLiteral("a")), 17));
    // The case goes into the hash: the same bits under two cases hash apart.
    EXPECT_NE(qHash(JSONValue::int64(0), 17), qHash(JSONValue::boolean(false), 17));
}

} // namespace
} // namespace orvane
