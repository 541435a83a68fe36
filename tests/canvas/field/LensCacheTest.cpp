/*
 * Checks how LensCache sorts people into lens classes and how a rebuild swaps one set of classes
 * for the next. Relationships are dated against the fixed time from fieldNow, handed to rebuild
 * with that same time, and read back through classOf. Because age is measured from the time passed
 * in, the results do not depend on the day the tests run.
 */
#include "canvas/field/LensCache.h"
#include "FieldTestKit.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

QString daysAgo(double days)
{
    return fieldNow().addMSecs(-static_cast<qint64>(days * 86'400'000)).toString(Qt::ISODate);
}

struct LensRow {
    const char* name;
    std::optional<qint64> ring;
    std::optional<qint64> peak;
    std::optional<QString> lastContact;
    bool muted = false;
    bool hidden = false;
    bool dormant = false;
    LensClass expected;
};

TEST(LensCacheTest, ClassifiesByTheFirstRuleThatApplies)
{
    // Fields fill by position, so the three flags read muted, hidden, dormant. Age matters here
    // only when the ring or the peak is 3 or closer: ring 5 with peak 4 stays active after a year,
    // while peak 2 makes it quiet. Fading starts at exactly 14 days and quiet at exactly 180.
    const LensRow rows[] = {
        {"muted with a recent contact", 1, 1, daysAgo(1), true, false, false, LensClass::unknown},
        {"hidden with a recent contact", 1, 1, daysAgo(1), false, true, false, LensClass::unknown},
        {"dormant without a timestamp", 2, 1, std::nullopt, false, false, true, LensClass::quiet},
        {"no timestamp", 2, 1, std::nullopt, false, false, false, LensClass::unknown},
        {"ring 5, peak 4, a year ago", 5, 4, daysAgo(365), false, false, false, LensClass::active},
        {"ring 5, peak 2, a year ago", 5, 2, daysAgo(365), false, false, false, LensClass::quiet},
        {"ring 5, no peak, no tier", std::nullopt, std::nullopt, daysAgo(365), false, false, false, LensClass::active},
        {"13 days and 23 hours", 2, 2, daysAgo(13.96), false, false, false, LensClass::active},
        {"14 days", 2, 2, daysAgo(14), false, false, false, LensClass::fading},
        {"179 days and 23 hours", 3, 5, daysAgo(179.96), false, false, false, LensClass::fading},
        {"180 days", 3, 5, daysAgo(180), false, false, false, LensClass::quiet},
        {"a contact in the future", 1, 1, daysAgo(-3), false, false, false, LensClass::active},
        {"fractional seconds", 2, 1, QStringLiteral("2026-02-01T12:00:00.250Z"), false, false, false,
         LensClass::fading},
        {"plain seconds with an offset", 2, 1, QStringLiteral("2026-02-01T13:00:00+01:00"), false, false, false,
         LensClass::fading},
        {"free text", 2, 1, QStringLiteral("last Tuesday"), false, false, false, LensClass::unknown},
        {"a date alone", 2, 1, QStringLiteral("2026-02-01"), false, false, false, LensClass::unknown},
        {"a time without a zone", 2, 1, QStringLiteral("2026-02-01T12:00:00"), false, false, false, LensClass::unknown},
    };
    for (const LensRow& row : rows) {
        SCOPED_TRACE(row.name);
        Relationship r = fieldPerson(QStringLiteral("p"), row.ring);
        r.peak_tier = row.peak;
        r.last_interaction_ts = row.lastContact;
        r.user_muted = row.muted;
        r.user_hidden = row.hidden;
        r.is_dormant_strong = row.dormant;
        LensCache cache;
        cache.rebuild({r}, fieldNow());
        EXPECT_EQ(cache.classOf(QStringLiteral("p")), row.expected);
    }
}

TEST(LensCacheTest, RebuildReplacesEveryClass)
{
    LensCache cache;
    EXPECT_LT(cache.builtAt, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));

    Relationship first = fieldPerson(QStringLiteral("a"), 2);
    first.peak_tier = 1;
    first.last_interaction_ts = daysAgo(1);
    Relationship later = first;
    later.last_interaction_ts = daysAgo(20);
    Relationship gone = fieldPerson(QStringLiteral("b"), 2);
    gone.is_dormant_strong = true;

    // Two entries share the id "a" and the later one wins: 20 days ago gives fading, where 1 day
    // ago alone would give active.
    cache.rebuild({first, later, gone}, fieldNow());
    EXPECT_EQ(cache.builtAt, fieldNow());
    EXPECT_EQ(cache.classOf(QStringLiteral("a")), LensClass::fading);
    EXPECT_EQ(cache.classOf(QStringLiteral("b")), LensClass::quiet);

    cache.rebuild({first}, fieldNow().addSecs(30));
    EXPECT_EQ(cache.classes.size(), 1);
    EXPECT_FALSE(cache.classes.contains(QStringLiteral("b")));
    // Someone absent from the table reads as unknown, not as the class they had before.
    EXPECT_EQ(cache.classOf(QStringLiteral("b")), LensClass::unknown);
    EXPECT_EQ(cache.builtAt, fieldNow().addSecs(30));
}

} // namespace
