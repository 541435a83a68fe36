/*
 * Checks the reason enumerations for flags and the trimming of notes. A shared template walks
 * every case of an enumeration from raw value back to the case, and the later tests pin what that
 * walk cannot see: order, exact spellings, labels and which raw values are refused. The raw
 * strings matter most, because parsing matches them exactly and the combined summary codes are
 * built from the same words. The last test covers clampNote, where the limit counts Unicode
 * scalars but the cut may fall only between whole characters.
 */
#include "engine/FlagReasons.h"
#include "flags/FeedbackVocabularyStore.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Every case reads back from its raw value; the wire code is the raw value, none for `unspecified`.
template <FlagReason R>
void expectRoundTrip()
{
    for (R reason : allCases<R>()) {
        // Names the case in a failure message, since the loop runs the same checks for each one.
        SCOPED_TRACE(rawValue(reason).toStdString());
        EXPECT_EQ(reasonFromRawValue<R>(rawValue(reason)), reason);
        EXPECT_FALSE(label(reason).isEmpty());
        // The condition depends on R, so for the three excluded types the body is never
        // instantiated. Those types need neither an `unspecified` case nor a wireCode overload to
        // compile here.
        if constexpr (
            !std::same_as<
                R,
                SummaryFlagReason> && !std::same_as<R, ExpertiseFlagReason> && !std::same_as<R, RecommendationFlagReason>) {
            EXPECT_EQ(wireCode(reason), reason == R::unspecified ? std::nullopt : std::optional(rawValue(reason)));
        }
    }
}

TEST(FlagReasons, CasesReadBackFromRawValuesInDeclarationOrder)
{
    expectRoundTrip<TierFlagReason>();
    expectRoundTrip<FactFlagReason>();
    expectRoundTrip<SummaryFlagReason>();
    expectRoundTrip<ExpertiseFlagReason>();
    expectRoundTrip<RecommendationFlagReason>();
    // The list is compared whole, so moving, adding or removing a tier case fails here even though
    // each case would still round-trip.
    EXPECT_EQ(allCases<TierFlagReason>(),
              (QList<TierFlagReason>{TierFlagReason::tooClose, TierFlagReason::tooFar, TierFlagReason::dontKnowThem,
                                     TierFlagReason::other, TierFlagReason::unspecified}));
    EXPECT_EQ(allCases<FactFlagReason>().size(), 8);
    EXPECT_EQ(allCases<SummaryFlagReason>().last(), SummaryFlagReason::wrong);
    QStringList expertiseRaw;
    QList<ExpertiseFlagReason> dropping;
    // One pass gathers both the order of the raw values and the cases for which dropsItem holds.
    // Of the six, not_them, made_up and wrong drop the item; overstated, stale and other keep it.
    for (ExpertiseFlagReason reason : allCases<ExpertiseFlagReason>()) {
        expertiseRaw.append(rawValue(reason));
        if (dropsItem(reason))
            dropping.append(reason);
    }
    EXPECT_EQ(expertiseRaw, QStringList({"not_them", "overstated", "stale", "made_up", "other", "wrong"}));
    EXPECT_EQ(dropping, (QList<ExpertiseFlagReason>{ExpertiseFlagReason::notThem, ExpertiseFlagReason::madeUp,
                                                    ExpertiseFlagReason::wrong}));
    EXPECT_EQ(reasonFromRawValue<ExpertiseFlagReason>(""), std::nullopt);
    EXPECT_EQ(reasonFromRawValue<ExpertiseFlagReason>("Stale"), std::nullopt);
}

TEST(FlagReasons, RecommendationReasonsInOrderWithTheirWords)
{
    QStringList raw;
    QStringList labels;
    for (RecommendationFlagReason reason : allCases<RecommendationFlagReason>()) {
        raw.append(rawValue(reason));
        labels.append(label(reason));
    }
    EXPECT_EQ(raw, QStringList({"not_them", "not_a_recommendation", "made_up", "other", "wrong"}));
    EXPECT_EQ(labels,
              QStringList({"Someone else said it", "Not a recommendation", "Made up", "Something else", "Just wrong"}));
    // Raw values of another enumeration ("stale"), a different letter case and the C++ name of a
    // case are all refused rather than mapped to a default.
    for (const char* other : {"", "Made_up", "stale", "unspecified"})
        EXPECT_EQ(reasonFromRawValue<RecommendationFlagReason>(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(FlagReasons, RawValuesMatchExactly)
{
    EXPECT_EQ(reasonFromRawValue<FactFlagReason>("stale"), FactFlagReason::stale);
    EXPECT_EQ(reasonFromRawValue<FactFlagReason>("Stale"), std::nullopt);
    EXPECT_EQ(reasonFromRawValue<FactFlagReason>(" stale"), std::nullopt);
    EXPECT_EQ(reasonFromRawValue<FactFlagReason>(""), FactFlagReason::unspecified);
    EXPECT_EQ(reasonFromRawValue<TierFlagReason>(""), TierFlagReason::unspecified);
    EXPECT_EQ(reasonFromRawValue<SummaryFlagReason>(""), std::nullopt);
    EXPECT_EQ(reasonFromRawValue<SummaryFlagReason>("wrong"), SummaryFlagReason::wrong);
}

TEST(FlagReasons, LabelsAndCombinedSummaryCodes)
{
    EXPECT_EQ(label(TierFlagReason::dontKnowThem), "I don't know them");
    EXPECT_EQ(label(TierFlagReason::unspecified), "Just wrong");
    // The same raw word can carry a different label in each enumeration: `stale` reads differently
    // for a fact and for a summary.
    EXPECT_EQ(label(FactFlagReason::stale), "Was true, not any more");
    EXPECT_EQ(label(SummaryFlagReason::stale), "Out of date");
    EXPECT_EQ(label(SummaryFlagReason::wrong), "Just wrong");
    // The code is the half, an underscore and the reason's raw value: recent and wrong_tone give
    // recent_wrong_tone.
    EXPECT_EQ(reasonCode(SummaryHalf::recent, SummaryFlagReason::wrongTone), "recent_wrong_tone");
    EXPECT_EQ(reasonCode(SummaryHalf::essence, SummaryFlagReason::notThem), "essence_not_them");
}

TEST(ClampNote, KeepsWholeCharactersWithinTheScalarLimit)
{
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // one character, two scalars, four code units
    // In the accent case e and U+0301 form one character holding scalars 5 and 6, so limit 5 keeps
    // only the four scalars of "abcd". "ab" plus the flag is 4 scalars but 6 code units: limit 4
    // keeps it all, and limit 3 drops the whole flag. A limit of zero or less gives an empty note.
    const struct {
        const char* why;
        QString text;
        qint64 limit;
        QString clamped;
    } cases[] = {
        {"plain letters", "abcdef", 5, "abcde"},
        {"a fifth character of two scalars is left out whole", QStringLiteral("abcde\u0301f"), 5, "abcd"},
        {"a flag that would pass the limit", "ab" + flag, 3, "ab"},
        {"within the limit by scalars, not by code units", "ab" + flag, 4, "ab" + flag},
        {"limit 0", "abc", 0, ""},
        {"negative limit", "abc", -1, ""},
        {"empty text", "", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clampNote(c.text, c.limit), c.clamped) << c.why;
}

} // namespace
} // namespace orvane
