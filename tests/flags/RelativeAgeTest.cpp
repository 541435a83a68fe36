/*
 * Checks the short age texts ("5m ago") and the day count between a timestamp and now. Most cases
 * pass a fixed `now`, while one check in each of two tests uses the live clock. The age text goes
 * by elapsed seconds alone, whereas the day count goes by the calendar of a time zone, given as an
 * argument or pinned for the whole application.
 */
#include "foundation/time/RelativeAge.h"

#include "foundation/time/AppTimeZone.h"
#include "foundation/time/Clock.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

TEST(RelativeAgeTest, UnitsByElapsedTime)
{
    constexpr qint64 kMinute = 60;
    constexpr qint64 kHour = 60 * kMinute;
    constexpr qint64 kDay = 24 * kHour;
    struct Case {
        // Fractional so that 59.9 can probe just under a minute; a negative value is a date in the
        // future.
        double secondsAgo;
        const char* text;
    };
    // Counts are rounded down, with a month taken as 30 days and a year as 365. So 29 days 23
    // hours is still 4 weeks, and 364 days is 12 months (364 / 30 = 12.1) before 365 turns into 1
    // year.
    const Case cases[] = {
        {59.9, "just now"},
        {-kHour, "just now"},
        {0, "just now"},
        {60, "1m ago"},
        {3599, "59m ago"},
        {3600, "1h ago"},
        {86399, "23h ago"},
        {86400, "1d ago"},
        {604799, "6d ago"},
        {604800, "1w ago"},
        {29 * kDay + 23 * kHour, "4w ago"},
        {30 * kDay, "1mo ago"},
        {364 * kDay, "12mo ago"},
        {365 * kDay, "1y ago"},
        {730 * kDay, "2y ago"},
    };
    for (const Case& c : cases) {
        const QDateTime date = kNow.addMSecs(-qint64(c.secondsAgo * 1000));
        EXPECT_EQ(relativeAge(date, kNow), QLatin1String(c.text)) << c.secondsAgo;
    }
    EXPECT_EQ(relativeAge(std::nullopt, kNow), QStringLiteral("Never"));
    // The plain form reads the live clock.
    EXPECT_EQ(relativeAge(Clock::live()->now().addSecs(-2 * kHour - 60)), QStringLiteral("2h ago"));
}

TEST(RelativeAgeTest, DaysSinceCountsCalendarDaysInTheZone)
{
    const QTimeZone utc(QByteArrayLiteral("UTC"));
    const QTimeZone newYork(QByteArrayLiteral("America/New_York"));
    ASSERT_TRUE(newYork.isValid());
    struct Case {
        const char* why;
        std::optional<QString> text;
        QDateTime now;
        QTimeZone zone;
        std::optional<qint64> days;
    };
    // A day counts once the same local time is reached again, so 47 hours is 1 day although the
    // dates are two apart. Future times round toward zero: 25 hours ahead is -1, 23 hours is 0.
    // Clock changes do not shift this: 23 real hours from noon to noon make a day, 24 from noon to
    // 11:00 do not. A date without a time is unreadable.
    const Case cases[] = {
        {"absent", std::nullopt, kNow, utc, std::nullopt},
        {"unreadable", QStringLiteral("2026-06-14"), kNow, utc, std::nullopt},
        {"47 hours ago", QStringLiteral("2026-06-13T13:00:00Z"), kNow, utc, 1},
        {"48 hours ago", QStringLiteral("2026-06-13T12:00:00.000Z"), kNow, utc, 2},
        {"25 hours ahead", QStringLiteral("2026-06-16T13:00:00Z"), kNow, utc, -1},
        {"23 hours ahead", QStringLiteral("2026-06-16T11:00:00+00:00"), kNow, utc, 0},
        {"one minute past midnight is no day", QStringLiteral("2026-06-14T23:59:00Z"),
         QDateTime(QDate(2026, 6, 15), QTime(0, 1), Qt::UTC), utc, 0},
        {"noon to noon across the spring change (23 h)", QStringLiteral("2024-03-09T12:00:00-05:00"),
         QDateTime(QDate(2024, 3, 10), QTime(12, 0), newYork), newYork, 1},
        {"noon to 11:00 across the autumn change (24 h)", QStringLiteral("2024-11-02T12:00:00-04:00"),
         QDateTime(QDate(2024, 11, 3), QTime(11, 0), newYork), newYork, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(daysSince(c.text, c.now, c.zone), c.days) << c.why;
}

TEST(RelativeAgeTest, DaysSinceFollowsThePinnedZone)
{
    // 23 hours in UTC terms, but noon to noon on New York's calendar across its spring change.
    const QString start = QStringLiteral("2024-03-09T17:00:00Z");
    // The start, 17:00 UTC, is noon in New York at five hours behind; after the change it is four
    // behind, so 16:00 UTC is noon again.
    const QDateTime now(QDate(2024, 3, 10), QTime(16, 0), Qt::UTC);
    struct Case {
        QByteArray zone;
        qint64 days;
    };
    for (const Case& c : {Case{"America/New_York", 1}, Case{"UTC", 0}}) {
        setAppTimeZone(QTimeZone(c.zone));
        EXPECT_EQ(daysSince(start, now), c.days) << c.zone.toStdString();
    }
    // The pinned zone is shared by the whole process, so it is released here before it can affect
    // the check below or later tests.
    setAppTimeZone(std::nullopt);
    // The plain form reads the live clock; two extra hours absorb a daylight-saving change in the
    // system zone.
    EXPECT_EQ(daysSince(Clock::live()->now().addDays(-3).addSecs(-7200).toString(Qt::ISODate)), 3);
}

} // namespace
} // namespace orvane
