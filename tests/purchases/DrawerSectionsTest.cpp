/*
 * Pins down the functions that decide what the purchases drawer says: how cards are split into
 * sections, ordered, counted and summarised, and how ages, sources, prices and due days become
 * text. Tests pass hand-built cards and the fixed kNow, then compare ids or strings, mostly
 * through tables of rows. Those on DrawerSectionsTest also depend on stored snoozes, which have to
 * be written before sections() or summaryLine() is called. RackMetaTest changes the default locale
 * and the app's time zone, and sets both again after each test.
 */
#include "purchases/DrawerSections.h"
#include "purchases/PurchasesDrawerView.h"

#include "foundation/time/AppTimeZone.h"

#include "QtPrinters.h"
#include "RestockSnoozeFixture.h"
#include "SuggestionIds.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane {
namespace {

using namespace orvane::testing;
using View = PurchasesDrawerView;

const QDateTime kNow = QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
const qint64 kNowMs = kNow.toMSecsSinceEpoch();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Without a name the card can only be shown by its text, "Reorder " plus the id, which several
// tests use to check the fallback.
RestockCard restock(const QString& id, double daysOverdue, const QString& name = {}, std::optional<double> price = {})
{
    RestockCard c;
    c.suggestionId = id;
    c.text = QStringLiteral("Reorder ") + id;
    c.productKey = QStringLiteral("key-") + id;
    c.productName = name;
    c.price = price;
    c.currency = QStringLiteral("USD");
    c.daysOverdue = daysOverdue;
    return c;
}

RackCard rack(const QString& id, qint64 createdAtMs, const QString& query = {})
{
    RackCard c;
    c.suggestionId = id;
    c.text = QStringLiteral("Buy ") + id;
    c.productQuery = query;
    c.quantity = 1;
    c.createdAtMs = createdAtMs;
    return c;
}

AskCard ask(const QString& id, qint64 askedAtMs)
{
    AskCard c;
    c.suggestionId = id;
    c.askedAtMs = askedAtMs;
    return c;
}

OutreachRecord outreach(const QString& id, qint64 createdAtMs)
{
    OutreachRecord r;
    r.outreachId = id;
    r.createdAtMs = createdAtMs;
    return r;
}

// Snoozes of a signed-in account, written by hand where a test needs one.
class DrawerSectionsTest : public RestockSnoozeFixture {
protected:
    // The stored value is the end of the snooze in seconds, here one day (86400 s) after kNow.
    // set() writes a whole new object, so a second call would replace the first key instead of
    // adding to it.
    void snoozeKey(const QString& key) { defaults->set(kStoreKey, QJsonObject{{key, kNowMs / 1000.0 + 86400}}); }
};

TEST_F(DrawerSectionsTest, RestockCardsSplitAtZeroAndSortMostOverdueFirstWithIdsBreakingTies)
{
    // Zero is already due, while -0.4 is still soon. NaN compares false with every number, so it
    // needs a place of its own to keep the order consistent: in soon, behind the real numbers,
    // with ids breaking the tie between the two NaN cards.
    const DrawerSections s = View::sections({restock("soon-b", -3), restock("due-z", 0), restock("nan", kNaN),
                                             restock("soon-a", -0.4), restock("due-b", 2), restock("due-a", 2),
                                             restock("soon-c", -3), restock("nan-a", kNaN)},
                                            {}, {}, {}, kNow);
    EXPECT_EQ(idsOf(s.due), (QStringList{"due-a", "due-b", "due-z"}));
    EXPECT_EQ(idsOf(s.soon), (QStringList{"soon-a", "soon-b", "soon-c", "nan", "nan-a"}));
    EXPECT_EQ(View::dueText(s.soon.last()), "due now");
}

TEST_F(DrawerSectionsTest, ASnoozedCardIsInNoSectionAndNotCountedWhileOtherListsAreNeverFiltered)
{
    // The match is on the product name in lower case, "Dish Soap" to "name:dish soap", although
    // the card also has a product key, "key-snoozed".
    snoozeKey("name:dish soap");
    const QList<RestockCard> restocks{restock("a", 3), restock("snoozed", 2, "Dish Soap"), restock("c", 1)};
    // The rack card and the ask share the snoozed card's id; only restock cards are snoozed.
    const QList<RackCard> racks{rack("snoozed", 10), rack("r2", 30), rack("r1", 30)};
    const QList<AskCard> asks{ask("q1", 5), ask("snoozed", 9), ask("q0", 9)};
    const QList<OutreachRecord> sellers{outreach("o2", 1), outreach("o3", 7), outreach("o1", 7)};

    const DrawerSections s = View::sections(restocks, racks, asks, sellers, kNow);
    EXPECT_EQ(idsOf(s.due), (QStringList{"a", "c"}));
    EXPECT_TRUE(s.soon.isEmpty());
    // The other lists run newest first, with ids breaking ties: times 30, 30 and 10 give r1, r2,
    // snoozed, whatever order they came in.
    EXPECT_EQ(idsOf(s.racks), (QStringList{"r1", "r2", "snoozed"}));
    EXPECT_EQ(idsOf(s.asks), (QStringList{"q0", "snoozed", "q1"}));
    EXPECT_EQ(idsOf(s.outreach), (QStringList{"o1", "o3", "o2"}));
    EXPECT_EQ(View::countsLine(s), "2 due · 3 sellers · 3 to buy · 3 from messages");
    EXPECT_EQ(posts, 0); // reading snoozes never writes

    // At the snooze's end the card is back in its place.
    const DrawerSections later = View::sections(restocks, {}, {}, {}, kNow.addDays(1));
    // kNow plus one day is exactly the stored end, so a snooze no longer holds at its end instant.
    EXPECT_EQ(idsOf(later.due), (QStringList{"a", "snoozed", "c"}));
}

TEST_F(DrawerSectionsTest, CountsLine)
{
    const struct {
        // The braces fill the sections in the order due, soon, outreach, racks, asks. Empty
        // sections leave no "0" part in the line, and only when all are empty does the fallback
        // sentence appear.
        DrawerSections sections;
        QString line;
    } rows[] = {
        {{{restock("a", 1), restock("b", 0)},
          {restock("c", -2)},
          {},
          {rack("r1", 1), rack("r2", 2), rack("r3", 3)},
          {}},
         "2 due · 1 soon · 3 to buy"},
        {{{}, {}, {outreach("o", 1)}, {}, {ask("q", 1)}}, "1 seller · 1 from messages"},
        {{{}, {}, {}, {}, {ask("q", 1), ask("p", 2)}}, "2 from messages"},
        {{}, "Nothing to reorder"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(View::countsLine(row.sections), row.line);
}

TEST_F(DrawerSectionsTest, SummaryLine)
{
    // Here the key equals the card's suggestion id, unlike the name-based key in the test above.
    snoozeKey("snoozed");
    using Summary = std::optional<std::pair<QString, QString>>;
    // Created at 50 against 1 for the "old" card, so it is the newest and supplies the second
    // line; lacking a query, it is shown by its text.
    RackCard noQuery = rack("r-new", 50);
    const struct {
        const char* name;
        QList<RestockCard> restocks;
        QList<RackCard> racks;
        // No value means there is nothing to summarise. With any reorder left, the second line
        // describes the most overdue one: among -4, 1.6 and 0.2 that is 1.6, shown as "2d past
        // due", and the racks shrink to "2 to buy" in the first line.
        Summary summary;
    } rows[] = {
        {"one due", {restock("a", 0, "Milk")}, {}, std::pair<QString, QString>{"1 reorder due", "Milk · due now"}},
        {"one rack", {}, {rack("r1", 1, "batteries")}, std::pair<QString, QString>{"1 thing to buy", "batteries"}},
        {"newest rack",
         {},
         {rack("r1", 1, "old"), rack("r2", 9, "new")},
         std::pair<QString, QString>{"2 things to buy", "new"}},
        {"rack without query",
         {},
         {rack("r1", 1, "old"), noQuery},
         std::pair<QString, QString>{"2 things to buy", "Buy r-new"}},
        {"soon counts too",
         {restock("b", -4, "Paper"), restock("a", 1.6, "Dish soap", 4.99), restock("c", 0.2, "Tea")},
         {rack("r1", 1), rack("r2", 2)},
         std::pair<QString, QString>{"3 reorders due · 2 to buy", "Dish soap · $4.99 · 2d past due"}},
        {"no name, no price",
         {restock("a", -4)},
         {},
         std::pair<QString, QString>{"1 reorder due", "Reorder a · in 4d"}},
        {"snoozed left out",
         {restock("snoozed", 9, "Soap", 1.0), restock("b", -1, "Jam")},
         {},
         std::pair<QString, QString>{"1 reorder due", "Jam · in 1d"}},
        {"only snoozed", {restock("snoozed", 9)}, {}, std::nullopt},
        {"nothing", {}, {}, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(View::summaryLine(row.restocks, row.racks, kNow), row.summary) << row.name;
}

TEST(DrawerTexts, DueText)
{
    const struct {
        // Anything less than a day either way is "due now", decided before rounding, so 0.99 does
        // not become 1d. From one day on, halves round away from zero: 2.5 gives 3d and -2.5 gives
        // "in 3d". 1e20 does not fit a 64-bit integer and must still be printed in full.
        double days;
        const char* text;
    } rows[] = {
        {0, "due now"},
        {-0.4, "due now"},
        {0.99, "due now"},
        {-1, "in 1d"},
        {1, "1d past due"},
        {1.5, "2d past due"},
        {-1.5, "in 2d"},
        {2.5, "3d past due"},
        {-2.5, "in 3d"},
        {kNaN, "due now"},
        {1e20, "100000000000000000000d past due"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(View::dueText(restock("x", row.days)), row.text) << row.days;
}

TEST(DrawerTexts, CompactAge)
{
    constexpr qint64 s = 1000;
    constexpr qint64 min = 60 * s;
    constexpr qint64 h = 60 * min;
    constexpr qint64 d = 24 * h;
    const struct {
        // Ages round down to the largest whole unit: 119 minutes is "1h", one millisecond short of
        // a day is "23h", and 20 days is "2w". A time in the future, here -5 minutes, reads "now".
        qint64 ago;
        const char* text;
    } rows[] = {
        {-5 * min, "now"}, {59 * s, "now"},        {60 * s, "1m"},    {90 * s, "1m"},
        {59 * min, "59m"}, {60 * min, "1h"},       {119 * min, "1h"}, {24 * h - 1, "23h"},
        {24 * h, "1d"},    {6 * d + 23 * h, "6d"}, {7 * d, "1w"},     {20 * d, "2w"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(compactAge(kNowMs - row.ago, kNow), row.text) << row.ago;
    // Subtracting the smallest qint64 from kNowMs goes past the largest one. The expected weeks
    // are those of the true difference; stopping at the qint64 limit would give 15250284452w.
    EXPECT_EQ(compactAge(std::numeric_limits<qint64>::min(), kNow), "15250287383w");
}

TEST(DrawerTexts, SourceLabel)
{
    const struct {
        // Known sources match in any letter case, and others just get a capital first letter. In
        // the last row the e and its accent are two code points, so the letter is raised and the
        // combining mark has to stay behind it.
        const char* source;
        const char* label;
    } rows[] = {
        {"Overlay", "Search"},
        {"SPOTLIGHT", "Shortcut"},
        {"iMessage", "Text"},
        {"SMS", "Text"},
        {"chrome", "Chrome"},
        {"whatsApp", "WhatsApp"},
        {"", ""},
        {"ébay", "Ébay"},
        {"e\u0301bay", "E\u0301bay"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(sourceLabel(QString::fromUtf8(row.source)), QString::fromUtf8(row.label)) << row.source;
}

TEST(DrawerTexts, AskWhoAndMeta)
{
    const struct {
        bool fromMe;
        const char* person;
        const char* platform;
        // Zero stands for an unknown time: the age is left out instead of being counted from 1970.
        // Empty parts vanish together with their separator, down to an empty line in the last row.
        qint64 askedAtMs;
        const char* who;
        const char* meta;
    } rows[] = {
        {true, "", "imessage", kNowMs - 3 * 3600 * 1000, "You", "You · Text · 3h"},
        {true, "Sam", "", kNowMs - 60 * 1000, "You to Sam", "You to Sam · 1m"},
        {false, "", "whatsapp", kNowMs - 2 * 86400 * 1000LL, "", "WhatsApp · 2d"},
        {false, "Ana", "gmail", 0, "Ana", "Ana · Gmail"},
        {false, "", "", 0, "", ""},
    };
    for (const auto& row : rows) {
        AskCard card = ask("q", row.askedAtMs);
        card.fromMe = row.fromMe;
        card.personName = row.person;
        card.platform = row.platform;
        EXPECT_EQ(askWho(card), row.who) << row.meta;
        EXPECT_EQ(askMeta(card, kNow), row.meta);
    }
}

TEST(DrawerTexts, RestockDetailAndAvatar)
{
    const struct {
        // Weeks are chosen on the raw value, from 14 days up, so 13.6 rounds to "14 days" but
        // stays in days, while 17.5 / 7 = 2.5 becomes 3 weeks. Zero and negative intervals are
        // left out.
        double interval;
        std::optional<double> price;
        // The comparison is case-sensitive: "ucp_live" makes the price "now", while "UCP_LIVE" is
        // treated as any other source and reads "last".
        const char* priceSource;
        const char* merchant;
        const char* detail;
    } rows[] = {
        {14, 12.99, "receipt", "shop.example", "every ~2 weeks · $12.99 last · shop.example"},
        {13.6, std::nullopt, "", "", "every ~14 days"},
        {17.5, std::nullopt, "", "", "every ~3 weeks"},
        {1, 3.0, "ucp_live", "", "every ~1 day · $3.00 now"},
        {0, 3.0, "UCP_LIVE", "", "$3.00 last"},
        {-2, std::nullopt, "", "a.example", "a.example"},
        {0, std::nullopt, "", "", ""},
    };
    for (const auto& row : rows) {
        RestockCard card = restock("x", 0, "Soap", row.price);
        card.expectedIntervalDays = row.interval;
        card.priceSource = row.priceSource;
        card.merchantDomain = row.merchant;
        EXPECT_EQ(restockDetail(card), row.detail) << row.interval;
    }

    // Fields are added to the same card from the weakest to the strongest, so each check shows the
    // new one winning: text, product name, brand, then merchant domain.
    RestockCard card = restock("x", 0);
    EXPECT_EQ(restockAvatarName(card), "Reorder x");
    card.productName = "Soap";
    EXPECT_EQ(restockAvatarName(card), "Soap");
    card.brand = "Method";
    EXPECT_EQ(restockAvatarName(card), "Method");
    card.merchantDomain = "shop.example";
    EXPECT_EQ(restockAvatarName(card), "shop.example");
}

TEST(DrawerTexts, RestockCycleAndOverdue)
{
    const struct {
        double days;
        // Has a value only from one full day late. In those rows the cycle text is the same
        // sentence; otherwise it says "Right on cycle" within a day either way, NaN included, or
        // counts down, with -1.5 rounding to 2 days.
        std::optional<QString> overdue;
        const char* cycle;
    } rows[] = {
        {1.5, "2 days past your usual", "2 days past your usual"},
        {1, "1 day past your usual", "1 day past your usual"},
        {0.9, std::nullopt, "Right on cycle"},
        {-0.5, std::nullopt, "Right on cycle"},
        {-1, std::nullopt, "Coming up in ~1 day"},
        {-1.5, std::nullopt, "Coming up in ~2 days"},
        {-5, std::nullopt, "Coming up in ~5 days"},
        {kNaN, std::nullopt, "Right on cycle"},
    };
    for (const auto& row : rows) {
        const RestockCard card = restock("x", row.days);
        EXPECT_EQ(restockOverdueText(card), row.overdue) << row.days;
        EXPECT_EQ(restockCycleText(card), row.cycle) << row.days;
    }
}

class RackMetaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Currency and month names depend on the default locale, and dates on the app's zone. The
        // formatter cache is cleared last, so that the dates are formatted under both new
        // settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        setAppTimeZone(QTimeZone(QByteArray("UTC")));
        clearDateFormatterCache();
    }
    void TearDown() override
    {
        // These settings are shared by the whole process, so leaving them would let this test's
        // zone and locale affect whichever test runs next.
        setAppTimeZone(std::nullopt);
        QLocale::setDefault(QLocale::c());
        clearDateFormatterCache();
    }
};

TEST_F(RackMetaTest, AgeSourceChipsAndLastPurchase)
{
    RackCard full = rack("r", kNowMs - 5 * 60 * 1000, "soap");
    full.source = "overlay";
    full.currency = "USD";
    full.quantity = 3;
    // The deadline lies about a year before kNow, yet it is shown all the same, as "by Mar 4"
    // without a year.
    full.deadlineMs = 1741089600000LL; // 2025-03-04T12:00:00Z
    full.priceCap = 25.0;
    full.lastPrice = 12.99;
    full.lastPurchasedAtMs = 1741089600000LL;
    EXPECT_EQ(rackMeta(full, kNow), "5m · Search · ×3 · by Mar 4 · under $25 · last: $12.99 · Mar");

    // rack() sets a quantity of 1, which adds no "×1" chip, so only the age remains.
    RackCard bare = rack("r", kNowMs - 2 * 3600 * 1000, "soap");
    EXPECT_EQ(rackMeta(bare, kNow), "2h");
    bare.source = "chrome";
    bare.lastPrice = 4.5;
    EXPECT_EQ(rackMeta(bare, kNow), "2h · Chrome"); // a last price without its date is no last purchase
}

} // namespace
} // namespace orvane
