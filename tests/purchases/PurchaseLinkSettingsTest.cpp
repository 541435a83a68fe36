/*
 * Checks the per-account purchase link settings and the pure text functions behind them. The
 * settings tests go through the service and then look at the stored keys, so they fix the key
 * format as well as the behaviour. The text tests are mostly tables of inputs and expected results
 * for masking a handle, comparing two handles and building an item line; the request fields are
 * checked for their limits on length and count.
 */
#include "PurchaseLinkDeliveryFixture.h"

#include "QtPrinters.h"

#include <QJsonArray>

namespace orvane {
namespace {

using namespace orvane::testing;
namespace PLD = PurchaseLinkDelivery;

using SettingsTest = PurchaseLinkFixture;

TEST_F(SettingsTest, WithoutAnAccountNothingIsReadOrWritten)
{
    // A missing account and an empty one must behave alike: reads give the defaults and writes are
    // dropped.
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        EXPECT_FALSE(service->isEnabled(none));
        EXPECT_EQ(service->handle(none), QString());
        service->setEnabled(true, none);
        service->setHandle(QStringLiteral("ada@home"), none);
    }
    service->forget(QString());
    // Not even a lookup is allowed, since a key built without an account would be shared by
    // everyone.
    EXPECT_EQ(defaultsReads, 0);
    EXPECT_TRUE(defaults->keys().isEmpty());
}

TEST_F(SettingsTest, StoresPerAccountTrimmedAndForgetsOnlyThatAccount)
{
    EXPECT_FALSE(service->isEnabled(account));
    EXPECT_EQ(service->handle(account), QString());

    service->setEnabled(true, account);
    service->setHandle(QStringLiteral(" x\n"), account);
    EXPECT_TRUE(service->isEnabled(account));
    // The account id is part of the key, and the stored handle has lost its outer white space.
    EXPECT_EQ(defaults->stringValue("textPurchaseLinksHandle:user-1"), QStringLiteral("x"));
    EXPECT_EQ(defaults->boolValue("textPurchaseLinksEnabled:user-1"), true);

    // Blanks only: stored as an empty handle, not removed.
    service->setHandle(QStringLiteral(" \t\n "), account);
    EXPECT_EQ(defaults->stringValue("textPurchaseLinksHandle:user-1"), QString());

    service->setEnabled(true, QStringLiteral("user-2"));
    service->setHandle(QStringLiteral("+15550100"), QStringLiteral("user-2"));
    service->forget(QStringLiteral("user-1"));
    // Comparing the whole key list shows that both keys of user-1 are gone, not merely reset, and
    // that user-2 keeps both.
    EXPECT_EQ(defaults->keys(), QStringList({"textPurchaseLinksEnabled:user-2", "textPurchaseLinksHandle:user-2"}));
    EXPECT_FALSE(service->isEnabled(account));
    EXPECT_TRUE(service->isEnabled(QStringLiteral("user-2")));
}

TEST(PurchaseLinkTextTest, MaskedHandle)
{
    // With text before the "@", the first character, three bullets and the rest from the "@"
    // remain. Otherwise two bullets precede the last four characters, so "@home" gives "home" and
    // a two-letter handle shows in full. Blank input stays empty, without bullets.
    const struct {
        QString handle;
        QString masked;
    } rows[] = {
        {"ada@home", "a\u2022\u2022\u2022@home"},
        {" ada@home\n", "a\u2022\u2022\u2022@home"},
        {"@home", "\u2022\u2022home"},
        {"", ""},
        {" \n", ""},
        {"ab", "\u2022\u2022ab"},
        {"+1 (555) 010-0199", "\u2022\u20220199"},
        // The first character of an address is a whole grapheme.
        {"e\u0301ve@home", "e\u0301\u2022\u2022\u2022@home"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PLD::maskedHandle(row.handle), row.masked) << row.handle.toStdString();
}

TEST(PurchaseLinkTextTest, SameHandle)
{
    // Numbers are compared by digits, and a national form may match the end of an international
    // one. For "+44 20 7946 0958", the other side's 02079460958 loses its zero and 2079460958
    // remains, two digits short, which a country code can fill. Four extra digits, as in +1234
    // before 55501001990, are too many. Two numbers that both carry a plus must agree in full. Six
    // digits are too few even when identical, while seven identical ones match.
    const struct {
        QString first;
        QString second;
        bool same;
    } rows[] = {
        // One-digit country code, punctuation anywhere.
        {"+1 (555) 010-0199", "555-010-0199", true},
        {"5550100199", "+1 555 010 0199", true},
        // Two-digit country code against a trunk zero.
        {"+44 20 7946 0958", "020 7946 0958", true},
        // Only one trunk zero is dropped.
        {"+44 20 7946 0958", "0020 7946 0958", false},
        {"5550123", "5550123", true},
        {"555012", "555012", false},
        // Without a plus the number has only 7 digits.
        {"+15551234567", "1234567", false},
        {"+15551234567", "551234567", true},
        {"55501001990", "+1255501001990", true},
        {"55501001990", "+123455501001990", false},
        {"+15550100199", "+15550100199", true},
        {"+15550100199", "+25550100199", false},
        {"Ada@Home ", "ada@home", true},
        {"", "@", false},
        {"+15550100199", "ada@home", false},
        // "½" is a character that is a number.
        {"555\u00BD012", "555\u00BD012", true},
        {"555\u00BD012", "5550120", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PLD::sameHandle(row.first, row.second), row.same)
            << row.first.toStdString() << " / " << row.second.toStdString();
}

TEST(PurchaseLinkTextTest, RequestFields)
{
    EXPECT_TRUE(PLD::requestFields(false, {"+15550100199"}).isEmpty());
    // With no handles the key is still sent, holding an empty array.
    EXPECT_EQ(PLD::requestFields(true, {}), QJsonObject({{"want_go_link", true}, {"own_handles", QJsonArray()}}));

    QStringList many;
    // 321 scalars in fewer characters (each "e" + U+0301 is one character of two scalars): dropped, not counted.
    many << QStringLiteral("e\u0301").repeated(160) + u'x';
    // The blank entry is dropped, while 320 scalars is the longest handle still accepted, one
    // fewer than the entry before.
    many << QStringLiteral("  ") << QString(320, u'a');
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral(" h%1@home ").arg(i);
    const QJsonArray handles = PLD::requestFields(true, many).value("own_handles").toArray();
    // The long handle takes one of the 32 places, leaving 31 for h0 to h30; h31 to h39 are cut
    // off. Dropped entries use up no place.
    ASSERT_EQ(handles.size(), 32);
    EXPECT_EQ(handles.first().toString(), QString(320, u'a'));
    EXPECT_EQ(handles.at(1).toString(), QStringLiteral("h0@home"));
    EXPECT_EQ(handles.last().toString(), QStringLiteral("h30@home"));
}

TEST(PurchaseLinkTextTest, ItemLine)
{
    // The locale is passed in, so the expected prices don't depend on the machine running the
    // test.
    const QLocale us(QStringLiteral("en_US"));
    // Each part brings its own separator: the dot appears only between a title and a price, and "
    // at " only before a merchant. An empty currency is formatted as dollars. The German row
    // changes the number format and the place of the symbol, but " at " stays English.
    const struct {
        QString title;
        std::optional<double> amount;
        QString currency;
        QString merchant;
        QLocale locale;
        QString line;
    } rows[] = {
        {"Milk", 4.99, "USD", "Corner Shop", us, "Milk \u00B7 $4.99 at Corner Shop"},
        {" Milk\n", 4.99, "", " Corner Shop ", us, "Milk \u00B7 $4.99 at Corner Shop"},
        {"Milk", std::nullopt, "USD", "Corner Shop", us, "Milk at Corner Shop"},
        {"", std::nullopt, "USD", "Corner Shop", us, " at Corner Shop"},
        {"", 4.99, "USD", "", us, "$4.99"},
        {"Milch", 4.99, "EUR", "Laden", QLocale(QStringLiteral("de_DE")), "Milch \u00B7 4,99\u00A0\u20AC at Laden"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PLD::itemLine(row.title, row.amount, row.currency, row.merchant, row.locale), row.line)
            << row.title.toStdString();
}

} // namespace
} // namespace orvane
