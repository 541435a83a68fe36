/*
 * Checks the strict parsers, which take a whole text in a narrow form or give nullopt, without
 * trimming, guessing or clamping. The tests are tables of texts and expected values, and each
 * failure prints the text concerned. Where there is a formatter or encoder, its output is also fed
 * back to the parser, so the two have to agree. The last test covers the ordering and equality of
 * text, which compare composed forms by code point.
 */
#include "foundation/strict/Strict.h"
#include "foundation/strict/TextOrder.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvane;
using namespace orvane::strict;

namespace {

TEST(StrictUuidTest, AcceptsOnlyCanonicalText)
{
    // Qt's own parser reads the braced form, which gives a reference value that doesn't depend on
    // parseUuid.
    const QUuid expected = QUuid::fromString(QStringLiteral("{0e1f9c3a-5b7d-4c2e-9f00-a1b2c3d4e5f6}"));
    for (const char* text : {"0E1F9C3A-5B7D-4C2E-9F00-A1B2C3D4E5F6", "0e1f9c3a-5b7d-4c2e-9f00-a1b2c3d4e5f6",
                             "0e1F9c3A-5B7d-4c2E-9f00-A1b2C3d4E5f6"}) {
        EXPECT_EQ(parseUuid(QString::fromLatin1(text)), expected) << text;
    }
    // Some of these keep the right length of 36 so that a length check alone can't pass them: a
    // leading space with the last digit gone, a hyphen moved by one place, an underscore for a
    // hyphen, a g among the hex digits.
    for (const char* text : {"", "{0e1f9c3a-5b7d-4c2e-9f00-a1b2c3d4e5f6}", "0e1f9c3a5b7d4c2e9f00a1b2c3d4e5f6",
                             "0e1f9c3a-5b7d-4c2e-9f00-a1b2c3d4e5f", "0e1f9c3a-5b7d-4c2e-9f00-a1b2c3d4e5f6a",
                             "0e1f9c3a-5b7d-4c2e-9f00-a1b2c3d4e5fg", "0e1f9c3a_5b7d-4c2e-9f00-a1b2c3d4e5f6",
                             " 0e1f9c3a-5b7d-4c2e-9f00-a1b2c3d4e5f", "0e1f9c3a-5b7d-4c2e-9f00a-1b2c3d4e5f6"}) {
        EXPECT_EQ(parseUuid(QString::fromLatin1(text)), std::nullopt) << text;
    }
    // The written form is upper case without braces, although both cases are read.
    EXPECT_EQ(uuidString(expected), QStringLiteral("0E1F9C3A-5B7D-4C2E-9F00-A1B2C3D4E5F6"));
    const QString fresh = newUuidString();
    EXPECT_EQ(fresh, fresh.toUpper());
    EXPECT_TRUE(parseUuid(fresh).has_value());
}

// One optional sign, then at least one ASCII digit and nothing else. Leading zeros are plain
// decimal, so "007" is 7.
TEST(StrictIntegerTest, SignThenAsciiDigitsWithinSixtyFourBits)
{
    // The two limits differ in size by one: 9223372036854775808 fits only with a minus sign. One
    // step past either end gives nullopt, not the nearest limit.
    const struct {
        const char16_t* text;
        std::optional<qint64> value;
    } cases[] = {
        {u"0", 0},
        {u"007", 7},
        {u"+15", 15},
        {u"-0", 0},
        {u"9223372036854775807", std::numeric_limits<qint64>::max()},
        {u"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {u"9223372036854775808", std::nullopt},
        {u"-9223372036854775809", std::nullopt},
        {u"", std::nullopt},
        {u"+", std::nullopt},
        {u"+-1", std::nullopt},
        {u" 1", std::nullopt},
        {u"1500\n", std::nullopt},
        {u"1.0", std::nullopt},
        {u"1e3", std::nullopt},
        {u"0x10", std::nullopt},
        {u"\u0663", std::nullopt}, // ARABIC-INDIC DIGIT THREE
        {u"\uff11", std::nullopt}, // FULLWIDTH DIGIT ONE
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInt64(QStringView(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

// A decimal point needs digits on both sides and an exponent needs at least one digit, so "1.",
// ".5" and "1e" are refused. A comma is never a decimal separator.
TEST(StrictParseDoubleTest, WholeTextDecimalOnly)
{
    // The expected values, such as 0.25 and -0.5, are exact in binary, so comparing with == is
    // sound here.
    const struct {
        const char16_t* text;
        std::optional<double> value;
    } cases[] = {
        {u"120", 120.0},           {u"+5", 5.0},           {u"-0.5", -0.5},
        {u"1e3", 1000.0},          {u"2.50E-1", 0.25},     {u"007", 7.0},
        {u" 1", std::nullopt},     {u"1 ", std::nullopt},  {u"", std::nullopt},
        {u"-", std::nullopt},      {u"inf", std::nullopt}, {u"nan", std::nullopt},
        {u"0x10", std::nullopt},   {u"1,5", std::nullopt}, {u"1.", std::nullopt},
        {u".5", std::nullopt},     {u"1e", std::nullopt},  {u"1e400", std::nullopt}, // overflows to infinity
        {u"\uff11", std::nullopt},                                                   // FULLWIDTH DIGIT ONE
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDouble(QStringView(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

// In "Zg==" the letters stand for 25 and 32, and their first eight bits, 25 * 4 + 2 = 102, are
// "f". The padding has to fill the last group of four exactly.
TEST(StrictBase64Test, StandardAlphabetWithRequiredPadding)
{
    // An empty text is a valid encoding of no bytes: it gives an empty array, which differs from
    // the nullopt of a refused text.
    const struct {
        const char* text;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"", QByteArray()},
        {"Zg==", QByteArray("f")},
        {"Zm8=", QByteArray("fo")},
        {"Zm9v", QByteArray("foo")},
        {"+/+/", QByteArray::fromHex("fbffbf")},
        {"Zg", std::nullopt},       // padding missing
        {"Zg=", std::nullopt},      // padding short
        {"Zm9v====", std::nullopt}, // padding where none belongs
        {"Zm8==", std::nullopt},
        {"Z===", std::nullopt},
        {"Zg==Zg==", std::nullopt}, // padding inside
        {"Zm9v\n", std::nullopt},
        {" Zm9v", std::nullopt},
        {"-_-_", std::nullopt}, // URL alphabet
        {"Zm9*", std::nullopt},
        {"Zm9vZ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64Decode(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// Padding may be left out, but if written it must be complete: "Zg" and "Zg==" pass, "Zg="
// doesn't. A lone "Z" carries six bits, too few for a byte, and the standard alphabet's + and /
// are refused.
TEST(StrictBase64Test, UrlAlphabetWithOptionalPadding)
{
    const struct {
        const char* text;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"", QByteArray()},        {"Zg", QByteArray("f")},    {"Zg==", QByteArray("f")},
        {"Zm8", QByteArray("fo")}, {"Zm8=", QByteArray("fo")}, {"-_-_", QByteArray::fromHex("fbffbf")},
        {"Zg=", std::nullopt},     {"Zm8==", std::nullopt},    {"Zm9v=", std::nullopt},
        {"Z", std::nullopt},       {"+/+/", std::nullopt},     {"Zm9v Zg", std::nullopt},
        {"Zg==Zg", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64UrlDecode(QString::fromLatin1(c.text)), c.expected) << c.text;

    // The same three bytes that the standard alphabet writes as "+/+/".
    EXPECT_EQ(base64UrlEncode(QByteArray::fromHex("fbffbf")), QStringLiteral("-_-_"));
    EXPECT_EQ(base64UrlEncode("f"), QStringLiteral("Zg"));
    // Ten bytes leave one over after three groups of three, so the encoding has 14 characters and
    // no padding, and the decoder must cope with the short last group.
    EXPECT_EQ(base64UrlDecode(base64UrlEncode("any bytes?")), QByteArray("any bytes?"));
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// The offset is subtracted to reach UTC: 18:58:37+02:00 is 16:58:37Z, and 00:30 on 1 January at
// +01:00 falls on the evening before, in the old year. Digits beyond milliseconds are accepted but
// not kept, so .123456 comes out as 123 ms.
TEST(StrictIso8601Test, AcceptsZonedDateTimes)
{
    // The row that crosses below year 1 builds its expected value by taking 3600 seconds off,
    // because QDate has no year 0 to write it with directly.
    const struct {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"2026-12-12T16:58:37Z", utc(2026, 12, 12, 16, 58, 37)},
        {"2026-12-12T16:58:37.5Z", utc(2026, 12, 12, 16, 58, 37, 500)},
        {"2026-12-12T16:58:37.123456Z", utc(2026, 12, 12, 16, 58, 37, 123)},
        {"2026-12-12T18:58:37+02:00", utc(2026, 12, 12, 16, 58, 37)},
        {"2026-12-12T11:28:37-05:30", utc(2026, 12, 12, 16, 58, 37)},
        {"2027-01-01T00:30:00+01:00", utc(2026, 12, 31, 23, 30, 0)},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
        {"2026-12-12T16:58:37.000+00:00", utc(2026, 12, 12, 16, 58, 37)},
        // Leap days of centuries, the calendar's ends, before 1970, and an offset that crosses into the year before 1.
        {"2000-02-29T12:00:00Z", utc(2000, 2, 29, 12, 0, 0)},
        {"1900-03-01T00:00:00Z", utc(1900, 3, 1, 0, 0, 0)},
        {"1969-12-31T23:59:59.999Z", utc(1969, 12, 31, 23, 59, 59, 999)},
        {"0001-01-01T00:00:00Z", utc(1, 1, 1, 0, 0, 0)},
        {"0001-01-01T00:30:00+01:00", utc(1, 1, 1, 0, 30, 0).addSecs(-3600)},
        {"9999-12-31T23:59:59.999Z", utc(9999, 12, 31, 23, 59, 59, 999)},
    };
    for (const auto& c : cases) {
        const auto parsed = parseIso8601(QString::fromLatin1(c.text));
        // An assertion, not an expectation, because the next lines dereference the result.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
        // Comparing two QDateTime values compares instants, so a result left in another zone would
        // pass the check above; the UTC form needs a check of its own.
        EXPECT_EQ(parsed->timeSpec(), Qt::UTC) << c.text;
        // The milliseconds variant must give the same instant as the QDateTime one, also for dates
        // before 1970, where the number is negative.
        EXPECT_EQ(parseIso8601MSecs(QString::fromLatin1(c.text)), c.expected.toMSecsSinceEpoch()) << c.text;
    }
}

// Both entry points have to refuse the same texts. Fields that are out of range are not carried
// over: hour 24 doesn't become the next day, nor second 60 the next minute.
TEST(StrictIso8601Test, RejectsWhatIsNotAStrictZonedDateTime)
{
    for (const char* text : {
             "",
             "2026-12-12T16:58:37",  // no zone
             "2026-12-12 16:58:37Z", // space separator
             "2026-12-12t16:58:37Z", // lower case
             "2026-12-12T16:58:37z",
             "2026-13-01T00:00:00Z", // month 13
             "2026-00-01T00:00:00Z",
             "2026-12-32T00:00:00Z", // day 32
             "2026-02-30T00:00:00Z", // Feb 30
             "2026-02-29T00:00:00Z", // not a leap year
             "2026-12-12T24:00:00Z", // hour 24
             "2026-12-12T16:60:00Z", // minute 60
             "2026-12-12T16:58:60Z",
             "2026-12-12T16:58:37.Z",    // empty fraction
             "2026-12-12T16:58:37Zjunk", // trailing text
             " 2026-12-12T16:58:37Z",
             "2026-12-12T16:58:37Z ",
             "2026-12-12T16:58:37+0200", // offset without colon
             "2026-12-12T16:58:37+02",
             "2026-12-12T16:58:37+24:00",
             "2026-12-12T16:58:37+02:60",
             "26-12-12T16:58:37Z",
             "2026-1-12T16:58:37Z",
             "2026-12-12T16:58Z",
             "２026-12-12T16:58:37Z", // a non-ASCII digit
             "1900-02-29T00:00:00Z",  // a century that is no leap year
             "0000-06-01T00:00:00Z",  // there is no year 0
         }) {
        // Read as UTF-8, unlike in the table of accepted texts, because one row holds a fullwidth
        // digit that Latin-1 would turn into other characters.
        EXPECT_EQ(parseIso8601(QString::fromUtf8(text)), std::nullopt) << text;
        EXPECT_EQ(parseIso8601MSecs(QString::fromUtf8(text)), std::nullopt) << text;
    }
}

TEST(StrictIso8601Test, FormatsInUtc)
{
    // Two hours ahead of UTC, so 18:58:37.042 has to be written as 16:58:37.042Z. Without the
    // second argument the 42 ms are dropped.
    const QDateTime plusTwo = QDateTime(QDate(2026, 12, 12), QTime(18, 58, 37, 42), Qt::OffsetFromUTC, 7200);
    EXPECT_EQ(formatIso8601(plusTwo), QStringLiteral("2026-12-12T16:58:37Z"));
    EXPECT_EQ(formatIso8601(plusTwo, true), QStringLiteral("2026-12-12T16:58:37.042Z"));
    // Only the form with milliseconds can make this round trip; the short one would come back 42
    // ms early.
    EXPECT_EQ(parseIso8601(formatIso8601(plusTwo, true)), plusTwo);
}

// One bad sequence refuses the whole text; no replacement character is put in its place. Empty
// input is valid and gives an empty string, not nullopt.
TEST(StrictUtf8Test, AnyInvalidOrCutOffSequenceGivesNothing)
{
    EXPECT_EQ(decodeUtf8(QByteArray("plain")), QStringLiteral("plain"));
    EXPECT_EQ(decodeUtf8(QByteArray("caf\xC3\xA9")), QStringLiteral("caf\u00E9"));
    EXPECT_EQ(decodeUtf8(QByteArray()), QString());
    // In turn: a byte that UTF-8 never uses, a lead byte with nothing after it, two bytes of a
    // three-byte character, and an overlong form of "/".
    for (const char* bytes : {"bad \xFF", "\xC3", "ok \xE2\x82", "\xC0\xAF"})
        EXPECT_EQ(decodeUtf8(QByteArray(bytes)), std::nullopt) << bytes;
}

} // namespace

namespace {

TEST(StrictTextOrderTest, CodePointOrderOfTheComposedForm)
{
    struct Case {
        QString a, b;
        bool less, equal;
    };
    // The sixth row shows why composing comes first: as held, "e" sorts before "é" and the answer
    // would be true, but composed both start with "é" and then "z" comes after "a".
    const Case cases[] = {
        {"Zoe", "adam", true, false}, // every upper-case ASCII letter before every lower-case one
        {"ab", "abc", true, false},
        {"abc", "abc", false, true},
        {"z", "\u00e9", true, false},       // ASCII before Latin-1
        {"\u00e9", "e\u0301", false, true}, // composed and decomposed are one text
        {"e\u0301z", "\u00e9a", false, false},
        // By scalar, not by UTF-16 unit: U+FF01 comes before U+1F600, whose first unit is a surrogate.
        {"\uff01", "\U0001F600", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textLess(c.a, c.b), c.less) << c.a.toStdString() << " < " << c.b.toStdString();
        EXPECT_EQ(textEqual(c.a, c.b), c.equal) << c.a.toStdString();
        // Equal texts must not be less in either direction, and of two different ones exactly one
        // is less. Sorting relies on this.
        if (c.equal)
            EXPECT_FALSE(textLess(c.b, c.a));
        else
            EXPECT_NE(textLess(c.b, c.a), c.less);
    }
}

} // namespace
