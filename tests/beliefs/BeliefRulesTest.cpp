/*
 * Checks how JSON replies become belief and fact records, and how those records turn into the text
 * a person reads: display lines, attributions, date ranges, time phrases and labels. Everything
 * here is plain function calls on values, with no widget and no event loop. Larger groups of cases
 * sit in tables, where a loop makes the same calls for each row. Results that depend on the
 * present moment get a fixed one passed in, so the answers do not drift with the clock. The tests
 * share no state and can run in any order.
 */
#include "beliefs/TimePhrase.h"
#include "commerce/CommerceBelief.h"
#include "commerce/CommerceFact.h"
#include "foundation/text/IcuRegex.h"
#include "foundation/time/PartialDate.h"

#include "QtPrinters.h"

#include <QJsonDocument>

#include <iterator>
#include <limits>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Wraps test JSON in the QJsonValue that decode() takes. Text that fails to parse gives a null
// document, for which isObject() is false, so it arrives as an empty array and not as an error.
// Keep the JSON well formed, or a row that expects a refusal no longer tests the rule it was
// written for.
QJsonValue parsed(const char* json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// One bad element refuses the whole reply: the second belief lacks a category, so the complete
// first one is not returned either. Numbers are strict too, since "1" as a string and 1.5 as a
// count both fail. The two replies differ in what they must hold: beliefs without "ready" are
// refused, while facts need just their array. Null lists and unknown keys such as "extra" do no
// harm.
TEST(BeliefRecords, RepliesDecodeWholeOrNotAtAll)
{
    struct Case {
        const char* json;
        bool beliefs; // else facts
        bool decodes;
    };
    const Case cases[] = {
        {R"({"beliefs": []})", true, false},
        {R"({"ready": true, "beliefs": [{"belief_key": "a", "category": "body"}, {"belief_key": "b"}]})", true, false},
        {R"({"ready": true, "beliefs": [{"belief_key": "a", "category": "body", "first_said_ms": "1"}]})", true, false},
        {R"({"ready": true, "headlines": [{"statement": "x"}]})", true, false},
        {R"({"ready": false, "headlines": null, "beliefs": null, "generated_at": null, "extra": 1})", true, true},
        {R"({"facts": []})", false, true},
        {R"({})", false, false},
        {R"({"facts": [{"fact_key": "f", "kind": "diet"}, {"fact_key": "g"}]})", false, false},
        {R"({"facts": [{"fact_key": "f", "kind": "diet", "observation_count": 1.5}]})", false, false},
    };
    for (const Case& c : cases) {
        // The two decoders return different types, so has_value() brings both down to a bool that
        // one table can hold.
        const bool decoded = c.beliefs ? CommerceBeliefsResponse::decode(parsed(c.json)).has_value()
                                       : CommerceFactsResponse::decode(parsed(c.json)).has_value();
        EXPECT_EQ(decoded, c.decodes) << c.json;
    }
}

// For optional fields null means the same as a missing key. A belief decoded from nulls therefore
// equals one built from its two required keys, and encode() writes back those two and nothing
// else.
TEST(BeliefRecords, NullReadsAsAbsentAndEncodingLeavesAbsentOut)
{
    const auto belief = CommerceBelief::decode(parsed(R"({"belief_key": "b", "category": "body",
        "about": null, "statement": null, "inference": null, "subject": null, "value": null, "polarity": null,
        "time_shape": null, "evidence_state": null, "status_now": null, "since": null, "until": null,
        "event_start": null, "event_end": null, "first_said_ms": null, "last_said_ms": null,
        "message_count": null, "conversation_count": null, "month_count": null, "stated_by": null,
        "confidence": null, "notability": null, "is_history": null, "names_date": null})"));
    ASSERT_TRUE(belief.has_value());
    // Comparing whole records catches an optional that decoded to an empty string or a zero
    // instead of staying unset.
    EXPECT_EQ(*belief, (CommerceBelief{.belief_key = QStringLiteral("b"), .category = QStringLiteral("body")}));
    EXPECT_EQ(belief->encode(), parsed(R"({"belief_key": "b", "category": "body"})").toObject());
    // JSON does not separate 1 from 1.0, so a whole number must be accepted for a fractional
    // field.
    EXPECT_EQ(CommerceBelief::decode(parsed(R"({"belief_key": "b", "category": "c", "confidence": 1})"))->confidence,
              1.0);

    const auto fact = CommerceFact::decode(parsed(R"({"fact_key": "f", "kind": "diet", "subject": null,
        "value": null, "paraphrase": null, "polarity": null, "durability": null, "confidence": 1,
        "observation_count": 9007199254740993, "status": null, "stated_by": null})"));
    ASSERT_TRUE(fact.has_value());
    EXPECT_EQ(fact->confidence, 1.0);
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. A count read by
    // way of a double would come out as 9007199254740992, so this fails unless the integer is read
    // as an integer.
    EXPECT_EQ(fact->observation_count, Q_INT64_C(9007199254740993));
    EXPECT_EQ(fact->subject, std::nullopt);
    // The round trip covers the large count as well, so encode() has to keep it exact too.
    const auto again = CommerceFact::decode(fact->encode());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *fact);
}

// Text that starts with "kenc:" is sealed and must not be shown. The sealed statement is passed
// over and the line is built from the other fields: "negative" gives "not ", then the subject, a
// colon and the value, hence "not oat milk: in coffee". The belief still reports itself as sealed
// although readable text was found.
TEST(BeliefRules, SealedAndInference)
{
    const CommerceBelief sealed{.belief_key = QStringLiteral("b"),
                                .category = QStringLiteral("taste"),
                                .statement = QStringLiteral("kenc:abc"),
                                .subject = QStringLiteral("oat milk"),
                                .value = QStringLiteral("in coffee"),
                                .polarity = QStringLiteral("negative")};
    EXPECT_EQ(sealed.displayText(), QStringLiteral("not oat milk: in coffee"));
    EXPECT_TRUE(sealed.isSealed());
    // The prefix is tested on the text as received: blanks in front make it readable.
    const CommerceBelief blanksFirst{.statement = QStringLiteral("  kenc:x")};
    EXPECT_FALSE(blanksFirst.isSealed());
    EXPECT_EQ(blanksFirst.displayText(), QStringLiteral("  kenc:x"));
    // A null statement and a subject of "kenc" without its colon leave the belief unsealed.
    EXPECT_FALSE((CommerceBelief{.statement = QString(), .subject = QStringLiteral("kenc")}.isSealed()));

    // Builds a belief with nothing but an inference, so the answer can depend on that field alone.
    // Blanks come back untouched, while empty, sealed and absent text all read as no inference.
    const auto inference = [](std::optional<QString> text) {
        return CommerceBelief{.inference = std::move(text)}.readableInference();
    };
    EXPECT_EQ(inference(QStringLiteral("   ")), QStringLiteral("   "));
    // This optional is engaged and holds a null string, which is a different input from the
    // std::nullopt tried below, yet both must give no inference.
    EXPECT_EQ(inference(QString()), std::nullopt);
    EXPECT_EQ(inference(QStringLiteral("kenc:z")), std::nullopt);
    EXPECT_EQ(inference(std::nullopt), std::nullopt);

    // With no statement, subject or value, the text falls back to the category, and a category of
    // only blanks or underscores counts as "other". The article does not change before a vowel, so
    // the expected text is "A other fact".
    for (const char* category : {"   ", "___"})
        EXPECT_EQ((CommerceBelief{.category = QString::fromLatin1(category)}.displayText()),
                  QStringLiteral("A other fact"));
}

// The text comes from the first source that can be read: the paraphrase, then the form built from
// polarity, subject and value, then the fact's key. A polarity alone is not enough for the built
// form, which is why the last row shows "diet.meat" and not a bare "not".
TEST(FactRules, DisplayTextFallsFromParaphraseToStructuredFormToKey)
{
    struct Case {
        const char* why;
        std::optional<QString> paraphrase, subject, value, polarity;
        QString shown;
        // Independent of what is shown: the row with a sealed subject expects true even though
        // "not vegan" is readable. An empty paraphrase is passed over in the same way as a sealed
        // one but does not make the fact sealed.
        bool sealed;
    };
    const std::optional<QString> none;
    const Case cases[] = {
        {"readable paraphrase wins", QStringLiteral("Eats no meat"), QStringLiteral("meat"), none,
         QStringLiteral("negative"), QStringLiteral("Eats no meat"), false},
        {"sealed paraphrase", QStringLiteral("kenc:p"), QStringLiteral("meat"), QStringLiteral("never"),
         QStringLiteral("negative"), QStringLiteral("not meat: never"), true},
        {"empty paraphrase", QString(), QStringLiteral("meat"), QStringLiteral("never"), none,
         QStringLiteral("meat: never"), false},
        {"sealed subject drops out", none, QStringLiteral("kenc:s"), QStringLiteral("vegan"),
         QStringLiteral("negative"), QStringLiteral("not vegan"), true},
        {"nothing readable", QStringLiteral("kenc:p"), QString(), none, QStringLiteral("negative"),
         QStringLiteral("diet.meat"), true},
    };
    for (const Case& c : cases) {
        const CommerceFact fact{.fact_key = QStringLiteral("diet.meat"),
                                .kind = QStringLiteral("diet"),
                                .subject = c.subject,
                                .value = c.value,
                                .paraphrase = c.paraphrase,
                                .polarity = c.polarity};
        EXPECT_EQ(fact.displayText(), c.shown) << c.why;
        EXPECT_EQ(fact.isSealed(), c.sealed) << c.why;
    }
}

// The same stated_by value reads differently on the two records. For "self" a belief has no
// attribution while a fact says "you said it", and the other wordings end in "this" for beliefs
// and "it" for facts. The match is case-sensitive, so "Self" gives neither.
TEST(BeliefRules, AttributionAndMentions)
{
    struct Attribution {
        const char* statedBy;
        std::optional<QString> belief, fact;
    };
    const Attribution attributions[] = {
        {"self", std::nullopt, QStringLiteral("you said it")},
        {"other", QStringLiteral("someone else said this"), QStringLiteral("someone else said it")},
        {"mixed", QStringLiteral("you and others said this"), QStringLiteral("you and others said it")},
        {"Self", std::nullopt, std::nullopt},
    };
    for (const Attribution& a : attributions) {
        const QString statedBy = QString::fromLatin1(a.statedBy);
        EXPECT_EQ((CommerceBelief{.stated_by = statedBy}.attribution()), a.belief) << a.statedBy;
        EXPECT_EQ((CommerceFact{.stated_by = statedBy}.attribution()), a.fact) << a.statedBy;
    }
    EXPECT_EQ(CommerceBelief{}.attribution(), std::nullopt);

    struct Mentions {
        std::optional<qint64> messages, chats;
        std::optional<QString> line;
    };
    // Each number picks its own singular or plural. Zero messages remove the whole line, even with
    // 4 chats, whereas a zero or absent chat count removes just the part after the dot.
    const Mentions mentions[] = {
        {1, 1, QStringLiteral("1 mention \u00B7 1 chat")},
        {12, 3, QStringLiteral("12 mentions \u00B7 3 chats")},
        {0, 4, std::nullopt},
        {7, std::nullopt, QStringLiteral("7 mentions")},
        {2, 0, QStringLiteral("2 mentions")},
    };
    for (const Mentions& m : mentions)
        EXPECT_EQ((CommerceBelief{.message_count = m.messages, .conversation_count = m.chats}.mentionsLine()), m.line);
}

// A date is a four-digit year with an optional month and day, read as plain ASCII digits between
// hyphens. Text that breaks a rule gives no date at all, never a shortened one: "2024-13" does not
// fall back to 2024.
TEST(PartialDate, ReadsOnlyStrictDigitSegments)
{
    const auto date = [](int year, std::optional<int> month = std::nullopt, std::optional<int> day = std::nullopt) {
        return std::optional<PartialDate>(PartialDate{year, month, day});
    };
    EXPECT_EQ(PartialDate::parse(QStringLiteral("2024")), date(2024));
    EXPECT_EQ(PartialDate::parse(QStringLiteral("2024-3")), date(2024, 3));
    EXPECT_EQ(PartialDate::parse(QStringLiteral("2024-03-05")), date(2024, 3, 5));
    // The empty piece between the two hyphens is skipped, so 03 still takes the month's place and
    // not the day's.
    EXPECT_EQ(PartialDate::parse(QStringLiteral("2024--03")), date(2024, 3));
    // The day is held to the range 1 to 31 and not to the length of its month, so February 31 is
    // accepted here.
    EXPECT_EQ(PartialDate::parse(QStringLiteral("2024-02-31")), date(2024, 2, 31));
    // "+024" has the right length and "2024- 3" holds a usable number, but a sign or a blank is
    // not a digit. U+0663 is a digit in Unicode yet not an ASCII one. The very long numbers must
    // be refused, not wrapped round into a value that happens to be in range.
    for (const QString& text : {QStringLiteral("24-03-05"), QStringLiteral("2024-13"), QStringLiteral("2024-03-32"),
                                QStringLiteral("2024-03-05-01"), QString(), QStringLiteral("+024"),
                                QStringLiteral("2024- 3"), QStringLiteral("2024-\u0663"), QStringLiteral("2024-00"),
                                QStringLiteral("2024-99999999999999999999"), QStringLiteral("20242024202420242024")})
        EXPECT_EQ(PartialDate::parse(text), std::nullopt) << text.toStdString();
}

TEST(PartialDate, TextsAndRanges)
{
    // Dereferences the result without a check, so each text handed to it has to be one that
    // parse() accepts.
    const auto read = [](const char* text) { return *PartialDate::parse(QString::fromLatin1(text)); };
    EXPECT_EQ(read("2024-03-05").text(), QStringLiteral("Mar 5, 2024"));
    EXPECT_EQ(read("2024-12").text(), QStringLiteral("Dec 2024"));
    // Days in one month share the month and year and are joined by a bare en dash. Once the months
    // differ, both dates are written in full with blanks round the dash.
    EXPECT_EQ(PartialDate::rangeText(read("2024-03-05"), read("2024-03-07")), QStringLiteral("Mar 5\u20137, 2024"));
    EXPECT_EQ(PartialDate::rangeText(read("2024-03-05"), read("2024-04-02")),
              QStringLiteral("Mar 5, 2024 \u2013 Apr 2, 2024"));
    // Two equal ends collapse into one date, the same text that a missing end gives below.
    EXPECT_EQ(PartialDate::rangeText(read("2024-03"), read("2024-03")), QStringLiteral("Mar 2024"));
    EXPECT_EQ(PartialDate::rangeText(read("2024"), read("2025")), QStringLiteral("2024 \u2013 2025"));
    EXPECT_EQ(PartialDate::rangeText(read("2024-03"), std::nullopt), QStringLiteral("Mar 2024"));
}

// The line is made of parts joined by a middle dot, and the status decides which parts appear.
// Being upcoming turns "since" into "from", and a recurring upcoming event shows its start after
// "next" and leaves out both since and last said.
TEST(BeliefRules, TimeLine)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-06-10T12:00:00Z"), Qt::ISODate);
    const qint64 threeWeeksBefore = now.addDays(-21).toMSecsSinceEpoch();
    const std::optional<QString> none;
    struct Case {
        const char* why;
        CommerceBelief belief;
        std::optional<QString> line;
    };
    // In the first row the event starts on June 1, nine days before the fixed moment, and still
    // reads "next": shape and status decide the word, not a comparison with now. Zero and negative
    // times count as never said. In the last row an unreadable start sets the whole event aside,
    // its readable end included, so the until date is used.
    const Case cases[] = {
        {"recurring upcoming event",
         {.time_shape = QStringLiteral("recurring"),
          .status_now = QStringLiteral("upcoming"),
          .since = QStringLiteral("2021"),
          .event_start = QStringLiteral("2024-06-01"),
          .last_said_ms = threeWeeksBefore},
         QStringLiteral("next Jun 1, 2024 \u00B7 upcoming")},
        {"since, until, last said",
         {.since = QStringLiteral("2021"), .until = QStringLiteral("2023-05"), .last_said_ms = threeWeeksBefore},
         QStringLiteral("since 2021 \u00B7 until May 2023 \u00B7 last said 3 weeks ago")},
        {"upcoming since",
         {.status_now = QStringLiteral("upcoming"), .since = QStringLiteral("2021")},
         QStringLiteral("from 2021 \u00B7 upcoming")},
        {"last said zero", {.since = QStringLiteral("2021"), .last_said_ms = 0}, QStringLiteral("since 2021")},
        {"last said below zero", {.last_said_ms = -5}, none},
        {"unreadable event falls back",
         {.until = QStringLiteral("2025"), .event_start = QStringLiteral("soon"), .event_end = QStringLiteral("2026")},
         QStringLiteral("until 2025")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.belief.timeLine(now), c.line) << c.why;

    // Units are cut down, not rounded: 90 seconds is one minute and 400 days is one year. One
    // millisecond after the epoch is early 1970, which gives 54 years by June 2024.
    const std::pair<QDateTime, QString> phrases[] = {
        {now.addDays(-1), QStringLiteral("1 day ago")},
        {now.addDays(2), QStringLiteral("in 2 days")},
        {now.addDays(-400), QStringLiteral("1 year ago")},
        {now.addMonths(-1), QStringLiteral("1 month ago")},
        {now.addSecs(90), QStringLiteral("in 1 minute")},
        {QDateTime::fromMSecsSinceEpoch(1), QStringLiteral("54 years ago")},
    };
    for (const auto& [moment, phrase] : phrases)
        EXPECT_EQ(relativePhrase(moment, now), phrase) << moment.toString(Qt::ISODate).toStdString();
    // A moment from a corrupt reply still gives a phrase.
    EXPECT_FALSE(relativePhrase(QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max()), now).isEmpty());
}

TEST(TimePhrase, FindsNamedTimesOnly)
{
    // An edit that changes the pattern's length fails here until this number is changed along with
    // it.
    EXPECT_EQ(timePhrasePattern().size(), 1621);
    for (const QString& text :
         {QStringLiteral("we moved here in March"), QStringLiteral("LATE 2019"), QStringLiteral("3/14/22"),
          QStringLiteral("next weekend"), QStringLiteral("2024-05"), QStringLiteral("in early March 5\u20137, 2024")})
        EXPECT_TRUE(matchesTimePhrase(text)) << text.toStdString();
    // A month name alone is not a time, and neither is "in" before just any four digits.
    for (const QString& text : {QStringLiteral("I like March Madness"), QStringLiteral("in 1850")})
        EXPECT_FALSE(matchesTimePhrase(text)) << text.toStdString();
}

// Texts with neither a digit nor a month, season, week, month or year skip the matcher; each answer must still
// be the full pattern's, also where case folding or another script's digits are what make the match.
TEST(TimePhrase, AnswersAsTheFullPatternDoes)
{
    // Matching with the pattern directly gives the reference answer, so the table below needs no
    // expected values of its own and stays right when the pattern changes.
    const IcuRegex pattern = IcuRegex::compile(timePhrasePattern(), IcuRegex::CaseInsensitive).value();
    // Twelve copies of a 61-character sentence make 732 characters without a time. The blank at
    // the end of the sentence lets "until June" follow as separate words at the far end of the
    // text.
    const QString longPlain = QStringLiteral("Buys coffee beans from a local roaster and grinds them fresh ")
                                  .repeated(12);
    const QString texts[] = {
        QString(),
        QStringLiteral("Prefers oat milk in coffee and never dairy at home"),
        QStringLiteral("Training for a half marathon"),
        QStringLiteral("Moved to Lisbon in early MARCH 2021"),
        QStringLiteral("NEXT WEEKEND"),
        QStringLiteral("next wee\u212A"),    // KELVIN SIGN folds to "k"
        QStringLiteral("since \u017Fpring"), // LONG S folds to "s"
        QStringLiteral("from \u017Fummer 2019"),
        QStringLiteral("in \uFB06eptember"),                          // the "st" ligature folds to two letters
        QStringLiteral("\u0661/\u0662/\u0662\u0660\u0662\u0661"),     // Arabic-Indic digits
        QStringLiteral("\uFF13/\uFF11\uFF14/\uFF12\uFF12"),           // full-width digits
        QStringLiteral("\U0001D7D1/\U0001D7D2/\U0001D7D7\U0001D7D8"), // mathematical digits, outside the BMP
        QStringLiteral("\u00DF\u00DF\u00DF in \u00C9t\u00E9 caf\u00E9"),
        QString(300, QChar(0x00DF)) + QStringLiteral(" last year"), // folding doubles the text's length
        longPlain,
        longPlain + QStringLiteral("until June"),
        QStringLiteral("\u0130n May"),
    };
    int matched = 0;
    for (const QString& text : texts) {
        const bool expected = pattern.firstMatch(text).has_value();
        matched += expected;
        EXPECT_EQ(matchesTimePhrase(text), expected) << text.toStdString();
    }
    // The table holds both answers, and the folded and foreign-digit cases among the matches.
    EXPECT_GE(matched, 9);
    // Of 17 texts at most 12 may match, so at least five have to be refusals. Adding a matching
    // text raises both sides by one and keeps the bound true.
    EXPECT_LE(matched, int(std::size(texts)) - 5);
    // Stated outright because the loop just compares two answers, and it would also pass if both
    // were false.
    EXPECT_TRUE(matchesTimePhrase(QStringLiteral("next wee\u212A")));
    EXPECT_TRUE(matchesTimePhrase(QStringLiteral("\u0661/\u0662/\u0662\u0660\u0662\u0661")));
}

TEST(BeliefRules, TitlesLabelsAndOfferedReasons)
{
    // These titles are fixed per key; "Body & health" could not be worked out from "body".
    const std::pair<const char*, const char*> fixedTitles[] = {
        {"rules", "Rules"},   {"body", "Body & health"}, {"setup", "Setup"}, {"stack", "Stack"},
        {"habits", "Habits"}, {"pursuits", "Pursuits"},  {"taste", "Taste"}, {"money", "Money"},
        {"people", "People"}, {"plans", "Plans"},
    };
    for (const auto& [key, title] : fixedTitles)
        EXPECT_EQ(CommerceBelief::categoryTitle(QString::fromLatin1(key)), QString::fromLatin1(title)) << key;
    // Other keys get a built title: underscores become blanks and each word gets a capital. A key
    // with no word in it becomes "Other".
    EXPECT_EQ(CommerceBelief::categoryTitle(QStringLiteral("home_office")), QStringLiteral("Home Office"));
    EXPECT_EQ(CommerceBelief::categoryTitle(QStringLiteral(" \t_ ")), QStringLiteral("Other"));
    // The line break at the end is kept in the title, not trimmed away.
    EXPECT_EQ(CommerceBelief::categoryTitle(QStringLiteral("gear\n")), QStringLiteral("Gear\n"));
    EXPECT_EQ(CommerceBelief::timeShapeLabel(QStringLiteral("one_off")), QStringLiteral("One-off"));
    // A spelling that is not listed gets no label, unlike categoryTitle(), which makes a title out
    // of an unknown key.
    EXPECT_EQ(CommerceBelief::timeShapeLabel(QStringLiteral("Permanent")), std::nullopt);
    EXPECT_EQ(CommerceBelief::evidenceLabel(QStringLiteral("contested")), QStringLiteral("Said both ways"));
    EXPECT_EQ(CommerceBelief::evidenceLabel(std::nullopt), std::nullopt);

    using R = FactFlagReason;
    // Reasons about dates and inferences are dropped for facts, and the rest keep the order in
    // which they were passed.
    EXPECT_EQ(offeredForFacts({R::other, R::wrongDates, R::stale, R::badInference, R::notAboutMe}),
              (QList<R>{R::other, R::stale, R::notAboutMe}));
}

} // namespace
} // namespace orvane
