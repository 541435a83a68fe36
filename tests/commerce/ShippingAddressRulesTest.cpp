/*
 * Pins down which problems shippingAddressProblems reports for a profile, and the exact sentence
 * that goes with them. A table puts one value at a time into a valid British profile and expects
 * either no problem or a single one naming the changed field. A second test passes a nearly blank
 * profile and compares the whole list of sentences, so it also fixes their order.
 */
#include "commerce/ShippingAddressRules.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Profile = CommerceShippingProfile;

// The baseline of the table: it must itself pass the rules, or the rows would report problems that
// their own value didn't cause. The braces fill the fields by position, so a change in the order
// of the profile's fields has to be followed here. The two empty strings are the apartment and the
// province, which may stay empty.
Profile filled()
{
    return Profile{QStringLiteral("ada@example.com"),
                   QStringLiteral("Ada"),
                   QStringLiteral("Lovelace"),
                   QStringLiteral("12 St James's Square"),
                   QString(),
                   QStringLiteral("London"),
                   QString(),
                   QStringLiteral("GB"),
                   QStringLiteral("SW1Y 4JH")};
}

// Valid rows matter as much as refused ones, since they stop a rule from growing too strict:
// blanks around a city, an accented name, Arabic or Han text and a street that is just a number
// must pass.
TEST(ShippingAddressRules, EachFieldIsCheckedAsACheckoutWouldAndNamedWithTheFix)
{
    const struct {
        const char* why;
        // A pointer to member lets a row name its field once, both for writing the value and for
        // checking which field the problem is about.
        QString Profile::*member;
        QString value;
        QString country;  // empty: the profile's own
        // The full text is compared, including its curly apostrophes and the comma in "10,000", so
        // a reworded message has to be changed here as well.
        QString sentence; // empty: it can be saved
    } cases[] = {
        {"a filled profile", &Profile::email, QStringLiteral("ada@example.com"), {}, {}},
        {"blanks around a field are the user's", &Profile::city, QStringLiteral("  London\t"), {}, {}},
        {"an accented name", &Profile::firstName, QStringLiteral("Zoë"), {}, {}},
        {"an address in Arabic script", &Profile::address1, QStringLiteral("شارع ١٢"), {}, {}},
        {"an internationalised domain", &Profile::email, QStringLiteral("ada@bücher.de"), {}, {}},
        {"the apartment may stay empty", &Profile::address2, QString(), {}, {}},
        {"the province may stay empty", &Profile::province, QString(), {}, {}},
        {"a lower-case country code", &Profile::country, QStringLiteral("gb"), {}, {}},
        {"a US ZIP+4", &Profile::zip, QStringLiteral("10001-1234"), QStringLiteral("US"), {}},
        {"a Canadian postcode", &Profile::zip, QStringLiteral("k1a 0b1"), QStringLiteral("CA"), {}},
        {"a country without a listed format", &Profile::zip, QStringLiteral("1010"), QStringLiteral("HU"), {}},

        {"not an e-mail address",
         &Profile::email,
         QStringLiteral("not-an-email"),
         {},
         QStringLiteral("Email isn’t an e-mail address; enter one like name@example.com.")},
        {"two at signs",
         &Profile::email,
         QStringLiteral("a@b@example.com"),
         {},
         QStringLiteral("Email isn’t an e-mail address; enter one like name@example.com.")},
        {"a domain without a dot",
         &Profile::email,
         QStringLiteral("ada@localhost"),
         {},
         QStringLiteral("Email isn’t an e-mail address; enter one like name@example.com.")},
        {"a blank inside an address",
         &Profile::email,
         QStringLiteral("ada @example.com"),
         {},
         QStringLiteral("Email isn’t an e-mail address; enter one like name@example.com.")},
        {"a required field of spaces",
         &Profile::lastName,
         QStringLiteral("   "),
         {},
         QStringLiteral("Last name is empty; fill it in.")},
        {"a street of 10,000 characters",
         &Profile::address1,
         QString(10000, u'a'),
         {},
         QStringLiteral("Street address is 10,000 characters long; keep it to 100 or fewer.")},
        {"BEL",
         &Profile::city,
         QStringLiteral("Lon\u0007don"),
         {},
         QStringLiteral("City holds a hidden control character (U+0007); type it again rather than pasting it.")},
        {"SOH",
         &Profile::address2,
         QStringLiteral("\u0001Flat 2"),
         {},
         QStringLiteral("Apartment or suite holds a hidden control character (U+0001); type it again rather than "
                        "pasting it.")},
        {"a right-to-left override",
         &Profile::firstName,
         QStringLiteral("\u202EadA"),
         {},
         QStringLiteral("First name holds a text-direction control (U+202E) that changes how it reads; type it again "
                        "rather than pasting it.")},
        {"a zero-width space",
         &Profile::lastName,
         QStringLiteral("Love\u200Blace"),
         {},
         QStringLiteral("Last name holds an invisible character (U+200B); type it again rather than pasting it.")},
        {"a line break in the street",
         &Profile::address1,
         QStringLiteral("12 Main St\nApt 4"),
         {},
         QStringLiteral("Street address holds a line break; keep it on one line.")},
        {"a country name",
         &Profile::country,
         QStringLiteral("United Kingdom"),
         {},
         QStringLiteral("Country isn’t a country code; enter its two letters, like US, GB or DE.")},
        {"an unknown code",
         &Profile::country,
         QStringLiteral("XQ"),
         {},
         QStringLiteral("Country isn’t a country code; enter its two letters, like US, GB or DE.")},
        {"letters for a US ZIP", &Profile::zip, QStringLiteral("ABCDE"), QStringLiteral("US"),
         QStringLiteral("Postal code doesn’t fit the country (US); enter 5 digits, or ZIP+4 like 12345-6789.")},
        {"four digits for Germany", &Profile::zip, QStringLiteral("1011"), QStringLiteral("de"),
         QStringLiteral("Postal code doesn’t fit the country (DE); enter 5 digits.")},
        {"a US ZIP for Britain",
         &Profile::zip,
         QStringLiteral("10001"),
         {},
         QStringLiteral("Postal code doesn’t fit the country (GB); enter a postcode like SW1A 1AA.")},
        {"punctuation where no format is listed", &Profile::zip, QStringLiteral("10/10"), QStringLiteral("HU"),
         QStringLiteral("Postal code isn’t a postal code; enter 2 to 10 letters, digits, spaces or hyphens.")},
        {"a street of combining marks only",
         &Profile::address1,
         QStringLiteral("\u0301\u0308\u0301\u0323"),
         {},
         QStringLiteral("Street address holds no letters or digits; type it as it’s written.")},
        {"a name of punctuation",
         &Profile::lastName,
         QStringLiteral("-.-"),
         {},
         QStringLiteral("Last name holds no letters or digits; type it as it’s written.")},
        {"a city of symbols",
         &Profile::city,
         QStringLiteral("★ ✦"),
         {},
         QStringLiteral("City holds no letters or digits; type it as it’s written.")},
        {"an apartment line of a dash",
         &Profile::address2,
         QStringLiteral("—"),
         {},
         QStringLiteral("Apartment or suite holds no letters or digits; type it as it’s written.")},
        {"a street that is a number only", &Profile::address1, QStringLiteral("12"), {}, {}},
        {"a letter under combining marks", &Profile::address1, QStringLiteral("a\u0301\u0308 Street"), {}, {}},
        {"a city in Han characters", &Profile::city, QStringLiteral("東京"), {}, {}},
        {"a street number in Arabic-Indic digits", &Profile::address1, QStringLiteral("١٢"), {}, {}},
    };
    for (const auto& c : cases) {
        // A fresh copy per row keeps one row's bad value from reaching the next.
        Profile profile = filled();
        profile.*c.member = c.value;
        // Written after the row's value, so a row that tests the country field itself must leave
        // this column empty or its value would be overwritten.
        if (!c.country.isEmpty())
            profile.country = c.country;
        const QList<ShippingAddressProblem> problems = shippingAddressProblems(profile);
        if (c.sentence.isEmpty()) {
            // The sentence that was reported goes into the failure text, to show which rule turned
            // a valid value down.
            EXPECT_TRUE(problems.isEmpty())
                << c.why << ": " << (problems.isEmpty() ? "" : qPrintable(problems.first().sentence));
            continue;
        }
        // One bad value must give one problem. "United Kingdom" as the country, for instance, may
        // not also bring a complaint that the postal code doesn't fit. The check has to stop the
        // test, because first() below needs a list that isn't empty.
        ASSERT_EQ(problems.size(), 1) << c.why;
        // Two member pointers are equal when they name the same field, so a right sentence
        // attached to the wrong field still fails.
        EXPECT_TRUE(problems.first().member == c.member) << c.why;
        EXPECT_EQ(problems.first().sentence, c.sentence) << c.why;
    }
}

TEST(ShippingAddressRules, ANewFormNamesEveryMissingFieldInTheFormsOrder)
{
    Profile empty;
    // With the country filled in, the list holds no sentence about it, and the blank postal code
    // has to be called empty rather than unfit for the US.
    empty.country = QStringLiteral("US");
    QStringList said;
    for (const ShippingAddressProblem& problem : shippingAddressProblems(empty))
        said << problem.sentence;
    // List equality covers order and length. Of the nine fields the country is set and the
    // apartment and province are optional, which leaves these six sentences, and a blank field
    // gets no second complaint about its format.
    EXPECT_EQ(said, (QStringList{QStringLiteral("Email is empty; fill it in."),
                                 QStringLiteral("First name is empty; fill it in."),
                                 QStringLiteral("Last name is empty; fill it in."),
                                 QStringLiteral("Street address is empty; fill it in."),
                                 QStringLiteral("City is empty; fill it in."),
                                 QStringLiteral("Postal code is empty; fill it in.")}));
}

} // namespace
} // namespace orvane
