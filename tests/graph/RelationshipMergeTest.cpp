/*
 * Checks how several rows about one person are merged into a single record, and how a mixed list
 * of rows becomes one sorted record per person. Each group of fields has its own rule: the base
 * row supplies the name, tiers take a minimum, counts and scores add up, flags need all rows or
 * any, and texts are trimmed and de-duplicated. The first tests merge one group directly, and
 * later ones go through the grouping step and check the order of its result. A separate test at
 * the end pins the values of a stable text hash.
 */
#include "foundation/time/RelativeAge.h"
#include "graph/Relationship.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace orvane {
namespace {

// Leaves the other fields at their defaults, so a test sets just what its rule reads. Rows with
// the same peer id belong to one person.
Relationship row(const QString& peer, const QString& channel = QStringLiteral("sms"))
{
    Relationship r;
    r.peer_id = peer;
    r.channel = channel;
    return r;
}

// Reads up to the terminating zero, so a text passed here cannot contain U+0000.
QString utf16Text(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// For groups with at least one row, as an empty group has no merged record. On failure it returns
// a default record, and the calling test continues.
Relationship mergedOf(const QList<Relationship>& group)
{
    const std::optional<Relationship> m = Relationship::merged(group);
    EXPECT_TRUE(m.has_value());
    return m.value_or(Relationship{});
}

TEST(RelationshipMergeTest, BaseRowIsTheFirstWithTheHighestScore)
{
    struct Case {
        std::optional<double> first, second;
        const char* base;
    };
    // A missing score loses to 1.5 but beats -1.0, so it does not simply rank last. Equal scores,
    // or none at all, keep the earlier row.
    const Case cases[] = {
        {std::nullopt, 1.5, "second"},  {std::nullopt, std::nullopt, "first"},
        {-1.0, std::nullopt, "second"}, {2.0, 2.0, "first"},
        {3.0, -4.0, "first"},
    };
    for (const Case& c : cases) {
        Relationship a = row("p1");
        a.display_name = QStringLiteral("first");
        a.lifetime_score = c.first;
        Relationship b = row("p1");
        b.display_name = QStringLiteral("second");
        b.lifetime_score = c.second;
        // The name is copied from the base row, so it tells which row was chosen.
        EXPECT_EQ(mergedOf({a, b}).display_name, QString::fromLatin1(c.base)) << c.base;
    }

    // The base row's missing name stays missing, even beside a named row.
    Relationship named = row("p1");
    named.display_name = QStringLiteral("Ada");
    Relationship nameless = row("p1");
    // The score makes the nameless row the base although it comes second.
    nameless.lifetime_score = 5;
    const Relationship m = mergedOf({named, nameless});
    EXPECT_EQ(m.display_name, std::nullopt);
    EXPECT_EQ(m.nameText().text, "Unknown");
    EXPECT_EQ(Relationship::merged({}), std::nullopt);
}

TEST(RelationshipMergeTest, TiersTakeTheSmallestPresentValue)
{
    Relationship a = row("p1");
    a.tier = 3;
    a.peak_tier = 4;
    a.user_override_tier = 5;
    Relationship b = row("p1");
    // Has no tiers at all. An absent value must be skipped and not read as zero, which would win
    // every minimum.
    Relationship c = row("p1");
    c.tier = 2;
    c.previous_tier = 1;
    c.user_override_tier = 2;
    // Each tier field is merged on its own, so the results may come from different rows: the peak
    // tier from the first, the previous tier from the third. No row has an effective tier, and
    // none is made up.
    const Relationship m = mergedOf({a, b, c});
    EXPECT_EQ(m.tier, 2);
    EXPECT_EQ(m.effective_tier, std::nullopt);
    EXPECT_EQ(m.peak_tier, 4);
    EXPECT_EQ(m.previous_tier, 1);
    EXPECT_EQ(m.user_override_tier, 2);
}

TEST(RelationshipMergeTest, CountsAddUpAndSaturateInsteadOfOverflowing)
{
    Relationship a = row("p1");
    a.msg_count_lifetime = 10;
    a.msg_count_30d = 1;
    a.msg_count_90d = 2;
    a.msg_count_365d = 3;
    a.outbound_count_lifetime = 4;
    a.inbound_count_lifetime = 6;
    a.distinct_active_days_lifetime = 7;
    // Copies the other counts, so their sums are exactly double, while the lifetime count adds 10
    // and 5.
    Relationship b = a;
    b.msg_count_lifetime = 5;
    const Relationship m = mergedOf({a, b});
    EXPECT_EQ(m.msg_count_lifetime, 15);
    EXPECT_EQ(m.msg_count_30d, 2);
    EXPECT_EQ(m.msg_count_90d, 4);
    EXPECT_EQ(m.msg_count_365d, 6);
    EXPECT_EQ(m.outbound_count_lifetime, 8);
    EXPECT_EQ(m.inbound_count_lifetime, 12);
    EXPECT_EQ(m.distinct_active_days_lifetime, 14);

    // Signed overflow is undefined behaviour in C++, so sums must stop at the limits of the type.
    // The lower limit is covered as well as the upper.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    Relationship huge = row("p1", "imessage");
    huge.msg_count_lifetime = max;
    huge.outbound_count_lifetime = max;
    huge.msg_count_30d = min;
    // With three rows, the third is added to a sum already at its limit, which must hold there.
    const Relationship big = mergedOf({huge, huge, huge});
    EXPECT_EQ(big.msg_count_lifetime, max);
    EXPECT_EQ(big.msg_count_30d, min);
    EXPECT_EQ(big.messagingSentCount, max);
    // Nothing was received against a huge sent count, so the ratio is zero and not absent.
    EXPECT_EQ(big.reciprocity_lifetime, 0.0);
}

TEST(RelationshipMergeTest, FlagsAreAllOrAny)
{
    Relationship on = row("p1");
    on.is_dormant_strong = on.is_group_context = on.is_noise = true;
    on.user_muted = on.user_hidden = on.user_pinned = true;
    const Relationship off = row("p1");

    // One row with the flags and one without tells the two rules apart: a flag that needs all rows
    // turns false, one that needs any row stays true.
    const Relationship mixed = mergedOf({on, off});
    EXPECT_FALSE(mixed.is_dormant_strong);
    EXPECT_TRUE(mixed.is_group_context);
    EXPECT_FALSE(mixed.is_noise);
    EXPECT_FALSE(mixed.user_muted);
    EXPECT_FALSE(mixed.user_hidden);
    EXPECT_TRUE(mixed.user_pinned);

    // The counterpart to the checks above: flags that need all rows must be true once all rows
    // have them, so they are not merely dropped.
    const Relationship allOn = mergedOf({on, on});
    EXPECT_TRUE(allOn.is_dormant_strong && allOn.is_noise && allOn.user_muted && allOn.user_hidden);
}

TEST(RelationshipMergeTest, ChannelSummaryAndContext)
{
    struct Case {
        QStringList channels;
        QString summary;
    };
    // Names are trimmed and compared without case before they are counted, so "A" adds nothing to
    // "a" and six rows give "5 channels". Two names are joined with "+", while four or more are
    // shown as a number. Blank names do not count, and with nothing else the summary is empty.
    const Case channelCases[] = {
        {{"imessage", "iMessage", "gmail"}, "imessage+gmail"},
        {{" whatsapp "}, "whatsapp"},
        {{"imessage", "gmail", "whatsapp", " slack_dm"}, "4 channels"},
        {{"a", "b", "c", "d", "e", "A"}, "5 channels"},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}, "12 channels"},
        {{"", "  ", "\t\n"}, ""},
    };
    for (const Case& c : channelCases) {
        QList<Relationship> rows;
        for (const QString& channel : c.channels)
            rows.append(row("p1", channel));
        EXPECT_EQ(mergedOf(rows).channel, c.summary) << c.channels.join(u',').toStdString();
    }

    struct ContextCase {
        QList<std::optional<QString>> contexts;
        std::optional<QString> merged;
    };
    // One distinct context is kept in its first spelling, trimmed; two different ones give
    // "mixed". Absent and blank contexts are ignored, so they do not turn a single context into a
    // mixture.
    const ContextCase contextCases[] = {
        {{QString("  Family "), QString("family"), QString("FAMILY")}, QString("Family")},
        {{std::nullopt, QString("work"), QString("family")}, QString("mixed")},
        {{std::nullopt, QString("   "), QString()}, std::nullopt},
        {{std::nullopt}, std::nullopt},
    };
    for (const ContextCase& c : contextCases) {
        QList<Relationship> rows;
        for (const auto& context : c.contexts) {
            rows.append(row("p1"));
            rows.last().context = context;
        }
        EXPECT_EQ(mergedOf(rows).context, c.merged);
    }
}

// One spelling per text where the lower-case texts are equal, and only there: U+212A KELVIN SIGN lowers to "k",
// U+017F LONG S stays itself (a case-folding compare would take it for "s"), "ß" is not "SS". Past sixteen
// distinct texts the same holds.
TEST(RelationshipMergeTest, DistinctTextsGoByTheirLowerCase)
{
    struct Case {
        QStringList texts;
        QStringList distinct;
    };
    // Sixteen distinct texts come ahead of the interesting ones in the last case, so those are
    // compared against an already long list.
    QStringList many;
    for (int i = 1; i <= 16; ++i)
        many.append(QStringLiteral("t%1").arg(i));
    // The first spelling met is the one kept. "ẞ" lowers to "ß", so the third street spelling
    // repeats the first, whereas "STRASSE" lowers to "strasse" and is new. The "É" made of a
    // letter and a combining accent also equals the composed one. In the long case "T1" repeats
    // "t1" and the Kelvin sign repeats "k", while the long s and "S" are both added.
    const Case cases[] = {
        {{utf16Text(u"\u212A"), "k", "K"}, {utf16Text(u"\u212A")}},
        {{"K", utf16Text(u"\u212A")}, {"K"}},
        {{"s", utf16Text(u"\u017F"), "S", utf16Text(u"\u017F")}, {"s", utf16Text(u"\u017F")}},
        {{utf16Text(u"\u017F"), "S"}, {utf16Text(u"\u017F"), "S"}},
        {{utf16Text(u"stra\u00DFe"), "STRASSE", utf16Text(u"STRA\u1E9Ee")}, {utf16Text(u"stra\u00DFe"), "STRASSE"}},
        {{utf16Text(u"\u00C9T\u00C9"), utf16Text(u"\u00E9t\u00E9"), utf16Text(u"E\u0301t\u00E9")},
         {utf16Text(u"\u00C9T\u00C9")}},
        {many + QStringList{"k", utf16Text(u"\u212A"), "T1", utf16Text(u"\u017F"), "S"},
         many + QStringList{"k", utf16Text(u"\u017F"), "S"}},
    };
    for (const Case& c : cases) {
        Relationship r = row("p1");
        r.topics_essence = c.texts;
        // Split over two rows, so the texts of later rows meet those of earlier ones.
        Relationship second = row("p1");
        second.topics_essence = c.texts.mid(1);
        r.topics_essence = c.texts.mid(0, 1);
        EXPECT_EQ(mergedOf({r, second}).topics_essence, c.distinct) << c.texts.join(u',').toStdString();
    }
}

TEST(RelationshipMergeTest, ScoresBurstinessAndReciprocity)
{
    Relationship busy = row("p1");
    busy.msg_count_lifetime = 100;
    busy.burstiness_b = 0.5;
    busy.lifetime_score = 1.25;
    busy.outbound_count_lifetime = 10;
    busy.reciprocity_lifetime = 0.9; // recomputed, never carried over
    Relationship quiet = row("p1");
    quiet.msg_count_lifetime = 0;
    quiet.burstiness_b = 1.0;
    // Gives no burstiness, so its 50 messages must not enter the weights.
    Relationship without = row("p1");
    without.msg_count_lifetime = 50;
    without.lifetime_score = 2.5;
    const Relationship m = mergedOf({busy, quiet, without});
    // The mean is weighted by message count, with a weight of at least 1: the quiet row has no
    // messages but still counts once. That gives (50 + 1) / 101, about 0.505.
    EXPECT_DOUBLE_EQ(*m.burstiness_b, (0.5 * 100 + 1.0 * 1) / 101);
    // Scores add up over the rows that have one: 1.25 + 2.5, with the quiet row skipped.
    EXPECT_DOUBLE_EQ(*m.lifetime_score, 3.75);
    EXPECT_EQ(m.reciprocity_lifetime, 0.0); // 10 out, 0 in

    Relationship negative = row("p1");
    negative.msg_count_lifetime = -7;
    negative.burstiness_b = -0.25;
    const Relationship one = mergedOf({negative});
    // A negative message count must not distort or flip the value of a row that stands alone.
    EXPECT_EQ(one.burstiness_b, -0.25);
    EXPECT_EQ(one.lifetime_score, std::nullopt);
    EXPECT_EQ(one.reciprocity_lifetime, std::nullopt); // 0 and 0

    Relationship sixOut = row("p1");
    sixOut.outbound_count_lifetime = 6;
    Relationship threeIn = row("p1");
    threeIn.inbound_count_lifetime = 3;
    // Taken from the summed counts as the smaller over the larger: 3 / 6. Either row by itself
    // would have zero on one side, so averaging the rows could not give this.
    EXPECT_EQ(mergedOf({sixOut, threeIn}).reciprocity_lifetime, 0.5);
    EXPECT_EQ(mergedOf({row("p1")}).burstiness_b, std::nullopt);
}

TEST(RelationshipMergeTest, TimestampsGoByTextOrder)
{
    Relationship a = row("p1");
    // Compared with the ".5Z" text below, this one is the earlier instant but the greater text. So
    // it ends up as the last interaction, and the other as the first.
    a.first_interaction_ts = QStringLiteral("2025-01-01T00:00:00Z");
    a.last_interaction_ts = QStringLiteral("2025-01-01T00:00:00Z");
    a.peak_tier_at = QStringLiteral("2024-01-01T00:00:00Z");
    Relationship b = row("p1");
    // "." sorts before "Z": the text order, not the instant, decides.
    b.first_interaction_ts = QStringLiteral("2025-01-01T00:00:00.5Z");
    b.last_interaction_ts = QStringLiteral("2025-01-01T00:00:00.5Z");
    b.tier_changed_at = QStringLiteral("2023-05-05T00:00:00Z");
    b.recent_generated_at = QStringLiteral("2026-01-01T00:00:00Z");
    Relationship c = row("p1");
    c.peak_tier_at = QStringLiteral("2024-06-01T00:00:00Z");
    c.recent_frozen_at = QStringLiteral("2026-01-01T00:00:00Z");
    c.essence_generated_at = QStringLiteral("2026-01-01T00:00:00Z");
    c.recent_generated_at = QStringLiteral("2025-01-01T00:00:00Z");
    // Only the first interaction takes the smallest text; the other timestamps take the greatest.
    // Rows without a value are skipped, so a timestamp set in a single row comes through
    // unchanged.
    const Relationship m = mergedOf({a, b, c});
    EXPECT_EQ(m.first_interaction_ts, "2025-01-01T00:00:00.5Z");
    EXPECT_EQ(m.last_interaction_ts, "2025-01-01T00:00:00Z");
    EXPECT_EQ(m.peak_tier_at, "2024-06-01T00:00:00Z");
    EXPECT_EQ(m.tier_changed_at, "2023-05-05T00:00:00Z");
    EXPECT_EQ(m.recent_frozen_at, "2026-01-01T00:00:00Z");
    EXPECT_EQ(m.essence_generated_at, "2026-01-01T00:00:00Z");
    EXPECT_EQ(m.recent_generated_at, "2026-01-01T00:00:00Z");
    EXPECT_EQ(mergedOf({row("p1")}).first_interaction_ts, std::nullopt);

    // Texts beyond ASCII go by their scalars: U+1F600 (a surrogate pair in UTF-16) comes after U+FFFD, in either
    // order of the rows and beside an ASCII text.
    Relationship emoji = row("p1");
    // In UTF-16 the emoji starts with the unit D83D, which is below FFFD. Comparing unit by unit
    // would therefore place it before the replacement character, the reverse of code point order.
    emoji.first_interaction_ts = emoji.last_interaction_ts = utf16Text(u"2025-😀");
    Relationship replacement = row("p1");
    replacement.first_interaction_ts = replacement.last_interaction_ts = utf16Text(u"2025-�");
    Relationship ascii = row("p1");
    ascii.first_interaction_ts = ascii.last_interaction_ts = QStringLiteral("2025-Z");
    // Running both orders shows that the result depends on the texts and not on which row came
    // first.
    for (const QList<Relationship>& rows :
         {QList<Relationship>{emoji, replacement, ascii}, QList<Relationship>{ascii, replacement, emoji}}) {
        const Relationship merged = mergedOf(rows);
        EXPECT_EQ(merged.first_interaction_ts, "2025-Z");
        EXPECT_EQ(merged.last_interaction_ts, utf16Text(u"2025-😀"));
    }
}

TEST(RelationshipMergeTest, SummariesTopicsAndExpertise)
{
    Relationship a = row("p1");
    // Blank, so it must not win by coming first; the next row's text is used, trimmed.
    a.summary_essence = QStringLiteral("   ");
    a.summary_recent = QStringLiteral("\n");
    // "a " trims to "a" and repeats "A". From the next row "b" repeats "B", the blank is dropped
    // and only "C" is new.
    a.topics_essence = QStringList{"A", "a ", "B"};
    // Present but empty. The first list with entries is taken, so this one must not block the next
    // row's.
    a.expertise = QList<ExpertiseItem>{};
    Relationship b = row("p1");
    b.summary_essence = QStringLiteral("  Old friend.\n");
    b.relationship_tone = QStringLiteral(" warm ");
    b.topics_essence = QStringList{"b", "C", "  "};
    b.topics_recent = QStringList{" ", ""};
    ExpertiseItem climbing;
    climbing.id = QStringLiteral("x1");
    climbing.domain = QStringLiteral("climbing");
    b.expertise = QList<ExpertiseItem>{climbing};
    const Relationship m = mergedOf({a, b});
    EXPECT_EQ(m.summary_essence, "Old friend.");
    EXPECT_EQ(m.summary_recent, std::nullopt);
    EXPECT_EQ(m.relationship_tone, "warm");
    EXPECT_EQ(m.topics_essence, (QStringList{"A", "B", "C"}));
    EXPECT_EQ(m.topics_recent, std::nullopt);
    EXPECT_EQ(m.expertise, QList<ExpertiseItem>{climbing});

    // A long list de-duplicates the same way.
    QStringList many;
    QStringList distinct;
    for (int i = 0; i < 30; ++i)
        distinct.append(QStringLiteral("Topic %1").arg(i));
    // Each round adds one new topic and two repeats: i / 2 and i / 3 are at most i, so both were
    // seen by then. The first appearances thus stay in the order 0 to 29.
    for (int i = 0; i < 30; ++i)
        many << distinct[i] << QStringLiteral(" topic %1").arg(i / 2) << distinct[i / 3];
    for (int i = 29; i >= 0; --i)
        many << QStringLiteral("TOPIC %1").arg(i);
    Relationship longList = row("p1");
    longList.topics_recent = many;
    EXPECT_EQ(mergedOf({longList}).topics_recent, distinct);

    // Nobody has a list with entries: the base row's value, present but empty
    // here.
    Relationship empty = row("p1");
    empty.expertise = QList<ExpertiseItem>{};
    // Makes this row the base in both orders below, so its empty list is the one returned and not
    // the other row's absent one.
    empty.lifetime_score = 1;
    EXPECT_EQ(mergedOf({row("p1"), empty}).expertise, QList<ExpertiseItem>{});
    EXPECT_EQ(mergedOf({empty, row("p1")}).expertise, QList<ExpertiseItem>{});
    EXPECT_EQ(mergedOf({row("p1")}).expertise, std::nullopt);
}

TEST(RelationshipMergeTest, MessagingCountsMixServiceAndLifetimeCounts)
{
    Relationship service = row("p1", "sms");
    // Both service counts are present, so they are used and the lifetime count of 100 is left out.
    service.messagingSentCount = 2;
    service.messagingReceivedCount = 3;
    service.outbound_count_lifetime = 100;
    Relationship onlySent = row("p1", "imessage");
    onlySent.messagingSentCount = 50; // without its pair it is ignored
    onlySent.outbound_count_lifetime = 7;
    onlySent.inbound_count_lifetime = 4;
    // Channel names are matched as received: neither of these is the messaging
    // channel gmail.
    Relationship capital = row("p1", "Gmail");
    capital.outbound_count_lifetime = 11;
    capital.inbound_count_lifetime = 13;
    // The same counts under another odd channel name. If either row were taken for gmail, 11 and
    // 13 would show up in the sums.
    Relationship spaced = capital;
    spaced.channel = QStringLiteral(" gmail");
    const Relationship m = mergedOf({service, onlySent, capital, spaced});
    // Sent is 2 + 7 and received is 3 + 4, so the ratio shown is 9 / 7, rounded to "1.29".
    EXPECT_EQ(m.messagingSentCount, 9);
    EXPECT_EQ(m.messagingReceivedCount, 7);
    EXPECT_EQ(m.sentReceivedText(), "1.29");
}

TEST(RelationshipMergeTest, ASingleRowIsNormalisedToo)
{
    Relationship r = row("p1", "  gmail ");
    r.summary_recent = QStringLiteral("  ");
    r.outbound_count_lifetime = 3;
    r.inbound_count_lifetime = 6;
    r.reciprocity_lifetime = 0.1;
    // Grouping must send a lone row through the merge as well; returning it untouched would leave
    // the blank summary and the old ratio of 0.1 in place.
    const QList<Relationship> people = Relationship::aggregatedByPerson({r});
    ASSERT_EQ(people.size(), 1);
    const Relationship& m = people.first();
    EXPECT_EQ(m.channel, "gmail");
    EXPECT_EQ(m.summary_recent, std::nullopt);
    EXPECT_EQ(m.messagingSentCount,
              0); // "  gmail " is no messaging channel as received
    EXPECT_EQ(m.messagingReceivedCount, 0);
    EXPECT_EQ(m.reciprocity_lifetime, 0.5);
}

TEST(RelationshipMergeTest, OneRecordPerPersonWhateverTheOrder)
{
    std::vector<Relationship> rows;
    // The sums are 3.0 for p1, 4.5 for p2 and 3.0 for p3. The tie between p1 and p3 is settled by
    // name, so no order of the rows may change the result.
    for (const auto& [peer, channel, score] : {std::tuple{"p1", "imessage", 1.0},
                                               {"p2", "gmail", 4.0},
                                               {"p1", "gmail", 2.0},
                                               {"p3", "sms", 3.0},
                                               {"p2", "slack_dm", 0.5}}) {
        Relationship r = row(peer, channel);
        r.lifetime_score = score;
        r.display_name = QString::fromLatin1(peer);
        rows.push_back(r);
    }
    // next_permutation visits every order only when it starts from the sorted one, and it needs
    // the same comparison as the sort.
    std::sort(rows.begin(), rows.end(), [](const Relationship& a, const Relationship& b) { return a.id() < b.id(); });
    int orders = 0;
    do {
        const QList<Relationship> people = Relationship::aggregatedByPerson(
            QList<Relationship>(rows.begin(), rows.end()));
        // Ends the test on a wrong size, since the lines below index three people.
        ASSERT_EQ(people.size(), 3);
        EXPECT_EQ(people[0].peer_id, "p2");
        EXPECT_DOUBLE_EQ(*people[0].lifetime_score, 4.5);
        EXPECT_EQ(people[1].peer_id, "p1");
        EXPECT_EQ(people[2].peer_id, "p3");
        ++orders;
    } while (std::next_permutation(rows.begin(), rows.end(),
                                   [](const Relationship& a, const Relationship& b) { return a.id() < b.id(); }));
    // Five rows with different ids have 5! = 120 orders. A smaller number would mean that ids
    // coincide or that the start was not sorted.
    EXPECT_EQ(orders, 120);
    EXPECT_TRUE(Relationship::aggregatedByPerson({}).isEmpty());
}

TEST(RelationshipMergeTest, PeopleSortByScoreThenNameInCodePointOrder)
{
    struct Person {
        const char* peer;
        std::optional<QString> name;
        std::optional<double> score;
    };
    // Six people share the score 1.0, so the name decides among them. Capitals come before small
    // letters in code point order, which puts "Zoe" ahead of "adam". The missing and the blank
    // name both sort as "Unknown", and "none" stays ahead of "blank" because it was added first.
    // "Aaron" has no score and comes last despite the name.
    const Person input[] = {
        {"adam", QString("adam"), 1.0},  {"zoe", QString("Zoe"), 1.0},      {"low", QString("Aaron"), std::nullopt},
        {"top", QString("zed"), 9.0},    {"none", std::nullopt, 1.0},       {"blank", QString(""), 1.0},
        {"vic", QString("Victor"), 1.0}, {"uma", QString("\u00dcma"), 1.0},
    };
    QList<Relationship> rows;
    for (const Person& p : input) {
        Relationship r = row(p.peer);
        r.display_name = p.name;
        r.lifetime_score = p.score;
        rows.append(r);
    }
    QStringList order;
    for (const Relationship& r : Relationship::aggregatedByPerson(rows))
        order.append(r.peer_id);
    // "Unknown" sits between "Victor" and "Zoe"; equal keys keep their first
    // appearance; "Ü" sorts after ASCII.
    EXPECT_EQ(order, (QStringList{"top", "none", "blank", "vic", "zoe", "adam", "uma", "low"}));
}

TEST(StableUnitHashTest, CheckValuesAndRange)
{
    // Fixed values tie the hash to one result for each text and salt. A changed algorithm would
    // still pass the range checks below but fail here.
    EXPECT_DOUBLE_EQ(stableUnitHash(QStringLiteral("abc"), 7), 0.5056987230057073);
    EXPECT_DOUBLE_EQ(stableUnitHash(QString(), 7), 0.18374967562453792);
    EXPECT_DOUBLE_EQ(stableUnitHash(QStringLiteral("abc"), 0), 0.9419049546394939);
    EXPECT_DOUBLE_EQ(stableUnitHash(QStringLiteral("abc"), 1), 0.6622391447112461);
    EXPECT_DOUBLE_EQ(stableUnitHash(QStringLiteral("abc"), -1), 0.04185092688293124);
    EXPECT_DOUBLE_EQ(stableUnitHash(QString(), 0), 0.9247168271715233);
    // Every salt and every text works, and the value never reaches 1.
    for (const qint64 salt : {std::numeric_limits<qint64>::min(), qint64(-1), qint64(0), qint64(1), qint64(12)}) {
        for (const QString& text : {QString(), QStringLiteral("peer-001"), QStringLiteral("Zo\u00eb \U0001F468")}) {
            const double h = stableUnitHash(text, salt);
            EXPECT_GE(h, 0.0);
            EXPECT_LT(h, 1.0);
        }
    }
    // The salt has to influence the result, or one text would give the same value for every use.
    EXPECT_NE(stableUnitHash(QStringLiteral("abc"), 1), stableUnitHash(QStringLiteral("abc"), 7));
}

} // namespace
} // namespace orvane
