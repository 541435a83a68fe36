/*
 * Checks how relationships are classed as active, fading, quiet or unknown from flags, closeness
 * and days of silence, and how the results feed counts, a suggested contact, captions and the look
 * of each dot. Time enters as a fixed instant passed to the calls that need it. Most records start
 * from one builder whose result is close enough for the days alone to decide, and a test then
 * changes the fields it is about. Classification comes first because the counts and the suggestion
 * depend on it.
 */
#include "graph/LensClassifier.h"

#include "foundation/strict/Strict.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Day counts are measured from this instant, so results do not depend on when the tests run.
const QDateTime kLensNow = QDateTime::fromString(QStringLiteral("2026-06-01T12:00:00Z"), Qt::ISODate);

QString daysAgo(double days)
{
    // Fractions of a day are kept as milliseconds, and a negative count lands in the future: -2.5
    // gives a time 216,000,000 ms after kLensNow.
    return strict::formatIso8601(kLensNow.addMSecs(-qint64(days * 86'400'000.0)), true);
}

// Once close (ring 1) and last in touch `days` ago.
Relationship person(const QString& peer, double days, std::optional<double> score = std::nullopt)
{
    // Ring 1 passes the closeness check, so the class follows from the days until a test sets
    // something else.
    Relationship r;
    r.peer_id = peer;
    r.channel = QStringLiteral("imessage");
    r.tier = 1;
    r.last_interaction_ts = daysAgo(days);
    r.lifetime_score = score;
    return r;
}

TEST(LensClassifierTest, CanvasLensRawValues)
{
    for (const CanvasLens lens : kAllCanvasLenses)
        EXPECT_EQ(canvasLensFromRawValue(rawValue(lens)), lens);
    EXPECT_EQ(rawValue(CanvasLens::fading), "fading");
    // Parsing is exact in case and spacing. "active" is the name of a class, not of a lens, so it
    // is refused as well.
    for (const char* other : {"Now", " now", "", "quiet ", "active"})
        EXPECT_EQ(canvasLensFromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(LensClassifierTest, ClassBoundariesByDaysOfSilence)
{
    struct Case {
        double days;
        LensClass expected;
        qint64 dayCount;
    };
    // Each limit belongs to the longer silence: 13.9 days is still active and 14 is fading, 179.9
    // is still fading and 180 is quiet. Part days are dropped from the count, and a contact in the
    // future counts as 0 days, not as a negative number.
    const Case cases[] = {
        {13.9, LensClass::active, 13}, {14, LensClass::fading, 14},  {179.9, LensClass::fading, 179},
        {180, LensClass::quiet, 180},  {-2.5, LensClass::active, 0},
    };
    for (const Case& c : cases) {
        const Relationship r = person("p1", c.days);
        EXPECT_EQ(LensClassifier::classify(r, kLensNow), c.expected) << c.days;
        EXPECT_EQ(LensClassifier::daysSinceLastContact(r, kLensNow), c.dayCount) << c.days;
    }

    // Both written forms and an offset read as the same instant; a date alone or
    // no date is unreadable.
    Relationship r = person("p1", 0);
    // Noon UTC on 1 May is 31 days before kLensNow. The second time is 250 ms earlier, and 31 days
    // plus 250 ms still counts as 31; the third is noon UTC once its two-hour offset is taken off.
    for (const char* ts : {"2026-05-01T12:00:00Z", "2026-05-01T11:59:59.750Z", "2026-05-01T14:00:00+02:00"}) {
        r.last_interaction_ts = QString::fromLatin1(ts);
        EXPECT_EQ(LensClassifier::daysSinceLastContact(r, kLensNow), 31) << ts;
    }
    for (const std::optional<QString>& ts :
         {std::optional<QString>(), std::optional<QString>("2026-05-01"), std::optional<QString>("yesterday")}) {
        r.last_interaction_ts = ts;
        // An unreadable time gives no count rather than 0, which would pass for a contact made
        // today.
        EXPECT_EQ(LensClassifier::daysSinceLastContact(r, kLensNow), std::nullopt);
        EXPECT_EQ(LensClassifier::classify(r, kLensNow), LensClass::unknown);
    }
}

TEST(LensClassifierTest, FlagsAndOnceCloseDecideFirst)
{
    // Muting is tested before dormancy: with both flags set the result is unknown, not quiet.
    Relationship mutedDormant = person("p1", 30);
    mutedDormant.user_muted = true;
    mutedDormant.is_dormant_strong = true;
    EXPECT_EQ(LensClassifier::classify(mutedDormant, kLensNow), LensClass::unknown);
    Relationship hidden = person("p1", 30);
    hidden.user_hidden = true;
    EXPECT_EQ(LensClassifier::classify(hidden, kLensNow), LensClass::unknown);

    // Strongly dormant wins even without any time or closeness.
    Relationship dormant = person("p1", 1);
    // Ring 5 and a missing time would each keep a record out of quiet on their own, so the result
    // can come only from the dormant flag.
    dormant.tier = 5;
    dormant.last_interaction_ts.reset();
    dormant.is_dormant_strong = true;
    EXPECT_EQ(LensClassifier::classify(dormant, kLensNow), LensClass::quiet);

    struct Case {
        const char* name;
        std::optional<qint64> peak, effective, tier;
        LensClass expected;
    };
    // Each row is 30 days silent, so fading means the person counted as once close and active
    // means not. A peak of 2 is enough even on ring 5, but a peak of 3 is not. With no peak set,
    // ring 3 is the last that counts, and the effective ring is used ahead of the plain one in
    // both directions.
    const Case cases[] = {
        {"peak 2 on ring 5", 2, 5, std::nullopt, LensClass::fading},
        {"peak 3 on ring 5", 3, std::nullopt, 5, LensClass::active},
        {"tier 3", std::nullopt, std::nullopt, 3, LensClass::fading},
        {"tier 4", std::nullopt, std::nullopt, 4, LensClass::active},
        {"effective 4 over tier 1", std::nullopt, 4, 1, LensClass::active},
        {"effective 3 over tier 5", std::nullopt, 3, 5, LensClass::fading},
        {"no ring", std::nullopt, std::nullopt, std::nullopt, LensClass::active},
    };
    for (const Case& c : cases) {
        Relationship r = person("p1", 30);
        r.peak_tier = c.peak;
        r.effective_tier = c.effective;
        r.tier = c.tier;
        EXPECT_EQ(LensClassifier::classify(r, kLensNow), c.expected) << c.name;
    }
}

TEST(LensClassifierTest, CountsCoverEveryRecord)
{
    EXPECT_EQ(LensClassifier::counts({}, kLensNow), (LensClassifier::Counts{0, 0, 0}));
    Relationship muted = person("m", 30);
    muted.user_muted = true;
    Relationship dormant = person("d", 3);
    dormant.is_dormant_strong = true;
    Relationship unreadable = person("u", 0);
    unreadable.last_interaction_ts = QStringLiteral("soon");
    const QList<Relationship> people{person("a", 2), person("f1", 20), person("f2", 100), person("q", 400),
                                     muted,          dormant,          unreadable};
    // The fields are total, fading and quiet. The total takes in all seven records, including the
    // muted and the unreadable one, which add to neither of the others. Fading is f1 and f2; quiet
    // is q and the dormant d, although d was in touch 3 days ago.
    EXPECT_EQ(LensClassifier::counts(people, kLensNow), (LensClassifier::Counts{7, 2, 2}));
}

TEST(LensClassifierTest, GoingQuietCandidate)
{
    const auto pick = [](const QList<Relationship>& people, const std::optional<QString>& pinned = std::nullopt,
                         const QHash<QString, QString>& dismissed = {}) {
        const std::optional<Relationship> r = LensClassifier::goingQuietCandidate(people, pinned, dismissed, kLensNow);
        return r ? r->peer_id : QStringLiteral("(none)");
    };
    Relationship muted = person("muted", 30, 50);
    muted.user_muted = true;
    Relationship hidden = person("hidden", 30, 50);
    hidden.user_hidden = true;
    Relationship dormant = person("dormant", 30, 50);
    dormant.is_dormant_strong = true;
    Relationship distant = person("distant", 30, 50);
    distant.tier = 5;
    // Each of these fails to be fading for a different reason: a flag, a distant ring, or a
    // silence just outside 14 to 179 days. Their score of 50 beats the scores added below, so a
    // record let through by mistake would win and show up.
    const QList<Relationship> others{
        muted, hidden, dormant, distant, person("recent", 13, 50), person("gone", 180, 50)};
    EXPECT_EQ(pick(others), "(none)");
    EXPECT_EQ(pick({}), "(none)");

    QList<Relationship> people = others;
    // The highest score wins, not the longest silence: "top" at 40 days beats "b" at 179. These
    // three follow the six records above, which puts "top" at index 7.
    people << person("a", 20, 5) << person("top", 40, 9) << person("b", 179, 5);
    EXPECT_EQ(pick(people), "top");
    EXPECT_EQ(pick(people, QStringLiteral("top")),
              "a"); // pinned never, equal scores → the earliest

    // A dismissal holds while the last contact is the one it was dismissed at.
    const QString topSeen = *people[7].last_interaction_ts;
    EXPECT_EQ(pick(people, std::nullopt, {{"top", topSeen}}), "a");
    // The dismissal was stored with a time of 41 days ago, but the last contact was 40 days ago,
    // so it no longer applies.
    EXPECT_EQ(pick(people, std::nullopt, {{"top", daysAgo(41)}}), "top");
    // A newer contact ends the dismissal. At 15 days the person is still fading and can be
    // suggested again.
    people[7].last_interaction_ts = daysAgo(15);
    EXPECT_EQ(pick(people, std::nullopt, {{"top", topSeen}}), "top");

    // A missing score ranks as 0: it beats -1 here, and in the next line it ties with 0.0, where
    // the earlier record wins.
    EXPECT_EQ(pick({person("neg", 20, -1), person("none", 20)}), "none");
    EXPECT_EQ(pick({person("none", 20), person("zero", 20, 0.0)}), "none");
}

TEST(LensClassifierTest, Captions)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // The lens picks which of the three counts is shown, and that count alone chooses between
    // "person" and "people", with 0 taking the plural.
    EXPECT_EQ(LensClassifier::caption(CanvasLens::now, {1, 0, 0}, us), "1 person, weighted by closeness");
    EXPECT_EQ(LensClassifier::caption(CanvasLens::now, {0, 0, 0}, us), "0 people, weighted by closeness");
    EXPECT_EQ(LensClassifier::caption(CanvasLens::fading, {9, 1, 5}, us),
              QStringLiteral("1 person going quiet \u2014 worth a nudge"));
    EXPECT_EQ(LensClassifier::caption(CanvasLens::fading, {9, 2, 5}, us),
              QStringLiteral("2 people going quiet \u2014 worth a nudge"));
    EXPECT_EQ(LensClassifier::caption(CanvasLens::quiet, {0, 0, 1234}, us), "1,234 people you used to be close to");
    // The locale changes only the digit grouping; the words stay English.
    EXPECT_EQ(LensClassifier::caption(CanvasLens::quiet, {0, 0, 1234}, de), "1.234 people you used to be close to");
    EXPECT_EQ(LensClassifier::caption(CanvasLens::quiet, {0, 0, 1}, de), "1 person you used to be close to");

    // A graph larger than the people kept says which were counted; one no larger reads as above.
    EXPECT_EQ(LensClassifier::caption(CanvasLens::now, {25000, 37, 12}, 180000, us),
              "The closest 25,000 of 180,000 people, weighted by closeness");
    EXPECT_EQ(LensClassifier::caption(CanvasLens::fading, {25000, 37, 12}, 180000, us),
              "37 people going quiet — worth a nudge, among the closest 25,000");
    EXPECT_EQ(LensClassifier::caption(CanvasLens::quiet, {25000, 37, 12}, 180000, de),
              "12 people you used to be close to, among the closest 25.000");
    EXPECT_EQ(LensClassifier::caption(CanvasLens::now, {1204, 37, 12}, 1204, us),
              "1,204 people, weighted by closeness");
    EXPECT_EQ(LensClassifier::caption(CanvasLens::now, {1204, 37, 12}, 0, us), "1,204 people, weighted by closeness");

    // Entries of the answer that couldn't be read are said after the people, under every lens; none, nothing is.
    EXPECT_EQ(LensClassifier::caption(CanvasLens::now, {19999, 37, 12}, 19999, 1, us),
              "19,999 people, weighted by closeness. 1 entry in Nembry's answer couldn't be read.");
    EXPECT_EQ(LensClassifier::caption(CanvasLens::quiet, {25000, 37, 12}, 180000, 1234, de),
              "12 people you used to be close to, among the closest 25.000. 1.234 entries in Nembry's answer couldn't "
              "be read.");
    EXPECT_EQ(LensClassifier::caption(CanvasLens::now, {1204, 37, 12}, 1204, 0, us),
              "1,204 people, weighted by closeness");
}

TEST(LensClassifierTest, DotOpacityAlphaAndRadius)
{
    struct Case {
        bool muted, dormant;
        qint64 recent;
        std::optional<qint64> ring;
        double opacity;
    };
    // The expected values are a base times one factor. The base is 0.7 for rings 0 to 4, and 0.55
    // for higher rings or none. The factor is 0.15 if muted, else 0.45 if dormant, else 0.6 if the
    // recent count is 0, else 1. So the first row is 0.7 * 0.15 = 0.105, although that person is
    // also dormant. A recent count of -1 is not 0 and keeps the full 0.55.
    const Case cases[] = {
        {true, true, 5, 1, 0.105},   {false, true, 5, 4, 0.315},  {false, false, 5, 2, 0.7},
        {false, false, 0, 3, 0.42},  {true, false, 0, 5, 0.0825}, {false, true, 0, std::nullopt, 0.2475},
        {false, false, -1, 9, 0.55}, {false, false, 0, 0, 0.42},  {false, false, 0, std::nullopt, 0.33},
    };
    for (const Case& c : cases) {
        Relationship r = person("p1", 1);
        r.user_muted = c.muted;
        r.is_dormant_strong = c.dormant;
        r.msg_count_30d = c.recent;
        r.tier = c.ring;
        // The products are not exact in binary, so the comparison allows a few units in the last
        // place.
        EXPECT_DOUBLE_EQ(LensClassifier::dotOpacity(r), c.opacity) << c.opacity;
    }

    // A dot outside the chosen lens keeps 12% of its opacity: 0.7 * 0.12 = 0.084. The now lens
    // leaves opacity unchanged, and a dot whose class matches the lens gets 0.95 whatever it had
    // before.
    EXPECT_DOUBLE_EQ(LensClassifier::lensAlpha(LensClass::unknown, CanvasLens::fading, 0.7), 0.084);
    EXPECT_DOUBLE_EQ(LensClassifier::lensAlpha(LensClass::active, CanvasLens::quiet, 0.5), 0.06);
    EXPECT_DOUBLE_EQ(LensClassifier::lensAlpha(LensClass::quiet, CanvasLens::fading, 0.5), 0.06);
    EXPECT_DOUBLE_EQ(LensClassifier::lensAlpha(LensClass::quiet, CanvasLens::now, 0.33), 0.33);
    EXPECT_DOUBLE_EQ(LensClassifier::lensAlpha(LensClass::fading, CanvasLens::fading, 0.1), 0.95);
    EXPECT_DOUBLE_EQ(LensClassifier::lensAlpha(LensClass::quiet, CanvasLens::quiet, 0.7), 0.95);

    Relationship abc = person("abc", 1);
    abc.tier = 4;
    // The expected radii are written to six decimals, hence the tolerance. Ring 4 is drawn larger
    // than ring 5, and a missing ring gets the same radius as ring 5.
    EXPECT_NEAR(LensClassifier::dotRadius(abc), 2.907978, 1e-6);
    abc.tier = 5;
    EXPECT_NEAR(LensClassifier::dotRadius(abc), 2.256269, 1e-6);
    abc.tier.reset();
    EXPECT_NEAR(LensClassifier::dotRadius(abc), 2.256269, 1e-6);
}

} // namespace
} // namespace orvane
