/*
 * Checks the gate that decides whether a signed mandate may release a code, a profile or a card,
 * and whether a checkout page gets a press permit. The fixture supplies a job, page and enrollment
 * that all agree with one signed example, and the tests bend single values and expect a particular
 * error. Gates are rebuilt for each call, so what one call leaves for the next is in the ledger
 * folder; the permit test therefore depends on its order of refusals, success and replay. The
 * static helpers for lines, money text and origins are driven from tables.
 */
#include "authorization/PurchaseGate.h"

#include "MandateTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testing_support::exampleExpiry;
using testing_support::exampleMandate;
using testing_support::exampleNow;
using testing_support::failure;

// These ids have to equal the ones inside exampleMandate(), because the gate compares them and the
// success tests expect a match.
const QUuid kUser = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
const QUuid kDevice = QUuid::fromString(u"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
const QUuid kRun = QUuid::fromString(u"01234567-89ab-4cde-8f01-23456789abcd");

// The job and page that the example mandate (Mug "Blue", Size: L, 2 × 12.00 USD, 27.50 in all)
// covers, and a gate with the signer's key as this device's enrollment.
class PurchaseGateTest : public ::testing::Test {
protected:
    // The price is text here and is compared as text, so "12.0" would not do for "12.00".
    PurchaseJobBinding job() const
    {
        return {kRun,
                QStringLiteral("https://shop.example"),
                QStringLiteral("sku-1"),
                std::nullopt,
                QStringLiteral("Mug \"Blue\""),
                QStringLiteral("Size: L"),
                2,
                QStringLiteral("12.00")};
    }
    // The price is per unit in minor units: 1200 for 12.00, not 2400 for both pieces.
    ObservedLine line() const
    {
        return {
            QStringLiteral("sku-1"), std::nullopt, QStringLiteral("Mug \"Blue\""), QStringLiteral("Size: L"), 2, 1200};
    }
    // The default total, 2750, is exactly the confirmed grand total of 27.50, the highest amount
    // the gate accepts. The origin is a subdomain of the job's merchant, which is allowed. The
    // closing false means no recurring terms.
    ObservedCheckout checkout(qint64 total = 2750) const
    {
        return {QStringLiteral("https://checkout.shop.example"), total, QStringLiteral("USD"), {line()}, false};
    }
    PurchaseKeyEnrollment enrollment() const
    {
        return {kUser, QStringLiteral("https://api.example"), kDevice, signer.publicKey()};
    }
    // Each call builds a new gate over the same ledger folder, so a permit issued through one gate
    // counts as a replay for the next.
    PurchaseGate gate(const PurchaseKeyEnrollment& e) const
    {
        return PurchaseGate(e, PressPermitLedger(ledgerDir.path()));
    }
    PurchaseGate gate() const { return gate(enrollment()); }

    // Must be declared before signedExample, whose initializer signs with it. enrollment() hands
    // out the same signer's public key, which is why the example verifies.
    testing_support::TestSigner signer;
    QTemporaryDir ledgerDir;
    SignedPurchaseMandate signedExample = signer.signedMandate(exampleMandate());
};

TEST_F(PurchaseGateTest, ReleasesForTheJobTheMandateCovers)
{
    // A release returns the opened mandate, so the caller can go on with the signed values rather
    // than its own. value() throws on a refusal, which fails the test.
    EXPECT_EQ(gate().authorizeCodeRelease(signedExample, job(), exampleNow).value(), exampleMandate());
    EXPECT_EQ(gate().authorizeProfileRelease(signedExample, job(), exampleNow).value(), exampleMandate());
    EXPECT_EQ(gate().authorizeCardRelease(signedExample, job(), {line()}, exampleNow).value(), exampleMandate());
    // The grand total covers more than the goods: 2 × 12.00 is 2400, and 350 more makes 2750.
    EXPECT_EQ(confirmedGrandTotalMinor(exampleMandate()), 2750);
    EXPECT_EQ(confirmedTotalMinor(exampleMandate()), 2400);
}

TEST_F(PurchaseGateTest, EachDifferenceFromTheJobOrEnrollmentIsAMismatch)
{
    struct Case {
        const char* name;
        std::function<void(PurchaseJobBinding&, PurchaseKeyEnrollment&)> change;
    };
    // Job fields are compared exactly, without any of the tidying that page lines get. A trailing
    // slash on the origin, other letter case in the product id or options, a doubled space in the
    // title or a dropped zero in the price is each enough for a refusal.
    const Case cases[] = {
        {"user", [](auto&, auto& e) { e.userID = QUuid::createUuid(); }},
        {"audience", [](auto&, auto& e) { e.audience = QStringLiteral("https://api.example.com"); }},
        {"device", [](auto&, auto& e) { e.deviceID = QUuid::createUuid(); }},
        {"run", [](auto& j, auto&) { j.runID = QUuid::createUuid(); }},
        {"merchant origin", [](auto& j, auto&) { j.merchantOrigin = QStringLiteral("https://shop.example/"); }},
        {"product missing", [](auto& j, auto&) { j.productID.reset(); }},
        {"product differs", [](auto& j, auto&) { j.productID = QStringLiteral("SKU-1"); }},
        {"variant where the mandate has none", [](auto& j, auto&) { j.variantID = QStringLiteral("v"); }},
        {"title", [](auto& j, auto&) { j.title = QStringLiteral("Mug  \"Blue\""); }},
        {"options", [](auto& j, auto&) { j.options = QStringLiteral("size: L"); }},
        {"unit price", [](auto& j, auto&) { j.unitPrice = QStringLiteral("12.0"); }},
        {"quantity", [](auto& j, auto&) { j.quantity = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, so that one change does not carry over and hide the effect
        // of the next.
        PurchaseJobBinding j = job();
        PurchaseKeyEnrollment e = enrollment();
        c.change(j, e);
        EXPECT_EQ(failure(gate(e).authorizeCodeRelease(signedExample, j, exampleNow)),
                  MandateError::purchaseMismatch());
        // The observed line still agrees with the mandate, so this refusal can come only from the
        // changed job or enrollment.
        EXPECT_EQ(failure(gate(e).authorizeCardRelease(signedExample, j, {line()}, exampleNow)),
                  MandateError::purchaseMismatch());
    }
}

TEST_F(PurchaseGateTest, TitlesAndIdsCompareByBytesAndAbsenceMatchesOnlyAbsence)
{
    PurchaseMandate composed = exampleMandate();
    composed.title = QStringLiteral("Caf\u00e9");
    // Absent on both sides counts as equal; further down, an id present only in the job is
    // refused.
    composed.productID.reset();
    const auto signedComposed = signer.signedMandate(composed);
    PurchaseJobBinding j = job();
    j.title = QStringLiteral("Caf\u00e9");
    j.productID.reset();
    EXPECT_TRUE(gate().authorizeCodeRelease(signedComposed, j, exampleNow));
    // The same visible word, but with "e" and a combining accent instead of the single character
    // U+00E9. No Unicode normalization happens here, so the two titles differ.
    j.title = QStringLiteral("Cafe\u0301");
    EXPECT_EQ(failure(gate().authorizeCodeRelease(signedComposed, j, exampleNow)), MandateError::purchaseMismatch());
    // The title goes back to the matching form so that the product id is the only difference left.
    j.title = QStringLiteral("Caf\u00e9");
    j.productID = QStringLiteral("sku-1");
    EXPECT_EQ(failure(gate().authorizeCodeRelease(signedComposed, j, exampleNow)), MandateError::purchaseMismatch());
}

TEST_F(PurchaseGateTest, MandatesThatDoNotOpenAreRefusedAsOpenSaysWhy)
{
    // A second signer has its own key, so the content is right and only the signature fails
    // against the enrolled key.
    testing_support::TestSigner stranger;
    EXPECT_EQ(failure(gate().authorizeCodeRelease(stranger.signedMandate(exampleMandate()), job(), exampleNow)),
              MandateError::invalidSignature());
    // One past the expiry; the job and the line still match, so the time alone causes the refusal.
    EXPECT_EQ(failure(gate().authorizeCardRelease(signedExample, job(), {line()}, exampleExpiry + 1)),
              MandateError::expired());
}

TEST_F(PurchaseGateTest, ACardNeedsExactlyOneMatchingLine)
{
    EXPECT_EQ(failure(gate().authorizeCardRelease(signedExample, job(), {}, exampleNow)),
              MandateError::purchaseMismatch());
    ObservedLine other = line();
    other.title = QStringLiteral("Spoon");
    // A matching line is not enough if anything else is in the cart, since the card would pay for
    // that as well.
    EXPECT_EQ(failure(gate().authorizeCardRelease(signedExample, job(), {line(), other}, exampleNow)),
              MandateError::purchaseMismatch());
    // Two equal lines would mean four pieces where the mandate covers two.
    EXPECT_EQ(failure(gate().authorizeCardRelease(signedExample, job(), {line(), line()}, exampleNow)),
              MandateError::purchaseMismatch());
    EXPECT_EQ(failure(gate().authorizeCardRelease(signedExample, job(), {other}, exampleNow)),
              MandateError::purchaseMismatch());
}

// A page words things its own way, so line matching tidies text before comparing, unlike the exact
// comparison with the job. A value the page did not show is a mismatch, not a pass.
TEST(PurchaseGateLineMatches, ComparesNormalizedTitlesOptionsInOrderAndTheUnitPrice)
{
    PurchaseMandate m = exampleMandate();
    m.title = QStringLiteral("super widget");
    m.options = QStringLiteral("red/xl");
    m.quantity = 2;
    m.unitPrice = QStringLiteral("9.99");
    m.currency = QStringLiteral("USD");
    // The title becomes "super widget" once trimmed, with its spaces collapsed and case ignored.
    // The options split at the slash and lose their labels, giving red and xl, the same as
    // "red/xl". The ids are absent and do not prevent the match.
    const ObservedLine base{
        std::nullopt, std::nullopt, QStringLiteral("  SUPER   Widget "), QStringLiteral("Color: Red / Size: XL"), 2,
        999};

    struct Case {
        const char* name;
        std::function<void(ObservedLine&, PurchaseMandate&)> change;
        bool matches;
    };
    // Empty option parts are dropped, so "red//XL" still gives two, but order and number must
    // agree. The full-width S and the no-break space fold to their plain forms. The price is per
    // unit: 1998 is 2 × 999 and fails.
    const Case cases[] = {
        {"labelled options, spaced title", [](auto&, auto&) {}, true},
        {"plain options, doubled slash", [](auto& l, auto&) { l.options = QStringLiteral("red//XL"); }, true},
        {"compatibility forms", [](auto& l, auto&) { l.title = QStringLiteral("\uff33uper\u00a0widget"); }, true},
        {"options in another order", [](auto& l, auto&) { l.options = QStringLiteral("xl/red"); }, false},
        {"fewer options", [](auto& l, auto&) { l.options = QStringLiteral("red"); }, false},
        {"no options seen", [](auto& l, auto&) { l.options.reset(); }, false},
        {"label on the mandate side",
         [](auto& l, auto& mm) {
             // Labels are taken off the page's options only. The mandate's "Color: red" keeps its
             // label and so does not equal the page's "red".
             l.options = QStringLiteral("red/xl");
             mm.options = QStringLiteral("Color: red/xl");
         },
         false},
        {"other title", [](auto& l, auto&) { l.title = QStringLiteral("super widgets"); }, false},
        {"no title seen", [](auto& l, auto&) { l.title.reset(); }, false},
        {"other quantity", [](auto& l, auto&) { l.quantity = 1; }, false},
        {"line total instead of unit price", [](auto& l, auto&) { l.priceMinor = 1998; }, false},
        {"no price seen", [](auto& l, auto&) { l.priceMinor.reset(); }, false},
        {"unit price that does not convert",
         [](auto& l, auto& mm) {
             // KWD text has no conversion here, so no observed price can match, not even 9990,
             // which is 9.99 in thousandths.
             mm.currency = QStringLiteral("KWD");
             l.priceMinor = 9990;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObservedLine l = base;
        PurchaseMandate mm = m;
        c.change(l, mm);
        EXPECT_EQ(PurchaseGate::lineMatches(l, mm), c.matches);
    }
}

TEST(PurchaseGateMinorUnits, ConvertsOnlyTwoDecimalMoneyText)
{
    struct Case {
        const char* amount;
        const char* currency;
        std::optional<qint64> minor;
    };
    // The text must be plain ASCII digits, a dot and two digits: 9.99 gives 999. JPY has no minor
    // unit, so 500.00 gives 500 and 500.50 gives nothing. The currency code is case-sensitive, so
    // "jpy" is counted in hundredths, 50000. KWD and TND are refused even for whole amounts.
    // Results run up to the largest 64-bit value, 92233720368547758.07, and one minor unit more
    // gives nothing instead of wrapping round.
    const Case cases[] = {
        {"9.99", "USD", 999},
        {"0.01", "EUR", 1},
        {"9.9", "USD", std::nullopt},
        {"9", "USD", std::nullopt},
        {".50", "USD", std::nullopt},
        {"9.999", "USD", std::nullopt},
        {"1,234.56", "USD", std::nullopt},
        {"1.234.56", "USD", std::nullopt},
        {"-1.00", "USD", std::nullopt},
        {"1.-5", "USD", std::nullopt},
        {"1. 5", "USD", std::nullopt},
        {"١.٠٠", "USD", std::nullopt},
        {"500.00", "JPY", 500},
        {"500.50", "JPY", std::nullopt},
        {"500.00", "jpy", 50000},
        {"9.99", "KWD", std::nullopt},
        {"9.00", "TND", std::nullopt},
        {"92233720368547758.07", "USD", std::numeric_limits<qint64>::max()},
        {"92233720368547758.08", "USD", std::nullopt},
        {"9223372036854775807.00", "JPY", std::numeric_limits<qint64>::max()},
        {"9223372036854775808.00", "JPY", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " " + c.currency);
        EXPECT_EQ(PurchaseGate::minorUnits(QString::fromUtf8(c.amount), QString::fromUtf8(c.currency)), c.minor);
    }
}

TEST(PurchaseGateOrigin, AcceptsTheMerchantHostAndItsSubdomainsOverPlainHttps)
{
    const QString merchant = QStringLiteral("https://shop.example");
    struct Case {
        const char* origin;
        bool within;
    };
    // The host must equal the merchant's or end in a dot followed by it, ignoring case. The dot is
    // what keeps evilshop.example out. Port 443 and a lone "/" add nothing and pass; another port,
    // a path, a query, a fragment or user information, even an empty one before "@", is refused,
    // as is any scheme but https.
    const Case cases[] = {
        {"https://shop.example", true},
        {"https://checkout.shop.example", true},
        {"https://SHOP.Example", true},
        {"https://shop.example:443", true},
        {"https://shop.example/", true},
        {"https://evilshop.example", false},
        {"https://shop.example.evil", false},
        {"https://shop.example:8443", false},
        {"https://shop.example/cart", false},
        {"https://shop.example/?x=1", false},
        {"https://shop.example/#pay", false},
        {"https://user@shop.example", false},
        {"https://user:pw@shop.example", false},
        {"https://@shop.example", false},
        {"http://shop.example", false},
        {"shop.example", false},
        {"https://", false},
        {"https://shop example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(PurchaseGate::origin(QString::fromUtf8(c.origin), merchant), c.within);
    }
    // Only the merchant origin's scheme and host count.
    EXPECT_TRUE(PurchaseGate::origin(QStringLiteral("https://pay.shop.example"),
                                     QStringLiteral("https://shop.example/store?a=1")));
    // The merchant side must be https as well, even when the hosts are equal.
    EXPECT_FALSE(PurchaseGate::origin(QStringLiteral("https://shop.example"), QStringLiteral("http://shop.example")));
    // A merchant origin without a host admits nothing, rather than acting as a suffix of every
    // host.
    EXPECT_FALSE(PurchaseGate::origin(QStringLiteral("https://shop.example"), QStringLiteral("https://")));
}

TEST_F(PurchaseGateTest, IssuesOnePermitPerMandateForAPageWithinTheConfirmedTotal)
{
    struct Case {
        const char* name;
        ObservedCheckout observed;
    };
    // Each refused page starts as the acceptable one and has a single thing wrong, so each rule is
    // tested alone.
    ObservedCheckout otherCurrency = checkout();
    otherCurrency.currency = QStringLiteral("EUR");
    ObservedCheckout noCurrency = checkout();
    noCurrency.currency.reset();
    ObservedCheckout recurring = checkout();
    recurring.recurringTerms = true;
    ObservedCheckout elsewhere = checkout();
    elsewhere.merchantOrigin = QStringLiteral("https://shop.example.evil");
    ObservedCheckout twoLines = checkout();
    twoLines.lines << line();
    const Case refused[] = {
        {"nothing to pay", checkout(0)}, {"one minor unit over", checkout(2751)}, {"other currency", otherCurrency},
        {"no currency", noCurrency},     {"recurring terms", recurring},          {"another site", elsewhere},
        {"two lines", twoLines},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // These calls share the ledger folder with the success below. If a refusal recorded the
        // nonce first, the later permit would come back as replayed.
        EXPECT_EQ(failure(gate().issuePressPermit(signedExample, job(), c.observed, exampleNow)),
                  MandateError::purchaseMismatch());
    }
    // Refusals spend nothing: the total at the limit still gets its permit, once.
    const auto permit = gate().issuePressPermit(signedExample, job(), checkout(2750), exampleNow);
    ASSERT_TRUE(permit) << permit.error().name().toStdString();
    // 32 bytes in Base64 take 44 characters, padding included.
    EXPECT_EQ(permit->token.size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(permit->token.toLatin1()).size(), 32);
    // The run, nonce and expiry come out of the mandate, so the permit lasts exactly as long as
    // the mandate does.
    EXPECT_EQ(permit->runID, QStringLiteral("01234567-89ab-4cde-8f01-23456789abcd"));
    EXPECT_EQ(permit->nonce, QStringLiteral("fedcba98-7654-4321-8fed-cba987654321"));
    EXPECT_EQ(permit->expiresAt, exampleExpiry);

    // A smaller total does not earn a second permit: the mandate's nonce is what is spent,
    // whatever the amount.
    EXPECT_EQ(failure(gate().issuePressPermit(signedExample, job(), checkout(1), exampleNow)),
              MandateError::replayed());
    // Another mandate gets its own permit, with another token.
    PurchaseMandate second = exampleMandate();
    // The nonce is part of the signed content, so the changed mandate has to be signed again.
    second.nonce = QStringLiteral("00000000-0000-4000-8000-000000000009");
    const auto another = gate().issuePressPermit(signer.signedMandate(second), job(), checkout(1), exampleNow);
    ASSERT_TRUE(another);
    EXPECT_NE(another->token, permit->token);
}

TEST_F(PurchaseGateTest, ALedgerThatCannotRecordRefusesThePermit)
{
    // A plain file stands where the ledger needs a folder, so nothing can be recorded.
    QFile blocker(ledgerDir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const PurchaseGate blocked(enrollment(), PressPermitLedger(blocker.fileName()));
    // The page is one that would otherwise be accepted. Without a record a replay could not be
    // noticed later, so no permit is given.
    EXPECT_EQ(failure(blocked.issuePressPermit(signedExample, job(), checkout(), exampleNow)),
              MandateError::unavailable());
}

} // namespace
} // namespace orvane
