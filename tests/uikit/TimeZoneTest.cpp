/*
 * Exercises the app-wide time zone override and what depends on it: the revision counter, the
 * stored pin for an account, the formatter cache and the day-string helpers. The override, the
 * counter and the cache are global, so a test sets the zone first and then calls the function
 * under test, and the fixture clears the override around each test. Plain calendar days must
 * survive any zone, while timestamps are converted to the zone in effect. The settings decoder is
 * tested apart from the fixture, as it needs no zone.
 */
#include "foundation/time/AppTimeZone.h"
#include "foundation/time/UserTimezoneSettings.h"

#include "foundation/defaults/Defaults.h"

#include <QSignalSpy>

#include <thread>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

const QString kAccount = QStringLiteral("6f1c0d8e-user");

// Clearing the override before and after keeps a zone left by one test from reaching the next,
// also when a test stops early.
class AppTimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override { setAppTimeZone(std::nullopt); }
    void TearDown() override { setAppTimeZone(std::nullopt); }

    static void useZone(const char* id) { setAppTimeZone(QTimeZone(QByteArray(id))); }
    // The counter is shared by the whole process and the fixture's own resets can move it, so
    // tests compare it with a start value and not with a fixed number.
    int revision() const { return AppTimeZoneRevision::shared().value(); }

    // GoogleTest builds a new fixture object for each test, so no pin carries over from another
    // test.
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
};

TEST_F(AppTimeZoneTest, OverrideChangesBumpTheRevisionOnlyOnARealChange)
{
    EXPECT_EQ(effectiveTimeZone().id(), QTimeZone::systemTimeZoneId());
    const int start = revision();
    useZone("America/Los_Angeles");
    EXPECT_EQ(revision(), start + 1);
    EXPECT_EQ(effectiveTimeZone().id(), QByteArray("America/Los_Angeles"));

    // The same identifier again: the cache is emptied, the revision stays.
    const auto before = dateFormatter(QStringLiteral("yyyy-MM-dd"), true);
    // `before` keeps the old formatter alive, so the new one cannot reuse its address and the
    // pointer comparison below proves that a new object was made.
    useZone("America/Los_Angeles");
    EXPECT_EQ(revision(), start + 1);
    EXPECT_NE(dateFormatter(QStringLiteral("yyyy-MM-dd"), true).get(), before.get());

    setAppTimeZone(std::nullopt);
    EXPECT_EQ(revision(), start + 2);
    // Clearing an override that is already clear is no change either, so the count stays at start
    // + 2.
    setAppTimeZone(std::nullopt);
    EXPECT_EQ(revision(), start + 2);
}

TEST_F(AppTimeZoneTest, ApplyingSettingsKeepsThePinPerAccount)
{
    const QString pinKey = QStringLiteral("timeZonePin:") + kAccount;
    EXPECT_EQ(timeZonePinKey(kAccount), pinKey);

    // The first argument says whether the zone is automatic. With false the given identifier
    // becomes the override and is stored as the account's pin.
    applyTimeZoneSetting(false, QStringLiteral("Asia/Tokyo"), kAccount, *defaults);
    EXPECT_EQ(effectiveTimeZone().id(), QByteArray("Asia/Tokyo"));
    EXPECT_EQ(defaults->stringValue(pinKey), QStringLiteral("Asia/Tokyo"));

    // With automatic on, the identifier passed along is ignored: the override is dropped and the
    // pin is removed, not merely left unused.
    applyTimeZoneSetting(true, QStringLiteral("Asia/Tokyo"), kAccount, *defaults);
    EXPECT_EQ(effectiveTimeZone().id(), QTimeZone::systemTimeZoneId());
    EXPECT_FALSE(defaults->contains(pinKey));

    // An identifier the system does not know: the system zone stays, the pin is stored unchanged,
    // and with no override before, the revision does not move.
    const int start = revision();
    applyTimeZoneSetting(false, QStringLiteral("Mars/Olympus_Mons"), kAccount, *defaults);
    EXPECT_EQ(effectiveTimeZone().id(), QTimeZone::systemTimeZoneId());
    EXPECT_EQ(defaults->stringValue(pinKey), QStringLiteral("Mars/Olympus_Mons"));
    EXPECT_EQ(revision(), start);

    // Without an account nothing is stored.
    applyTimeZoneSetting(false, QStringLiteral("Europe/Berlin"), std::nullopt, *defaults);
    EXPECT_EQ(effectiveTimeZone().id(), QByteArray("Europe/Berlin"));
    // The one key left is the pin from the step before; Berlin took effect without adding another.
    EXPECT_EQ(defaults->keys(), QStringList{pinKey});
}

TEST_F(AppTimeZoneTest, PinnedZoneAppliesOnlyWithAnAccountAndAPin)
{
    defaults->setString(timeZonePinKey(kAccount), QStringLiteral("Europe/Paris"));
    applyPinnedTimeZone(kAccount, *defaults);
    EXPECT_EQ(effectiveTimeZone().id(), QByteArray("Europe/Paris"));

    // Having no account clears the override that the previous step set; it does not keep it.
    applyPinnedTimeZone(std::nullopt, *defaults);
    EXPECT_EQ(effectiveTimeZone().id(), QTimeZone::systemTimeZoneId());

    // An override is set first so that falling back to the system zone is a visible change. The
    // same is done below for a pin that names an unknown zone.
    useZone("Europe/Paris");
    applyPinnedTimeZone(QStringLiteral("another-user"), *defaults);
    EXPECT_EQ(effectiveTimeZone().id(), QTimeZone::systemTimeZoneId());

    defaults->setString(timeZonePinKey(kAccount), QStringLiteral("Nowhere/Unknown"));
    useZone("Europe/Paris");
    applyPinnedTimeZone(kAccount, *defaults);
    EXPECT_EQ(effectiveTimeZone().id(), QTimeZone::systemTimeZoneId());
}

TEST_F(AppTimeZoneTest, FormattersAreCachedPerFlagZoneAndPattern)
{
    const auto posix = dateFormatter(QStringLiteral("MMM"), true);
    const auto local = dateFormatter(QStringLiteral("MMM"), false);
    EXPECT_NE(posix.get(), local.get());
    EXPECT_EQ(dateFormatter(QStringLiteral("MMM"), true).get(), posix.get());
    EXPECT_EQ(posix->locale(), QLocale::c());

    // Changing the zone gives another formatter for the same flag and pattern, built for the new
    // zone.
    useZone("Asia/Kolkata");
    const auto kolkata = dateFormatter(QStringLiteral("MMM"), true);
    EXPECT_NE(kolkata.get(), posix.get());
    EXPECT_EQ(kolkata->timeZone().id(), QByteArray("Asia/Kolkata"));
    clearDateFormatterCache();
    EXPECT_NE(dateFormatter(QStringLiteral("MMM"), true).get(), kolkata.get());

    // The app zone is still Asia/Kolkata here, so this shows that the UTC formatters ignore the
    // override while being cached per flag as well.
    const auto utc = utcDateFormatter(QStringLiteral("MMM yyyy"), true);
    EXPECT_EQ(utc->timeZone().id(), QByteArray("UTC"));
    EXPECT_EQ(utcDateFormatter(QStringLiteral("MMM yyyy"), true).get(), utc.get());
    EXPECT_NE(utcDateFormatter(QStringLiteral("MMM yyyy"), false).get(), utc.get());
}

TEST_F(AppTimeZoneTest, ValidDayString)
{
    struct Case {
        std::optional<QString> text;
        std::optional<QString> expected;
    };
    // The first ten characters decide, and they must form a real date: 2024 has a 29 February and
    // 2026 has not. A time or offset after them is not applied, so 23:59 at -07:00 stays on 3 May.
    // "not a day!" is exactly ten characters long, so its length alone cannot reject it.
    const Case cases[] = {
        {QStringLiteral("2026-05-03"), QStringLiteral("2026-05-03")},
        {QStringLiteral("2026-05-03T23:59:00-07:00"), QStringLiteral("2026-05-03")},
        {QStringLiteral("2024-02-29 and more"), QStringLiteral("2024-02-29")},
        {QStringLiteral("2026-02-29"), std::nullopt},
        {QStringLiteral("2026-13-01"), std::nullopt},
        {QStringLiteral("2026-04-31"), std::nullopt},
        {QStringLiteral("2026-5-3"), std::nullopt},
        {QStringLiteral("not a day!"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validDayString(c.text), c.expected) << c.text.value_or(QStringLiteral("<absent>")).toStdString();
}

TEST_F(AppTimeZoneTest, LocalDayStringAcrossMidnightWestAndEastOfUtc)
{
    struct Case {
        const char* zone;
        const char* timestamp;
        std::optional<QString> expected;
    };
    // In May New York is four hours behind UTC, so 00:30Z on 3 May is 20:30 on 2 May there. Tokyo
    // is nine hours ahead, so 23:30Z on 2 May is 08:30 on 3 May. A bare date names no instant and
    // comes back unchanged in both zones.
    const Case cases[] = {
        {"America/New_York", "2026-05-03T00:30:00Z", QStringLiteral("2026-05-02")},
        {"America/New_York", "2026-05-03T00:30:00.250Z", QStringLiteral("2026-05-02")},
        {"Asia/Tokyo", "2026-05-02T23:30:00Z", QStringLiteral("2026-05-03")},
        {"Asia/Tokyo", "2026-05-02T23:30:00+00:00", QStringLiteral("2026-05-03")},
        {"UTC", "2026-05-02T23:30:00Z", QStringLiteral("2026-05-02")},
        {"America/New_York", "2026-05-03", QStringLiteral("2026-05-03")},
        {"Asia/Tokyo", "2026-05-03", QStringLiteral("2026-05-03")},
        {"Asia/Tokyo", "", std::nullopt},
        {"Asia/Tokyo", "yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        useZone(c.zone);
        EXPECT_EQ(localDayString(QString::fromLatin1(c.timestamp)), c.expected) << c.zone << " " << c.timestamp;
    }
    EXPECT_EQ(localDayString(std::nullopt), std::nullopt);
}

TEST_F(AppTimeZoneTest, DayStringsKeepTheirCalendarDayInEveryZone)
{
    // The zones lie on both sides of UTC, from seven hours behind in May to fourteen ahead, so a
    // conversion through UTC in either direction would move the day in one of them.
    for (const char* zone : {"America/Los_Angeles", "UTC", "Pacific/Kiritimati"}) {
        useZone(zone);
        EXPECT_EQ(reformatDayString(QStringLiteral("2026-05-03"), QStringLiteral("MMM yyyy"), true),
                  QStringLiteral("May 2026"))
            << zone;
        // Converted to Los Angeles time this midnight would fall on 30 April and print "Apr";
        // keeping the written day gives "May".
        EXPECT_EQ(reformatDayString(QStringLiteral("2026-05-01T00:00:00Z"), QStringLiteral("MMM"), true),
                  QStringLiteral("May"))
            << zone;
        EXPECT_EQ(reformatDayString(QStringLiteral("2026-05-1"), QStringLiteral("MMM"), true), std::nullopt);

        const auto noon = noonOfDay(QStringLiteral("2026-05-03"));
        ASSERT_TRUE(noon.has_value());
        const QDateTime local = noon->toTimeZone(QTimeZone(QByteArray(zone)));
        EXPECT_EQ(local.date(), QDate(2026, 5, 3)) << zone;
        EXPECT_EQ(local.time(), QTime(12, 0)) << zone;
    }
    useZone("America/Los_Angeles");
    // Noon in Los Angeles in May is at UTC-7, hence 19:00 UTC.
    EXPECT_EQ(noonOfDay(QStringLiteral("2026-05-03"))->toUTC(), QDateTime(QDate(2026, 5, 3), QTime(19, 0), Qt::UTC));
    EXPECT_EQ(noonOfDay(QStringLiteral("May 3")), std::nullopt);
}

TEST_F(AppTimeZoneTest, LastOrderDayPrefersMilliseconds)
{
    useZone("America/Los_Angeles");
    // 2026-05-03T02:00:00Z is still 2 May in Los Angeles.
    const qint64 ms = QDateTime(QDate(2026, 5, 3), QTime(2, 0), Qt::UTC).toMSecsSinceEpoch();
    // Both values are given and differ, which shows that the milliseconds win; the text is only
    // the fallback when they are absent.
    EXPECT_EQ(lastOrderDay(ms, QStringLiteral("2026-01-01")), QStringLiteral("2026-05-02"));
    EXPECT_EQ(lastOrderDay(std::nullopt, QStringLiteral("2026-01-01")), QStringLiteral("2026-01-01"));
    EXPECT_EQ(lastOrderDay(std::nullopt, std::nullopt), std::nullopt);
}

TEST_F(AppTimeZoneTest, RevisionFromAnotherThreadArrivesOnTheMainThread)
{
    AppTimeZoneRevision& rev = AppTimeZoneRevision::shared();
    QSignalSpy changed(&rev, &AppTimeZoneRevision::changed);
    const int start = rev.value();
    std::thread worker([] { bumpTimeZoneRevision(); });
    // Joining first means that the worker has finished its bump, so an unchanged value below is
    // due to queueing and not to a slow thread.
    worker.join();
    EXPECT_EQ(rev.value(), start); // queued, not yet applied
    // wait() runs the event loop, which delivers the queued change; it gives up after five
    // seconds.
    EXPECT_TRUE(changed.wait(5000));
    EXPECT_EQ(rev.value(), start + 1);
}

TEST(UserTimezoneSettings, DecodesAndEncodes)
{
    // A key the decoder does not know, here "extra", does not make it fail.
    const auto full = UserTimezoneSettings::decode(
        QJsonObject{{"timezone", "Europe/Paris"}, {"auto", false}, {"effective", "Europe/Paris"}, {"extra", 1}});
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->timezone, QStringLiteral("Europe/Paris"));
    EXPECT_FALSE(full->automatic);
    EXPECT_EQ(full->effective, QStringLiteral("Europe/Paris"));

    const auto noChoice = UserTimezoneSettings::decode(QJsonObject{{"auto", true}, {"effective", "UTC"}});
    ASSERT_TRUE(noChoice.has_value());
    EXPECT_EQ(noChoice->timezone, std::nullopt);
    // An absent choice is left out of the encoded object, and the round trip below gives back an
    // equal value.
    EXPECT_FALSE(noChoice->encode().contains(QStringLiteral("timezone")));
    const auto roundTrip = UserTimezoneSettings::decode(noChoice->encode());
    ASSERT_TRUE(roundTrip.has_value());
    EXPECT_EQ(*roundTrip, *noChoice);
    EXPECT_NE(*noChoice, *full);

    // "auto" is required and must be a JSON boolean: a missing key and the string "true" both fail
    // the decoding.
    EXPECT_FALSE(UserTimezoneSettings::decode(QJsonObject{{"effective", "UTC"}}).has_value());
    EXPECT_FALSE(UserTimezoneSettings::decode(QJsonObject{{"auto", "true"}, {"effective", "UTC"}}).has_value());
}

} // namespace
