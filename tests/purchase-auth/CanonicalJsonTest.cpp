/*
 * Pins down the exact text and the accepted input of purchase mandates, purchase terms and key
 * enrollments. Each mandate and enrollment has two forms: a canonical one, whose bytes must be
 * reproducible, and a plain JSON object that reads back to an equal value. The canonical form is
 * built from strings, integers and sorted objects, which are tested on their own as well as
 * through the types that use them. Text that cannot be written faithfully makes the whole result
 * fail instead of being altered.
 */
#include "MandateTestSupport.h"

#include "mandate/CanonicalJson.h"
#include "mandate/PurchaseKeyEnrollment.h"
#include "mandate/PurchaseMandate.h"
#include "mandate/PurchaseTerms.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace orvane;
using namespace orvane::testing_support;

// Any change in key order, spacing, escaping or letter case breaks this comparison with the stored
// text.
TEST(CanonicalJson, ExampleMandateComesOutByteForByte)
{
    EXPECT_EQ(exampleMandate().canonicalJSON(), readFixture("mandate-example.json"));
}

TEST(CanonicalJson, AbsentProductAndVariantAreNullInCanonicalFormAndLeftOutInPlainForm)
{
    PurchaseMandate m = exampleMandate();
    m.productID.reset();
    m.variantID.reset();
    const QByteArray text = m.canonicalJSON().value();
    // The neighbours show the sorted position: product_id falls between options and purpose, and
    // variant_id comes last, right before the closing brace.
    EXPECT_TRUE(text.contains(R"("options":"Size: L","product_id":null,"purpose")"));
    EXPECT_TRUE(text.endsWith(R"("variant_id":null})"));

    const QJsonObject plain = m.encode();
    EXPECT_FALSE(plain.contains("product_id"));
    EXPECT_FALSE(plain.contains("variant_id"));
    // Counts the keys left without the two optional ones, so a field added to the plain form must
    // be counted here too.
    EXPECT_EQ(plain.size(), 15);
    // The plain form reads back to the same mandate.
    EXPECT_EQ(PurchaseMandate::decode(plain), m);

    // The slash must come out unescaped in the canonical text.
    m.variantID = QStringLiteral("v/1");
    EXPECT_TRUE(m.canonicalJSON()->endsWith(R"("variant_id":"v/1"})"));
    EXPECT_EQ(m.encode().value("variant_id").toString(), QStringLiteral("v/1"));
}

TEST(CanonicalJson, EscapesOnlyWhatAStringNeeds)
{
    const struct {
        QString text;
        QByteArray written;
    } cases[] = {
        {QStringLiteral("\""), R"("\"")"},
        {QStringLiteral("\\"), R"("\\")"},
        {QStringLiteral("\t"), R"("\t")"},
        {QStringLiteral("\b\n\f\r"), R"("\b\n\f\r")"},
        {QString(QChar(0x0001)), R"("\u0001")"},
        {QString(QChar(0x001F)), R"("\u001f")"},
        {QString(QChar(0x0000)), R"("\u0000")"},
        {QString(QChar(0x007F)), "\"\x7f\""},
        {QStringLiteral("a/b"), R"("a/b")"},
        {QString::fromUtf8("\xC3\xA9"), "\"\xC3\xA9\""},                 // é, not \u00e9
        {QString::fromUtf8("e\xCC\x81"), "\"e\xCC\x81\""},               // decomposed é stays decomposed
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\""}, // emoji, not a surrogate pair escape
        {QString::fromUtf8("\xE2\x80\xA8"), "\"\xE2\x80\xA8\""},         // U+2028 raw
        {QString(), R"("")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canonicalJSONString(c.text), c.written) << c.text.toStdString();
}

TEST(CanonicalJson, OnlyUnicodeScalarValuesReachTheText)
{
    // In this order the two halves make one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600,
    // four bytes in UTF-8. Alone or reversed they have no valid UTF-8 form. U+FFFF is a
    // noncharacter but still a scalar value, so it passes.
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const struct {
        const char* name;
        QString text;
        std::optional<QByteArray> written; // absent: refused
    } cases[] = {
        {"lone high surrogate", QString(high), std::nullopt},
        {"lone low surrogate", QString(low), std::nullopt},
        {"reversed pair", QString(low) + high, std::nullopt},
        {"valid pair", QString(high) + low, "\"Mug \xF0\x9F\x98\x80 x\""},
        {"U+FFFF", QString(QChar(0xFFFF)), "\"Mug \xEF\xBF\xBF x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Surrounding text puts the tested character in the middle, so a check of just the first
        // or last one would not do.
        const QString text = QStringLiteral("Mug ") + c.text + QStringLiteral(" x");
        EXPECT_EQ(canonicalJSONString(text), c.written);
        // One bad value refuses the whole set of fields.
        EXPECT_EQ(canonicalJSONFields({{"k", text}}).has_value(), c.written.has_value());
        // Keys are written by the same rule.
        EXPECT_EQ(canonicalJSONObject({{text, "1"}}),
                  c.written ? std::optional<QByteArray>("{" + *c.written + ":1}") : std::nullopt);

        const auto refused = std::optional(MandateError::invalidPayload());
        // An empty optional stands for success here, so one expected value serves the good and the
        // bad rows.
        const auto mandateResult = c.written ? std::nullopt : refused;
        PurchaseMandate title = exampleMandate();
        title.title = text;
        PurchaseMandate product = exampleMandate();
        product.productID = text;
        // A required and an optional text field must follow the same rule, and validation must
        // refuse exactly what the canonical writer refuses.
        for (const PurchaseMandate& m : {title, product}) {
            EXPECT_EQ(failure(m.validate(exampleNow)), mandateResult);
            EXPECT_EQ(failure(m.canonicalJSON()), mandateResult);
        }
        if (c.written) {
            EXPECT_TRUE(title.canonicalJSON()->contains(R"("title":)" + *c.written + ','));
        }

        // The identifiers can be random, since only success or failure is compared.
        PurchaseKeyEnrollment enrollment{
            QUuid::createUuid(), QStringLiteral("https://api.example/") + text, QUuid::createUuid(), {}};
        EXPECT_EQ(failure(enrollment.canonicalJSON()), mandateResult);
    }
}

TEST(CanonicalJson, ObjectsSortKeysAndAddNoWhiteSpace)
{
    EXPECT_EQ(canonicalJSONObject({}), "{}");
    // Keys sort by code value, not alphabetically: B (0x42) comes before a (0x61), and a before
    // the longer ab. The field helper turns the values into quoted strings.
    const CanonicalTextFields fields{{"b", "2"}, {"a", "1"}, {"B", "x"}, {"ab", "3"}};
    EXPECT_EQ(canonicalJSONObject(canonicalJSONFields(fields).value()), R"({"B":"x","a":"1","ab":"3","b":"2"})");
    // Object values are inserted as finished JSON, so these integers appear without quotes.
    EXPECT_EQ(canonicalJSONObject({{"n", canonicalJSONInteger(-12)}, {"m", canonicalJSONInteger(0)}}),
              R"({"m":0,"n":-12})");
    // The smallest value has no positive counterpart in 64 bits, so writing it by negating first
    // would overflow.
    EXPECT_EQ(canonicalJSONInteger(std::numeric_limits<qint64>::min()), "-9223372036854775808");
}

TEST(CanonicalJson, TermsDecodeStrictlyAndEncodeWithoutAbsentOptionals)
{
    // A null product_id and a missing variant_id both read as absent, and the unknown key is
    // ignored.
    const QByteArray full =
        R"({"run_id":"01234567-89ab-4cde-8f01-23456789abcd","merchant_origin":"https://shop.example",
        "product_id":null,"title":"Mug","options":"","quantity":2,"confirmed_total":"24.00",
        "confirmed_grand_total":"27.50","unit_price":"12.00","currency":"USD","extra":true})";
    const auto terms = json::decodeBytes<PurchaseTerms>(full);
    ASSERT_TRUE(terms.has_value()) << terms.error().description().toStdString();
    EXPECT_FALSE(terms->productID.has_value());
    EXPECT_FALSE(terms->variantID.has_value());
    EXPECT_EQ(terms->quantity, 2);
    EXPECT_FALSE(terms->encode().contains("product_id"));
    EXPECT_EQ(PurchaseTerms::decode(terms->encode()), *terms);

    // Each variant below changes one thing in the accepted text: numbers and strings are not
    // converted into each other, and a required key may not be missing. The replaced text must
    // match the original literally, or the document stays valid and the check fails.
    QByteArray quantityAsText = full;
    quantityAsText.replace(R"("quantity":2)", R"("quantity":"2")");
    EXPECT_FALSE(json::decodeBytes<PurchaseTerms>(quantityAsText).has_value());
    QByteArray productAsNumber = full;
    productAsNumber.replace(R"("product_id":null)", R"("product_id":7)");
    EXPECT_FALSE(json::decodeBytes<PurchaseTerms>(productAsNumber).has_value());
    QByteArray missingCurrency = full;
    missingCurrency.replace(R"("currency":"USD",)", "");
    EXPECT_FALSE(json::decodeBytes<PurchaseTerms>(missingCurrency).has_value());
}

namespace {

// The letters in the second identifier make a difference in case visible, which the all-digit
// first one cannot do.
PurchaseKeyEnrollment exampleEnrollment(QByteArray key = {})
{
    return {QUuid::fromString(u"11111111-2222-4333-8444-555555555555"), QStringLiteral("https://api.example"),
            QUuid::fromString(u"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"), std::move(key)};
}

} // namespace

TEST(PurchaseKeyEnrollmentForms, CanonicalTextIsLowerCaseAndSorted)
{
    EXPECT_EQ(exampleEnrollment().canonicalJSON(), readFixture("enrollment-example.json"));

    // base64's "+", "/" and "=" go out unescaped.
    const QByteArray key = QByteArray::fromHex("fbefbeffffff") + QByteArray(59, '\x01');
    const QByteArray text = exampleEnrollment(key).canonicalJSON().value();
    EXPECT_TRUE(text.contains(R"("public_key":")" + key.toBase64() + '"'));
    EXPECT_TRUE(key.toBase64().contains('/'));
    EXPECT_TRUE(key.toBase64().contains('+') && key.toBase64().endsWith('='));
}

TEST(PurchaseKeyEnrollmentForms, PlainFormWritesUpperCaseAndReadsEitherCase)
{
    const PurchaseKeyEnrollment e = exampleEnrollment(QByteArray::fromHex("04") + QByteArray(64, '\x07'));
    const QJsonObject plain = e.encode();
    EXPECT_EQ(plain.value("userID").toString(), QStringLiteral("11111111-2222-4333-8444-555555555555"));
    // Upper case here, whereas the canonical text has the same identifier in lower case.
    EXPECT_EQ(plain.value("deviceID").toString(), QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    EXPECT_EQ(PurchaseKeyEnrollment::decode(plain), e);

    QJsonObject lower = plain;
    lower.insert("deviceID", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    EXPECT_EQ(PurchaseKeyEnrollment::decode(lower), e);

    // Reading is strict about form. Base64 must use the standard alphabet, carry its padding and
    // have no line breaks, and identifiers need their hyphens and no braces, though QUuid itself
    // would accept braces. A null or a number in place of text is refused as well.
    const struct {
        const char* key;
        QJsonValue value;
    } unreadable[] = {
        {"publicKey", QStringLiteral("BAcH-w==")},   // base64url
        {"publicKey", QStringLiteral("BAcH\nBw==")}, // line break
        {"publicKey", QStringLiteral("BAcHBw")},     // padding left out
        {"deviceID", QStringLiteral("{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}")},
        {"deviceID", QStringLiteral("aaaaaaaabbbb4ccc8dddeeeeeeeeeeee")},
        {"userID", QJsonValue()},
        {"audience", 5},
    };
    for (const auto& u : unreadable) {
        QJsonObject bad = plain;
        // Inserting replaces the value under that key, so each row spoils a single field of an
        // otherwise readable object.
        bad.insert(u.key, u.value);
        EXPECT_FALSE(PurchaseKeyEnrollment::decode(bad).has_value()) << u.key;
    }
    QJsonObject missing = plain;
    missing.remove("audience");
    EXPECT_FALSE(PurchaseKeyEnrollment::decode(missing).has_value());
}

TEST(PurchaseKeyEnrollmentForms, AudienceCaseMatters)
{
    PurchaseKeyEnrollment a = exampleEnrollment();
    PurchaseKeyEnrollment b = a;
    // The audience is compared and written as plain text, without folding the host name's case,
    // unlike the identifiers, which read the same in either case.
    b.audience = QStringLiteral("https://API.example");
    EXPECT_NE(a, b);
    EXPECT_NE(a.canonicalJSON(), b.canonicalJSON());
}
