/*
 * Checks how contact identifiers are cleaned for display, reduced to a key for matching, merged
 * into lists and recognised as e-mail addresses. Cleaning and key building are tested on their own
 * first, because merging rests on both: entries with equal keys become one, and the cleaned text
 * of the first is kept. Merging is tested both across platforms and within each platform. The
 * tests share no state; two small builders make the identifier records they feed in.
 */
#include "graph/IdentifierDisplay.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The identifier comes first here but the platform comes first in the record, so the two swap
// places. The last field is the same for each record, even one holding an e-mail address, so
// results can differ only through identifier and platform.
PersonIdentifierInfo handle(const QString& identifier, const QString& platform = QStringLiteral("imessage"))
{
    return PersonIdentifierInfo{platform, identifier, QStringLiteral("phone")};
}

QList<PersonIdentifierInfo> handles(const QStringList& identifiers)
{
    // The order of the texts is kept, because merging shows the first entry of each key.
    QList<PersonIdentifierInfo> out;
    for (const QString& identifier : identifiers)
        out.append(handle(identifier));
    return out;
}

// Tags come off the end one after another, in round or square brackets and in any letter case:
// "Ada (Sms_1)(FILTERED)  [sms-x]" loses three and leaves "Ada". The fallback is used when the
// name is blank, not when the name is nothing but a tag, and it is cleaned in the same way. With
// both blank there is no result.
TEST(IdentifierDisplay, DisplayNameDropsTrailingSourceTags)
{
    struct Case {
        QString name;
        std::optional<QString> fallback;
        std::optional<QString> shown;
    };
    const Case cases[] = {
        {QStringLiteral("Ada Lovelace (sms_ab12c)"), std::nullopt, QStringLiteral("Ada Lovelace")},
        {QStringLiteral(" Ada Lovelace [SMS-AB] (filtered)\n"), std::nullopt, QStringLiteral("Ada Lovelace")},
        {QStringLiteral("Ada (Sms_1)(FILTERED)  [sms-x]"), std::nullopt, QStringLiteral("Ada")},
        // "sms" needs one more character, and only the end of a name is cleaned.
        {QStringLiteral("Ada (sms)"), std::nullopt, QStringLiteral("Ada (sms)")},
        {QStringLiteral("Ada (sms_x1) Lovelace"), std::nullopt, QStringLiteral("Ada (sms_x1) Lovelace")},
        {QStringLiteral("Ada  \u00A0Lovelace (sms_1)"), std::nullopt, QStringLiteral("Ada  \u00A0Lovelace")},
        // Cleaning away everything keeps the name.
        {QStringLiteral("(filtered)"), QStringLiteral("+1 555 123 4567"), QStringLiteral("(filtered)")},
        {QStringLiteral("  \u2028 "), QStringLiteral(" +1 (555) 123-4567 (sms_x) "),
         QStringLiteral("+1 (555) 123-4567")},
        {QStringLiteral("  "), std::nullopt, std::nullopt},
        {QString(), QStringLiteral(" \t"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdentifierDisplay::displayName(c.name, c.fallback), c.shown) << c.name.toStdString();
}

// In these rows a text gets a "tel:" key when it has at least seven digits and no letters;
// otherwise its key is the lower-cased, composed text with punctuation kept. A leading 1 is
// dropped from exactly eleven digits: "+1 (555) 123-4567" gives 15551234567, then 5551234567,
// while the twelve digits of "+1 555 123 45678" stay whole. Digits keep their script, so an
// Arabic-Indic number does not share a key with the same number in ASCII.
TEST(IdentifierDisplay, MatchKeysJoinTheWrittenFormsOfOneNumber)
{
    struct Case {
        const char* why;
        QString text;
        QString key;
    };
    const Case cases[] = {
        {"country code 1", QStringLiteral("+1 (555) 123-4567"), QStringLiteral("tel:5551234567")},
        {"bare", QStringLiteral("5551234567"), QStringLiteral("tel:5551234567")},
        {"dots", QStringLiteral("555.123.4567"), QStringLiteral("tel:5551234567")},
        {"11 digits from 2", QStringLiteral("2 555 123 4567"), QStringLiteral("tel:25551234567")},
        {"12 digits from 1", QStringLiteral("+1 555 123 45678"), QStringLiteral("tel:155512345678")},
        {"seven digits", QStringLiteral("123-4567"), QStringLiteral("tel:1234567")},
        {"six digits", QStringLiteral("12-34-56"), QStringLiteral("12-34-56")},
        {"letter extension", QStringLiteral("555-123-4567 Ext 89"), QStringLiteral("555-123-4567 ext 89")},
        {"Arabic-Indic digits", QStringLiteral("٥٥٥ ١٢٣ ٤٥٦٧"), QStringLiteral("tel:٥٥٥١٢٣٤٥٦٧")},
        {"Arabic-Indic one is not 1", QStringLiteral("١٥٥٥١٢٣٤٥٦٧"), QStringLiteral("tel:١٥٥٥١٢٣٤٥٦٧")},
        {"e-mail", QStringLiteral("Ada@Example.COM"), QStringLiteral("ada@example.com")},
        {"decomposed accent", QStringLiteral("Jose\u0301"), QStringLiteral("jos\u00E9")},
        {"blank", QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdentifierDisplay::matchKey(c.text), c.key) << c.why;
}

// Entries merge when their match keys agree, so the pairs that stay apart here are those whose
// keys differ, such as "123456" and "12 34 56", too short to be read as numbers. Blank entries
// share the empty key and collapse into one empty string at the place of the first, rather than
// disappearing.
TEST(IdentifierDisplay, DeduplicatedKeepsTheFirstCleanedTextOfEachKey)
{
    struct Case {
        const char* why;
        QStringList identifiers;
        QStringList shown;
    };
    const Case cases[] = {
        {"one number three ways",
         {QStringLiteral(" +1 (555) 123-4567 (sms_x1)"), QStringLiteral("5551234567"), QStringLiteral("555.123.4567")},
         {QStringLiteral("+1 (555) 123-4567")}},
        {"11 digits from 2 stay apart",
         {QStringLiteral("2 555 123 4567"), QStringLiteral("555 123 4567")},
         {QStringLiteral("2 555 123 4567"), QStringLiteral("555 123 4567")}},
        {"six digits stay apart",
         {QStringLiteral("123456"), QStringLiteral("12 34 56")},
         {QStringLiteral("123456"), QStringLiteral("12 34 56")}},
        {"extension stays apart",
         {QStringLiteral("5551234567"), QStringLiteral("555 123 4567 x12")},
         {QStringLiteral("5551234567"), QStringLiteral("555 123 4567 x12")}},
        {"e-mail case",
         {QStringLiteral("Ada@Example.com"), QStringLiteral("ada@example.COM")},
         {QStringLiteral("Ada@Example.com")}},
        {"blanks",
         {QString(), QStringLiteral("  "), QStringLiteral("\t\n"), QStringLiteral("x")},
         {QString(), QStringLiteral("x")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdentifierDisplay::deduplicated(handles(c.identifiers)), c.shown) << c.why;
}

TEST(IdentifierDisplay, ByPlatformKeepsOneEntryPerPlatformAndKey)
{
    // Two keys, the number and the blank, are spread over four platform spellings.
    const QList<PersonIdentifierInfo> input{
        handle(QStringLiteral("+1 555 123 4567"), QStringLiteral("imessage")),
        handle(QStringLiteral("(555) 123-4567 (sms_a)"), QStringLiteral("whatsapp")),
        handle(QStringLiteral("5551234567"), QStringLiteral("imessage")),
        handle(QStringLiteral("555 123 4567"), QStringLiteral("WhatsApp")),
        handle(QStringLiteral(" "), QStringLiteral("gmail")),
        handle(QString(), QStringLiteral("gmail")),
    };
    // Without regard to platform, the four forms of the number fold into the first and the two
    // blanks into one empty text.
    EXPECT_EQ(IdentifierDisplay::deduplicated(input), (QStringList{QStringLiteral("+1 555 123 4567"), QString()}));

    // Platforms are compared with case, so "whatsapp" and "WhatsApp" each keep an entry, while the
    // second imessage record folds into the first. The records returned carry cleaned text: the
    // tag is gone and the single space has become empty.
    const QList<PersonIdentifierInfo> expected{
        handle(QStringLiteral("+1 555 123 4567"), QStringLiteral("imessage")),
        handle(QStringLiteral("(555) 123-4567"), QStringLiteral("whatsapp")),
        handle(QStringLiteral("555 123 4567"), QStringLiteral("WhatsApp")),
        handle(QString(), QStringLiteral("gmail")),
    };
    EXPECT_EQ(IdentifierDisplay::deduplicatedByPlatform(input), expected);
}

TEST(IdentifierDisplay, EmailShape)
{
    // Pins the length of both pattern texts, so an edit that changes a length fails here even if
    // the rows below still pass.
    EXPECT_EQ(IdentifierDisplay::tagPattern().pattern().size(), 55);
    EXPECT_EQ(IdentifierDisplay::emailPattern().pattern().size(), 26);
    struct Case {
        QString text;
        bool email;
    };
    // The match has to cover the whole text, with a single @, something before it and no
    // whitespace, the no-break space included. A dot must follow the @ and have text after it: in
    // "ada.lovelace@com." the first dot is on the wrong side and the last has nothing behind it.
    const Case cases[] = {
        {QStringLiteral("ada@example.com"), true},
        {QStringLiteral("ada.l@mail.cs.example.co.uk"), true},
        {QStringLiteral("a@b.c"), true},
        {QStringLiteral("ada lovelace@example.com"), false},
        {QStringLiteral("ada@example.com "), false},
        {QStringLiteral("ada@exa\u00A0mple.com"), false},
        {QStringLiteral("ada@@example.com"), false},
        {QStringLiteral("ada@example@home.com"), false},
        {QStringLiteral("ada@localhost"), false},
        {QStringLiteral("ada.lovelace@com."), false},
        {QStringLiteral("@example.com"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdentifierDisplay::emailPattern().firstMatch(c.text).has_value(), c.email) << c.text.toStdString();
}

} // namespace
} // namespace orvane
