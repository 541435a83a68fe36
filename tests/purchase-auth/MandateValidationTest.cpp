/*
 * Pins down which purchase mandates validate and which error the others give. Most cases start
 * from the example mandate, change one or two fields and validate at a fixed time, so the result
 * does not depend on the clock. Further tests cover loopback audiences, expiry times at the limits
 * of 64-bit integers, and building a mandate from purchase terms, which must give the example
 * again. The last test makes sure that the errors compared throughout can be told apart.
 */
#include "MandateTestSupport.h"

#include "mandate/PurchaseMandate.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvane;
using namespace orvane::testing_support;

namespace {

// One case of a table: the change is applied to a fresh example, and the name appears in the
// message when the result differs.
struct Row {
    const char* name;
    std::function<void(PurchaseMandate&)> change;
    std::optional<MandateError> error; // nullopt: validates
};

// Counts whole pieces and not bytes or UTF-16 units. A four-byte character repeated 256 times is
// 256 scalars but 512 UTF-16 units, which is how the product id case shows that the limit counts
// scalars.
QString repeated(const char* piece, int times)
{
    return QString::fromUtf8(piece).repeated(times);
}

void runRows(const std::vector<Row>& rows)
{
    // A failed row does not stop the loop, so one run shows all the rows that are wrong.
    for (const Row& row : rows) {
        PurchaseMandate m = exampleMandate();
        row.change(m);
        EXPECT_EQ(failure(m.validate(exampleNow)), row.error) << row.name;
    }
}

// Held as optionals so that they compare directly with what failure() returns, where an empty
// value means that the mandate validated.
const auto malformed = std::optional(MandateError::invalidPayload());
const auto expired = std::optional(MandateError::expired());
const std::optional<MandateError> passes;

} // namespace

TEST(MandateValidation, ChecksEachFieldInOrder)
{
    // Limits are tested from both sides where they matter. The example expires 600 seconds after
    // exampleNow; an expiry 1 to 4200 seconds ahead passes, while 0 and 4201 give expired.
    // Quantities 1 and 1000 pass, 0 and 1001 don't. An amount must match the pattern and also stay
    // within 1000000.00, so 9999999999.99 has a valid form and is still refused. Totals must be
    // above zero, but a unit price of 0.00 is accepted.
    runRows({
        {"example", [](PurchaseMandate&) {}, passes},
        // 1. purpose
        {"purpose v2", [](PurchaseMandate& m) { m.purpose = "orvane.purchase.v2"; }, malformed},
        {"purpose empty", [](PurchaseMandate& m) { m.purpose.clear(); }, malformed},
        // 2. lower-case UUID texts
        {"user upper", [](PurchaseMandate& m) { m.userID = "AAAAAAAA-1111-4333-8444-555555555555"; }, malformed},
        {"device braced", [](PurchaseMandate& m) { m.deviceID = "{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}"; }, malformed},
        {"run no hyphens", [](PurchaseMandate& m) { m.runID = "0123456789ab4cde8f0123456789abcd"; }, malformed},
        {"nonce not uuid", [](PurchaseMandate& m) { m.nonce = "fedcba98-7654-4321-8fed-cba98765432g"; }, malformed},
        {"nil uuid", [](PurchaseMandate& m) { m.nonce = "00000000-0000-0000-0000-000000000000"; }, passes},
        {"no version bits required", [](PurchaseMandate& m) { m.runID = "01234567-89ab-0cde-0f01-23456789abcd"; },
         passes},
        // 3. origins
        {"trailing slash", [](PurchaseMandate& m) { m.audience = "https://api.example/"; }, malformed},
        {"port", [](PurchaseMandate& m) { m.merchantOrigin = "https://shop.example:443"; }, malformed},
        {"path", [](PurchaseMandate& m) { m.merchantOrigin = "https://shop.example/cart"; }, malformed},
        {"upper case", [](PurchaseMandate& m) { m.merchantOrigin = "https://Shop.example"; }, malformed},
        {"http", [](PurchaseMandate& m) { m.audience = "http://api.example"; }, malformed},
        {"no dot", [](PurchaseMandate& m) { m.merchantOrigin = "https://localhost"; }, malformed},
        {"ip address", [](PurchaseMandate& m) { m.merchantOrigin = "https://192.168.1.10"; }, malformed},
        {"user part", [](PurchaseMandate& m) { m.merchantOrigin = "https://me@shop.example"; }, malformed},
        {"empty label", [](PurchaseMandate& m) { m.merchantOrigin = "https://shop..example"; }, malformed},
        {"trailing dot", [](PurchaseMandate& m) { m.merchantOrigin = "https://shop.example."; }, malformed},
        {"label starts with hyphen", [](PurchaseMandate& m) { m.merchantOrigin = "https://-shop.example"; }, malformed},
        {"label ends with hyphen", [](PurchaseMandate& m) { m.merchantOrigin = "https://shop-.example"; }, malformed},
        {"one-letter last label", [](PurchaseMandate& m) { m.merchantOrigin = "https://shop.e"; }, malformed},
        {"digit in last label", [](PurchaseMandate& m) { m.merchantOrigin = "https://shop.ex4mple"; }, malformed},
        {"64-character label",
         [](PurchaseMandate& m) { m.merchantOrigin = "https://" + repeated("a", 64) + ".example"; }, malformed},
        {"63-character label",
         [](PurchaseMandate& m) { m.merchantOrigin = "https://" + repeated("a", 63) + ".example"; }, passes},
        {"64-letter last label", [](PurchaseMandate& m) { m.merchantOrigin = "https://shop." + repeated("a", 64); },
         malformed},
        {"punycode labels", [](PurchaseMandate& m) { m.merchantOrigin = "https://xn--bcher-kva.xn--bcher-kva"; },
         passes},
        {"bad punycode last label", [](PurchaseMandate& m) { m.merchantOrigin = "https://shop.xn--"; }, malformed},
        {"non-ASCII host",
         [](PurchaseMandate& m) {
             // The literal is split because a hex escape takes in all hex digits that follow, and
             // the c of the next part would be read as one.
             m.merchantOrigin = QString::fromUtf8("https://b\xC3\xBC"
                                                  "cher.example");
         },
         malformed},
        {"subdomains and digits", [](PurchaseMandate& m) { m.merchantOrigin = "https://a-1.b2.shop.example"; }, passes},
        // 4. product and variant ids
        {"product 256 scalars", [](PurchaseMandate& m) { m.productID = repeated("\xF0\x9F\x98\x80", 256); }, passes},
        {"product 257 scalars", [](PurchaseMandate& m) { m.productID = repeated("p", 257); }, malformed},
        {"empty product", [](PurchaseMandate& m) { m.productID = QString(); }, malformed},
        {"empty variant", [](PurchaseMandate& m) { m.variantID = QString(); }, malformed},
        {"variant 257 scalars", [](PurchaseMandate& m) { m.variantID = repeated("v", 257); }, malformed},
        {"absent product and variant",
         [](PurchaseMandate& m) {
             // Passes because the example's title has content and can name the product alone. The
             // cases under 6 show what happens when it can't.
             m.productID.reset();
             m.variantID.reset();
         },
         passes},
        // 5. title and options
        {"title 512 scalars", [](PurchaseMandate& m) { m.title = repeated("\xC3\xA9", 512); }, passes},
        {"title 513 scalars", [](PurchaseMandate& m) { m.title = repeated("t", 513); }, malformed},
        {"options 513 scalars", [](PurchaseMandate& m) { m.options = repeated("o", 513); }, malformed},
        {"empty options", [](PurchaseMandate& m) { m.options.clear(); }, passes},
        // 6. blank title without a product id
        {"blank title with product", [](PurchaseMandate& m) { m.title = " \n\t"; }, passes},
        {"blank title without product",
         [](PurchaseMandate& m) {
             // White space outside ASCII counts as blank too: the bytes after the tab are the
             // UTF-8 forms of U+0085, U+2028 and U+3000.
             m.productID.reset();
             m.title = QString::fromUtf8(" \n\t\xC2\x85\xE2\x80\xA8\xE3\x80\x80");
         },
         malformed},
        {"empty title without product",
         [](PurchaseMandate& m) {
             // An empty title is treated like a blank one, whereas empty options are allowed.
             m.productID.reset();
             m.title.clear();
         },
         malformed},
        {"title with content without product",
         [](PurchaseMandate& m) {
             // Blanks around the content do no harm; one visible character is enough.
             m.productID.reset();
             m.title = " x ";
         },
         passes},
        {"zero-width space is content",
         [](PurchaseMandate& m) {
             // U+200B is not white space in Unicode despite its name, so this title does not count
             // as blank.
             m.productID.reset();
             m.title = QString::fromUtf8("\xE2\x80\x8B");
         },
         passes},
        // 7. quantity
        {"quantity 0", [](PurchaseMandate& m) { m.quantity = 0; }, malformed},
        {"quantity 1", [](PurchaseMandate& m) { m.quantity = 1; }, passes},
        {"quantity 1000", [](PurchaseMandate& m) { m.quantity = 1000; }, passes},
        {"quantity 1001", [](PurchaseMandate& m) { m.quantity = 1001; }, malformed},
        {"quantity negative", [](PurchaseMandate& m) { m.quantity = -1; }, malformed},
        // 8. and 9. money
        {"total 0.00", [](PurchaseMandate& m) { m.confirmedTotal = "0.00"; }, malformed},
        {"grand total 0.00", [](PurchaseMandate& m) { m.confirmedGrandTotal = "0.00"; }, malformed},
        {"unit price 0.00", [](PurchaseMandate& m) { m.unitPrice = "0.00"; }, passes},
        {"total 0.01", [](PurchaseMandate& m) { m.confirmedTotal = "0.01"; }, passes},
        // The pattern's ten digits reach far past what the application pays: a mandate binds no more.
        {"grand total at the payable bound", [](PurchaseMandate& m) { m.confirmedGrandTotal = "1000000.00"; }, passes},
        {"grand total a cent past the payable bound", [](PurchaseMandate& m) { m.confirmedGrandTotal = "1000000.01"; },
         malformed},
        {"unit price past the payable bound", [](PurchaseMandate& m) { m.unitPrice = "1000001.00"; }, malformed},
        {"grand total the pattern's max", [](PurchaseMandate& m) { m.confirmedGrandTotal = "9999999999.99"; },
         malformed},
        {"grand total 11 digits", [](PurchaseMandate& m) { m.confirmedGrandTotal = "12345678901.00"; }, malformed},
        {"leading zero", [](PurchaseMandate& m) { m.confirmedTotal = "00.10"; }, malformed},
        {"one decimal", [](PurchaseMandate& m) { m.confirmedTotal = "1.5"; }, malformed},
        {"three decimals", [](PurchaseMandate& m) { m.unitPrice = "1.500"; }, malformed},
        {"negative", [](PurchaseMandate& m) { m.unitPrice = "-1.00"; }, malformed},
        {"comma", [](PurchaseMandate& m) { m.confirmedGrandTotal = "1,00"; }, malformed},
        {"no whole part", [](PurchaseMandate& m) { m.unitPrice = ".50"; }, malformed},
        {"no point", [](PurchaseMandate& m) { m.unitPrice = "100"; }, malformed},
        {"arabic-indic digits", [](PurchaseMandate& m) { m.unitPrice = QString::fromUtf8("\xD9\xA1.00"); }, malformed},
        // 10. currency
        {"currency lower", [](PurchaseMandate& m) { m.currency = "usd"; }, malformed},
        {"currency two", [](PurchaseMandate& m) { m.currency = "US"; }, malformed},
        {"currency four", [](PurchaseMandate& m) { m.currency = "USDX"; }, malformed},
        // 11. lifetime window
        {"expires now", [](PurchaseMandate& m) { m.expiresAt = exampleNow; }, expired},
        {"expired long ago", [](PurchaseMandate& m) { m.expiresAt = 0; }, expired},
        {"expires in 1 s", [](PurchaseMandate& m) { m.expiresAt = exampleNow + 1; }, passes},
        {"expires at the maximum", [](PurchaseMandate& m) { m.expiresAt = exampleNow + 4200; }, passes},
        {"expires past the maximum", [](PurchaseMandate& m) { m.expiresAt = exampleNow + 4201; }, expired},
        {"expires at the 64-bit limit", [](PurchaseMandate& m) { m.expiresAt = std::numeric_limits<qint64>::max(); },
         expired},
        // The form is judged before the time.
        {"malformed and expired",
         [](PurchaseMandate& m) {
             // An expiry of 0 alone gives expired, as a case above shows, so the malformed result
             // here can come from the currency alone.
             m.currency = "usd";
             m.expiresAt = 0;
         },
         malformed},
    });
}

TEST(MandateValidation, ALoopbackAudienceOnlyWhereTheConfiguredApiIsOnThisComputer)
{
    // A cloud API on this computer's loopback address may be an audience in the local mode, never a merchant, and
    // in every other configuration only https origins are audiences.
    const struct {
        const char* audience;
        bool local;     // validates where loopback audiences are accepted
        bool elsewhere; // validates in every other configuration
    } rows[] = {
        {"http://127.0.0.1:8420", true, false},
        {"http://localhost:65535", true, false},
        {"http://[::1]", true, false},
        {"http://127.0.0.1:65536", false, false},
        {"http://127.0.0.1:0", false, false},
        {"http://127.0.0.1:08420", false, false},
        {"http://127.0.0.1:8420/", false, false},
        {"http://127.0.0.2:8420", false, false},
        {"http://api.example", false, false},
        {"https://127.0.0.1:8420", false, false},
        {"https://api.example", true, true},
    };
    for (const auto& row : rows) {
        PurchaseMandate m = exampleMandate();
        m.audience = QString::fromLatin1(row.audience);
        // Leaving out the second argument must mean that loopback audiences are refused, so a
        // caller has to ask for the local mode.
        EXPECT_EQ(failure(m.validate(exampleNow)), row.elsewhere ? passes : malformed) << row.audience;
        EXPECT_EQ(failure(m.validate(exampleNow, LoopbackAudience::accepted)), row.local ? passes : malformed)
            << row.audience << ", local";
    }
    // The audience stays the valid https one, so the merchant origin alone decides the result.
    PurchaseMandate merchant = exampleMandate();
    merchant.merchantOrigin = "http://127.0.0.1:8420";
    EXPECT_EQ(failure(merchant.validate(exampleNow, LoopbackAudience::accepted)), malformed);
}

TEST(MandateValidation, LifetimeWindowAtTheEdgesOfTime)
{
    PurchaseMandate m = exampleMandate();
    m.expiresAt = std::numeric_limits<qint64>::max();
    // The expiry lies exactly 4200 seconds ahead, the longest lifetime allowed. Computing now +
    // 4200 gives the largest 64-bit value and just fits.
    EXPECT_EQ(failure(m.validate(std::numeric_limits<qint64>::max() - 4200)), std::nullopt);
    // The distance between the two times is 2^64 - 1 seconds, more than a qint64 can hold. A plain
    // signed subtraction would overflow, which is undefined in C++, so this case needs a check
    // that avoids it.
    EXPECT_EQ(failure(m.validate(std::numeric_limits<qint64>::min())), MandateError::expired());
}

TEST(MandateValidation, BuildingFromTermsNeedsALowerCaseRunId)
{
    // The same values as in exampleMandate(), with the variant left unset, so that the two ways of
    // building a mandate can be compared.
    PurchaseTerms terms;
    terms.merchantOrigin = "https://shop.example";
    terms.productID = "sku-1";
    terms.title = "Mug \"Blue\"";
    terms.options = "Size: L";
    terms.quantity = 2;
    terms.confirmedTotal = "24.00";
    terms.confirmedGrandTotal = "27.50";
    terms.unitPrice = "12.00";
    terms.currency = "USD";
    // The upper-case ids do no harm here, because QUuid holds a value and not a text and writes it
    // in lower case. The run id in the terms is a text, so its form has to be checked.
    const PurchaseKeyEnrollment enrollment{QUuid::fromString(u"11111111-2222-4333-8444-555555555555"),
                                           "https://api.example",
                                           QUuid::fromString(u"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
                                           {}};
    const QUuid nonce = QUuid::fromString(u"FEDCBA98-7654-4321-8FED-CBA987654321");

    terms.runID = "01234567-89ab-4cde-8f01-23456789abcd";
    const auto built = PurchaseMandate::make(terms, enrollment, nonce, exampleExpiry);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(*built, exampleMandate());
    // Compares byte for byte, so a change in key order, spacing or escaping shows up. Signatures
    // are made over these bytes, and such a change would invalidate them.
    EXPECT_EQ(built->canonicalJSON(), readFixture("mandate-example.json"));

    // The first three are the accepted run id in another spelling: upper case, without hyphens and
    // in braces. They are refused rather than converted, and since the other terms are valid, the
    // error comes from the run id.
    for (const char* bad : {"01234567-89AB-4CDE-8F01-23456789ABCD", "0123456789ab4cde8f0123456789abcd",
                            "{01234567-89ab-4cde-8f01-23456789abcd}", "", "run-1"}) {
        terms.runID = bad;
        EXPECT_EQ(failure(PurchaseMandate::make(terms, enrollment, nonce, exampleExpiry)),
                  MandateError::invalidPayload())
            << bad;
    }
    // The form alone is judged, so the nil UUID is accepted here just as validate() accepts it for
    // the nonce.
    terms.runID = "00000000-0000-0000-0000-000000000000";
    EXPECT_TRUE(PurchaseMandate::make(terms, enrollment, nonce, exampleExpiry).has_value());
}

TEST(MandateErrors, KeychainStatusesTakePartInEquality)
{
    EXPECT_EQ(MandateError::keychain(-25300), MandateError::keychain(-25300));
    // The status is part of the comparison; without it the keychain tests could not tell a
    // duplicate item from a missing one.
    EXPECT_NE(MandateError::keychain(-25300), MandateError::keychain(-25299));
    // A status of 0 is still a keychain error, as a read that succeeds without data gives it, and
    // must not equal an error of another kind.
    EXPECT_NE(MandateError::keychain(0), MandateError::invalidPayload());
    EXPECT_EQ(MandateError::notEnrolled(), MandateError::notEnrolled());
    EXPECT_NE(MandateError::expired(), MandateError::replayed());
}
