/*
 * Checks the two pieces of data a flag takes from what was on screen: flagKeyParts, which gives
 * four texts, and displayedSnapshot, which gives a JSON object of the displayed fields. Both
 * follow the shown content, so fields outside it must not alter the result, and sealed text,
 * marked by a kenc: prefix, must not appear in either. The snapshot tests are tables: each case
 * changes a few fields of a small belief or fact and lists the whole expected object, so an extra
 * key fails it just as a missing one does.
 */
#include "commerce/CommerceBelief.h"
#include "commerce/CommerceFact.h"

#include "QtPrinters.h"

#include <QJsonObject>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Tells a limit in scalars from one in UTF-16 units: 256 of these take 512 units and still fit a
// limit of 256.
const QString kEmoji = QStringLiteral("\U0001F600"); // one scalar, two UTF-16 units
// Tells scalars from visible characters: 200 of these look like 200 letters but are 400 scalars,
// which is over the limit.
const QString kAccented = QStringLiteral("e\u0301"); // one character, two scalars

// The starting point for the cases: a key, a category and a readable statement, with the other
// fields at their defaults.
CommerceBelief belief()
{
    return {.belief_key = QStringLiteral("b-1"),
            .category = QStringLiteral("body"),
            .statement = QStringLiteral("Is vegetarian")};
}

// The parts are, in order, the reason, the statement, the inference and the time last said. An
// absent reason or inference becomes an empty text and an absent time becomes 0, so there are
// still four parts and each keeps its position.
TEST(BeliefFlagKeyParts, FourTextsThatFollowWhatWasShown)
{
    CommerceBelief bare = belief();
    EXPECT_EQ(bare.flagKeyParts(std::nullopt), (QStringList{"", "Is vegetarian", "", "0"}));

    CommerceBelief full = belief();
    full.inference = QStringLiteral("Skips the steak");
    // Negative and too large for 32 bits: the sign and all thirteen digits have to come through.
    full.last_said_ms = -1700000000123;
    EXPECT_EQ(full.flagKeyParts(QString("stale")),
              (QStringList{"stale", "Is vegetarian", "Skips the steak", "-1700000000123"}));
    full.inference = QStringLiteral("kenc:xyz");
    full.last_said_ms = 1700000000123;
    EXPECT_EQ(full.flagKeyParts(QString("other")), (QStringList{"other", "Is vegetarian", "", "1700000000123"}))
        << "a sealed inference never reaches a part; no separators in the number";

    // Confidence, span and event dates can change without a change in the parts.
    CommerceBelief rescored = full;
    rescored.confidence = 0.3;
    rescored.since = QStringLiteral("2020");
    rescored.until = QStringLiteral("2021");
    rescored.event_start = QStringLiteral("2024-03");
    rescored.event_end = QStringLiteral("2024-04");
    EXPECT_EQ(rescored.flagKeyParts(std::nullopt), full.flagKeyParts(std::nullopt));
    // The same words said again have to give new parts. The two times differ by a single
    // millisecond, ending in 123 and 124.
    CommerceBelief saidAgain = full;
    saidAgain.last_said_ms = 1700000000124;
    EXPECT_NE(saidAgain.flagKeyParts(std::nullopt), full.flagKeyParts(std::nullopt));
}

// A value that cannot be shown has its key left out and is not sent as an empty text. The category
// is the exception: it is sent even when empty. The time shape and evidence state must be known
// words, matched with their case, so "Single" is dropped.
TEST(BeliefDisplayedSnapshot, EachKeyOnlyWhenItApplies)
{
    // Applies a case's change to a fresh belief, so that no case sees another's edits.
    const auto with = [](auto change) {
        CommerceBelief b = belief();
        change(b);
        return b;
    };
    const QJsonObject base{{"category", "body"}, {"statement", "Is vegetarian"}};
    // For cases that keep the base category and statement. Those that lose or replace either one
    // spell out the whole object.
    const auto plus = [&](std::initializer_list<std::pair<QString, QJsonValue>> extra) {
        QJsonObject o = base;
        for (const auto& [k, v] : extra)
            o.insert(k, v);
        return o;
    };
    const struct {
        const char* why;
        CommerceBelief belief;
        QJsonObject displayed;
    } cases[] = {
        {"a plain belief", belief(), base},
        {"256 scalars are sent",
         with([&](auto& b) { b.statement = kEmoji.repeated(256); }),
         {{"category", "body"}, {"statement", kEmoji.repeated(256)}}},
        {"257 scalars are not", with([](auto& b) { b.statement = QString(257, u'a'); }), {{"category", "body"}}},
        {"200 accented letters count 400",
         with([&](auto& b) { b.statement = kAccented.repeated(200); }),
         {{"category", "body"}}},
        {"the fallback sentence stands for a sealed statement",
         with([](auto& b) { b.statement = QStringLiteral("kenc:abc"); }),
         {{"category", "body"}, {"statement", "A body & health fact"}}},
        {"an empty category is still sent",
         CommerceBelief{.belief_key = QStringLiteral("b")},
         {{"category", ""}, {"statement", "A other fact"}}},
        {"a readable inference", with([](auto& b) { b.inference = QStringLiteral("Skips steak"); }),
         plus({{"inference", "Skips steak"}})},
        {"a sealed or empty inference", with([](auto& b) { b.inference = QStringLiteral("kenc:"); }), base},
        {"an inference of 257 scalars", with([](auto& b) { b.inference = QString(257, u'i'); }), base},
        {"an unreadable event start falls back to the span", with([](auto& b) {
             // Month 13 does not read, and without a start there is no event: the valid end of
             // 2024-06 is dropped too, and since and until are sent instead.
             b.event_start = QStringLiteral("2024-13");
             b.event_end = QStringLiteral("2024-06");
             b.since = QStringLiteral("2023");
             b.until = QStringLiteral("2025-01-02");
         }),
         plus({{"since", "2023"}, {"until", "2025-01-02"}})},
        {"an event beats the span", with([](auto& b) {
             // A start that reads is enough to make an event, even without an end, and it keeps
             // since and until out altogether.
             b.event_start = QStringLiteral("2024-03");
             b.since = QStringLiteral("2023");
             b.until = QStringLiteral("2025");
         }),
         plus({{"event_start", "2024-03"}})},
        {"an event with its end", with([](auto& b) {
             // Start and end may differ in precision; a month and a full day are both sent as
             // written.
             b.event_start = QStringLiteral("2024-03");
             b.event_end = QStringLiteral("2024-06-30");
         }),
         plus({{"event_start", "2024-03"}, {"event_end", "2024-06-30"}})},
        {"an unreadable end", with([](auto& b) {
             // An end that does not read costs only the end. The start still makes the event.
             b.event_start = QStringLiteral("2024-03");
             b.event_end = QStringLiteral("soon");
         }),
         plus({{"event_start", "2024-03"}})},
        {"an end without a start", with([](auto& b) { b.event_end = QStringLiteral("2024-06"); }), base},
        {"unreadable span dates", with([](auto& b) {
             b.since = QStringLiteral("last year");
             b.until = QStringLiteral("");
         }),
         base},
        {"a known time shape", with([](auto& b) { b.time_shape = QStringLiteral("until_changed"); }),
         plus({{"time_shape", "until_changed"}})},
        {"an unknown time shape", with([](auto& b) { b.time_shape = QStringLiteral("weekly"); }), base},
        {"a known evidence state", with([](auto& b) { b.evidence_state = QStringLiteral("contested"); }),
         plus({{"evidence_state", "contested"}})},
        {"an unknown evidence state", with([](auto& b) { b.evidence_state = QStringLiteral("Single"); }), base},
        {"said by others", with([](auto& b) { b.stated_by = QStringLiteral("mixed"); }),
         plus({{"stated_by", "mixed"}})},
        {"said by the user", with([](auto& b) { b.stated_by = QStringLiteral("self"); }), base},
        {"fields that never enter", with([](auto& b) {
             // All are set at once, so a single one that got into the snapshot would fail the
             // case. last_said_ms is among them: it counts in flagKeyParts but not here.
             b.about = QStringLiteral("me");
             b.subject = QStringLiteral("diet");
             b.value = QStringLiteral("vegetarian");
             b.polarity = QStringLiteral("negative");
             b.status_now = QStringLiteral("upcoming");
             b.first_said_ms = 1;
             b.last_said_ms = 2;
             b.message_count = 3;
             b.confidence = 0.9;
             b.notability = 4;
             b.is_history = true;
             b.names_date = true;
         }),
         base},
    };
    for (const auto& c : cases) {
        // Names the failing case, since all of them are compared on the same line.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.belief.displayedSnapshot(), c.displayed);
    }
}

// A readable paraphrase stands in for subject, value and polarity, and those are sent only when it
// is sealed or absent. Who said it and the confidence do not depend on that choice.
TEST(FactDisplayedSnapshot, ParaphraseOrStructuredFieldsThenWhoAndHowSure)
{
    const auto fact = [](auto change) {
        CommerceFact f{.fact_key = QStringLiteral("f-1"), .kind = QStringLiteral("diet")};
        change(f);
        return f;
    };
    // JSON has no way to write NaN, so a confidence of NaN has to leave its key out.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The confidence cases fix rounding to two decimals, with halves going away from zero. 0.874
    // scales to 87.4 and gives 0.87; 0.125 scales to 12.5, rounds to 13 and gives 0.13; -0.125
    // gives -0.13. 1e308 times 100 is beyond the range of a double, so the key is left out.
    const struct {
        const char* why;
        CommerceFact fact;
        QJsonObject displayed;
    } cases[] = {
        {"only the kind", fact([](auto&) {}), {{"kind", "diet"}}},
        {"a readable paraphrase hides the structured fields",
         fact([](auto& f) {
             f.paraphrase = QStringLiteral("Eats no meat");
             f.subject = QStringLiteral("meat");
             f.polarity = QStringLiteral("negative");
         }),
         {{"kind", "diet"}, {"paraphrase", "Eats no meat"}}},
        {"a paraphrase of 300 scalars still stands for them",
         fact([](auto& f) {
             // At 300 scalars the paraphrase is over the limit of 256 and is not sent, yet it is
             // readable and still hides the structured fields. Only the kind, who said it and the
             // confidence remain.
             f.paraphrase = QString(300, u'p');
             f.subject = QStringLiteral("meat");
             f.value = QStringLiteral("none");
             f.polarity = QStringLiteral("negative");
             f.stated_by = QStringLiteral("other");
             f.confidence = 0.5;
         }),
         {{"kind", "diet"}, {"stated_by", "other"}, {"confidence", 0.5}}},
        {"a sealed paraphrase falls back",
         fact([](auto& f) {
             // After the fallback each field is judged for itself: the sealed subject is left out
             // while the value and polarity are sent.
             f.paraphrase = QStringLiteral("kenc:p");
             f.subject = QStringLiteral("kenc:s");
             f.value = QStringLiteral("oat milk");
             f.polarity = QStringLiteral("negative");
         }),
         {{"kind", "diet"}, {"value", "oat milk"}, {"polarity", "negative"}}},
        {"empty and over-long fields are left out",
         fact([](auto& f) {
             // Two grounds for leaving a field out meet here: the subject is one scalar over the
             // limit, and the other texts are empty.
             f.paraphrase = QStringLiteral("");
             f.subject = QString(257, u's');
             f.value = QStringLiteral("");
             f.polarity = QStringLiteral("");
             f.stated_by = QStringLiteral("");
         }),
         {{"kind", "diet"}}},
        {"the user's own word is kept",
         fact([](auto& f) {
             // A fact sends a stated_by of self, where a belief leaves it out. The subject is
             // exactly at the limit, 256 scalars in 512 UTF-16 units.
             f.subject = kEmoji.repeated(256);
             f.stated_by = QStringLiteral("self");
         }),
         {{"kind", "diet"}, {"subject", kEmoji.repeated(256)}, {"stated_by", "self"}}},
        {"fields that never enter",
         fact([](auto& f) {
             f.durability = QStringLiteral("stable");
             f.observation_count = 4;
             f.status = QStringLiteral("stale");
         }),
         {{"kind", "diet"}}},
        {"0.874", fact([](auto& f) { f.confidence = 0.874; }), {{"kind", "diet"}, {"confidence", 0.87}}},
        {"0.125 rounds up", fact([](auto& f) { f.confidence = 0.125; }), {{"kind", "diet"}, {"confidence", 0.13}}},
        {"-0.125 rounds away from zero",
         fact([](auto& f) { f.confidence = -0.125; }),
         {{"kind", "diet"}, {"confidence", -0.13}}},
        {"NaN", fact([&](auto& f) { f.confidence = nan; }), {{"kind", "diet"}}},
        {"too large to scale", fact([](auto& f) { f.confidence = 1e308; }), {{"kind", "diet"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Numbers are compared exactly, so a rounded confidence has to be the very double that the
        // literal, such as 0.87, gives.
        EXPECT_EQ(c.fact.displayedSnapshot(), c.displayed);
    }
}

} // namespace
} // namespace orvane
