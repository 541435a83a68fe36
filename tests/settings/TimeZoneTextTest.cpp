/*
 * Checks the sentences and labels that show a time zone to the user, and the search over zone
 * identifiers. Labels covers the pieces, from an offset to a full label. Summary then expects
 * those labels inside whole sentences, and Filter searches the identifiers the system reports. The
 * instant, the locale and the computer's own zone are passed in as arguments, so the clock and
 * zone of the machine running the tests do not decide the outcome.
 */
#include "settings/TimeZoneText.h"

#include "QtPrinters.h"
#include "support/TimeZoneCardDeps.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;

namespace {

const QLocale kEnglishUS(QStringLiteral("en_US"));
// One instant on each side of New York's clock change: the same zone is at UTC-05:00 in January
// and at UTC-04:00 in July.
const QDateTime kJanuary(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC);
const QDateTime kJuly(QDate(2024, 7, 15), QTime(12, 0), Qt::UTC);

QTimeZone namedZone(const char* id)
{
    return QTimeZone(QByteArray(id));
}

const QString kNewYorkWinter = QStringLiteral("Eastern Standard Time (America/New_York, UTC-05:00)");

} // namespace

TEST(TimeZoneText, Labels)
{
    // Seconds east of UTC. 19800 is 5 × 3600 + 30 × 60, hence +05:30; -12600 is minus three and a
    // half hours, so the sign covers hours and minutes together and gives -03:30, not -04:30. Zero
    // drops the digits.
    const struct {
        int seconds;
        const char* label;
    } offsets[] = {
        {0, "UTC"}, {19800, "UTC+05:30"}, {-10800, "UTC-03:00"}, {-12600, "UTC-03:30"}, {50400, "UTC+14:00"},
    };
    for (const auto& row : offsets) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(utcOffsetLabel(row.seconds), QString::fromLatin1(row.label));
    }

    const struct {
        const char* name;
        QTimeZone zone;
        QDateTime at;
        const char* label;
    } zones[] = {
        {"standard time in January", namedZone("America/New_York"), kJanuary,
         "Eastern Standard Time (America/New_York, UTC-05:00)"},
        {"daylight time in July", namedZone("America/New_York"), kJuly,
         "Eastern Daylight Time (America/New_York, UTC-04:00)"},
        {"half-hour zone", namedZone("Asia/Kolkata"), kJuly, "India Standard Time (Asia/Kolkata, UTC+05:30)"},
        // Named by its identifier alone: never a zero offset.
        {"UTC", namedZone("UTC"), kJuly, "UTC (UTC)"},
    };
    for (const auto& row : zones) {
        SCOPED_TRACE(row.name);
        // An identifier missing from the system's zone data gives an invalid zone; stopping here
        // tells that apart from a wrong label.
        ASSERT_TRUE(row.zone.isValid());
        EXPECT_EQ(timeZoneLabel(row.zone, row.at, kEnglishUS), QString::fromUtf8(row.label));
    }

    // Without a name, or with a name that only repeats the identifier, the identifier and the offset.
    EXPECT_EQ(composeTimeZoneLabel("Etc/Somewhere", QString(), -12600), "Etc/Somewhere (UTC-03:30)");
    EXPECT_EQ(composeTimeZoneLabel("Etc/Somewhere", "Etc/Somewhere", 0), "Etc/Somewhere (UTC)");
    EXPECT_EQ(composeTimeZoneLabel("Etc/Somewhere", "Somewhere Time", 3600),
              "Somewhere Time (Etc/Somewhere, UTC+01:00)");
}

TEST(TimeZoneText, Summary)
{
    const QString follows = QStringLiteral("Dates, summaries and facts follow this computer: ") + kNewYorkWinter + '.';
    const QString pinnedHere = QStringLiteral("Dates, summaries and facts are pinned to ") + kNewYorkWinter + '.';
    // Starts with the full stop that ends the "pinned to" sentence, so it is appended directly. It
    // is expected only when the pinned zone differs from the computer's.
    const QString elsewhere = QStringLiteral(". This computer is on ") + kNewYorkWinter + '.';
    const struct {
        const char* name;
        std::optional<UserTimezoneSettings> settings;
        QString summary;
    } rows[] = {
        {"not loaded", std::nullopt, follows},
        {"following, whatever the server says is in force", UserTimezoneSettings{std::nullopt, true, "Asia/Tokyo"},
         follows},
        {"pinned to this computer's zone", orvane::testing::pinned("America/New_York"), pinnedHere},
        {"pinned elsewhere", orvane::testing::pinned("Asia/Tokyo"),
         "Dates, summaries and facts are pinned to Japan Standard Time (Asia/Tokyo, UTC+09:00)" + elsewhere},
        {"pinned to a zone this system does not know", orvane::testing::pinned("Mars/Olympus_Mons"),
         "Dates, summaries and facts are pinned to Mars/Olympus_Mons" + elsewhere},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // New York plays the computer's zone in each row. With the January instant its label is
        // the winter one in the expected texts.
        EXPECT_EQ(effectiveTimeZoneSummary(row.settings, namedZone("America/New_York"), kJanuary, kEnglishUS),
                  row.summary);
    }
}

TEST(TimeZoneText, Filter)
{
    const QStringList all = knownTimeZoneIdentifiers();
    ASSERT_TRUE(all.contains("America/New_York"));
    ASSERT_TRUE(std::is_sorted(all.cbegin(), all.cend()));
    // Picked from the system's own list, since the set of American zones depends on the installed
    // zone data. Appending in list order matters, because the comparison below is ordered.
    QStringList american;
    for (const QString& id : all) {
        if (id.startsWith("America/"))
            american.append(id);
    }

    const struct {
        const char* query;
        QStringList matches;
    } rows[] = {
        {"   ", all},
        {"\n", all},
        {"new york", {"America/New_York"}},
        {"  NEW YORK ", {"America/New_York"}},
        {"america", american},
        {"no such place", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query);
        EXPECT_EQ(filterTimeZoneIdentifiers(row.query, all, kEnglishUS), row.matches);
    }

    // A word of the localized name alone: New York's identifier holds no "eastern".
    const QStringList eastern = filterTimeZoneIdentifiers("Eastern", all, kEnglishUS);
    EXPECT_TRUE(eastern.contains("America/New_York"));
    EXPECT_FALSE(eastern.contains("Asia/Tokyo"));
    // The given order is kept, whatever it is; an identifier the system does not know matches by itself alone.
    EXPECT_EQ(filterTimeZoneIdentifiers("o", {"Mars/Olympus_Mons", "Asia/Tokyo", "Europe/Oslo"}, kEnglishUS),
              (QStringList{"Mars/Olympus_Mons", "Asia/Tokyo", "Europe/Oslo"}));
    // Tokyo matches through its name, "Japan Standard Time". The Mars identifier has no name to
    // search and does not hold the word itself.
    EXPECT_EQ(filterTimeZoneIdentifiers("standard", {"Mars/Olympus_Mons", "Asia/Tokyo"}, kEnglishUS),
              QStringList{"Asia/Tokyo"});
}
