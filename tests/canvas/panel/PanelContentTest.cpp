/*
 * Checks the texts and choices behind the right panel as plain values, without building a widget.
 * Most tests run a table of cases through one function: a small record is filled in, passed along
 * with a fixed time and locale where needed, and the result is compared. The tables sit on the
 * borders where a choice changes, such as the last ring that counts or the message count that
 * alters a sentence. The final test does the same for the geometry of a layout that switches
 * between row and column.
 */
#include "canvas/panel/PanelContent.h"
#include "canvas/panel/RowOrColumnLayout.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// A fixed moment, handed to the functions as their present time, so "3d ago" stays true on
// whatever day the tests run.
const QDateTime kPanelNow(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
// Pins the number format: the comma in "1,234" comes from this locale, not from the machine's.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// Takes both rings separately because the code under test prefers the effective one and falls back
// to the plain tier. Passing no value for either makes a person without a ring. The id doubles as
// the display name.
Relationship person(const QString& id, std::optional<qint64> effectiveTier = 2, std::optional<qint64> tier = 2)
{
    Relationship r;
    r.peer_id = id;
    r.channel = QStringLiteral("imessage");
    r.display_name = id;
    r.effective_tier = effectiveTier;
    r.tier = tier;
    return r;
}

// Reduces a result to its ids, so that one comparison covers who is in it, how many there are and
// in which order.
QStringList ids(const QList<Relationship>& people)
{
    QStringList out;
    for (const Relationship& r : people)
        out << r.peer_id;
    return out;
}

// Covers the rules one by one: the larger share comes first, ties keep their order, and people who
// are unknown or too far out are left out.
TEST(MightKnow, SortsByShareStablyAndKeepsOnlyKnownPeopleInside)
{
    const Relationship me = person(QStringLiteral("me"));
    QHash<QString, Relationship> byID;
    // The special people sit on either side of the ring limit. "outer" has effective ring 5 over
    // tier 2 and must be dropped; "tierOnly" has just tier 4 and is kept; "noRing" has neither.
    for (const Relationship& r :
         {person("a"), person("b"), person("c"), person("d"), person("outer", 5, 2),
          person("tierOnly", std::nullopt, 4), person("noRing", std::nullopt, std::nullopt), person("e")})
        byID.insert(r.peer_id, r);

    // In the first case b and c both have 9 and stay in stored order, a follows with 5, and d with
    // 2 falls to the limit of three. In the others, the entry with 9 would lead if its person were
    // not skipped.
    const struct {
        const char* name;
        QList<CoChannelNeighbor> stored;
        QStringList expected;
    } cases[] = {
        {"equal counts keep their stored order", {{"a", 5}, {"b", 9}, {"c", 9}, {"d", 2}}, {"b", "c", "a"}},
        {"an outer effective ring wins over an inner tier", {{"outer", 9}, {"a", 1}}, {"a"}},
        {"tier alone counts; no ring at all is skipped", {{"noRing", 9}, {"tierOnly", 3}}, {"tierOnly"}},
        {"missing from byID is skipped", {{"gone", 9}, {"a", 1}}, {"a"}},
        {"at most three", {{"a", 4}, {"b", 3}, {"c", 2}, {"d", 1}}, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        const CoChannelNeighborMap map{{QStringLiteral("me"), c.stored}};
        EXPECT_EQ(ids(mightKnow(me, byID, map)), c.expected) << c.name;
    }
    EXPECT_TRUE(mightKnow(me, byID, {}).isEmpty()) << "no entry";
}

TEST(PinnedCardContent, DerivesTheCardsTexts)
{
    Relationship r = person(QStringLiteral("p1"));
    r.context = QStringLiteral("professional");
    // Three days back feeds two texts: the end of the subtitle and the separate age.
    r.last_interaction_ts = kPanelNow.addDays(-3).toString(Qt::ISODate);
    r.msg_count_lifetime = 1234;
    const PinnedCardContent c = PinnedCardContent::of(r, {}, {}, kPanelNow, kEnglish);
    EXPECT_EQ(c.subtitle, QStringLiteral("T2 · Professional · last 3d ago"));
    EXPECT_EQ(c.messages, QStringLiteral("1,234"));
    EXPECT_EQ(c.age, QStringLiteral("3d ago"));

    // The shown ring stays within T1 to T5: an effective 0 becomes T1 even though the tier says 3,
    // a tier of 9 becomes T5, and no ring at all counts as T5. No last contact is set here, hence
    // "Never", and a missing context reads "Unknown".
    const struct {
        std::optional<qint64> effective;
        std::optional<qint64> tier;
        std::optional<QString> context;
        const char* subtitle;
    } rings[] = {
        {0, 3, std::nullopt, "T1 · Unknown · last Never"},
        {std::nullopt, 9, QStringLiteral("PERSONAL"), "T5 · Personal · last Never"},
        {std::nullopt, std::nullopt, QStringLiteral("close friend"), "T5 · Close Friend · last Never"},
    };
    for (const auto& ring : rings) {
        Relationship p = person(QStringLiteral("p"), ring.effective, ring.tier);
        p.context = ring.context;
        EXPECT_EQ(PinnedCardContent::of(p, {}, {}, kPanelNow, kEnglish).subtitle, QString::fromUtf8(ring.subtitle));
    }
}

TEST(PinnedCardContent, ShowsOneReadableSummaryWithoutFallingBackFromAnEmptyOrSealedOne)
{
    // A dormant person's card prefers the essence, an active one's the recent summary. The other
    // text steps in only when the preferred one is absent. If it is present but empty or sealed,
    // nothing is shown, so the reader is not given the second choice as if it were the first. The
    // sealed case starts with spaces, which must not hide its prefix.
    const struct {
        const char* name;
        bool dormant;
        std::optional<QString> essence;
        std::optional<QString> recent;
        std::optional<QString> shown;
    } cases[] = {
        {"dormant, empty essence", true, QString(), QStringLiteral("Talked about hiking"), std::nullopt},
        {"dormant, no essence", true, std::nullopt, QStringLiteral("Recent"), QStringLiteral("Recent")},
        {"dormant, essence", true, QStringLiteral("Old friend"), QStringLiteral("Recent"),
         QStringLiteral("Old friend")},
        {"active, recent absent", false, QStringLiteral("Old friend"), std::nullopt, QStringLiteral("Old friend")},
        {"active, recent", false, QStringLiteral("Old friend"), QStringLiteral("Recent"), QStringLiteral("Recent")},
        {"sealed recent", false, QStringLiteral("Old friend"), QStringLiteral("  kenc:v1:abc"), std::nullopt},
        {"neither", false, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Relationship r = person(QStringLiteral("p"));
        r.is_dormant_strong = c.dormant;
        r.summary_essence = c.essence;
        r.summary_recent = c.recent;
        EXPECT_EQ(PinnedCardContent::summaryOf(r), c.shown) << c.name;
    }
}

TEST(PinnedCardContent, KeepsThreeExpertiseItemsAndPicksTheNameHelp)
{
    Relationship r = person(QStringLiteral("p"));
    QList<ExpertiseItem> items;
    // Ids 0 to 4 in order, so the first three end with "2".
    for (int i = 0; i < 5; ++i) {
        ExpertiseItem item;
        item.id = QString::number(i);
        item.domain = QStringLiteral("Domain %1").arg(i);
        items << item;
    }
    r.expertise = items;
    PinnedCardContent c = PinnedCardContent::of(r, {}, {}, kPanelNow, kEnglish);
    ASSERT_EQ(c.knownFor.size(), 3);
    EXPECT_EQ(c.knownFor.last().id, QStringLiteral("2"));
    // Seals the second item, again with a space before the prefix. Sealed items go before the
    // limit of three is applied: 0, 2 and 3 remain, not just 0 and 2.
    items[1].domain = QStringLiteral(" kenc:v1:c2VhbGVk");
    // The record holds its own copy of the list, so the edit has no effect until it is assigned
    // again.
    r.expertise = items;
    c = PinnedCardContent::of(r, {}, {}, kPanelNow, kEnglish);
    EXPECT_EQ((QStringList{c.knownFor[0].id, c.knownFor[1].id, c.knownFor[2].id}), (QStringList{"0", "2", "3"}))
        << "a sealed item is dropped, not counted";

    const QString longHelp = QStringLiteral(
        "Not in your contacts: shown by the address they write from. Open the full profile");
    const QString shortHelp = QStringLiteral("Open the full profile");
    // The long help is for a name that is nothing but an address, once the space around it is
    // trimmed. An address that merely follows a real name keeps the short help, as does a missing
    // name.
    const struct {
        std::optional<QString> name;
        QString help;
    } names[] = {
        {QStringLiteral("ann@example.com"), longHelp},
        {QStringLiteral("  ann@example.com \n"), longHelp},
        {QStringLiteral("Ann"), shortHelp},
        {QStringLiteral("Ann Lee ann@example.com"), shortHelp},
        {std::nullopt, shortHelp},
    };
    for (const auto& n : names) {
        r.display_name = n.name;
        EXPECT_EQ(PinnedCardContent::of(r, {}, {}, kPanelNow, kEnglish).nameHelp, n.help)
            << n.name.value_or("none").toStdString();
    }
}

TEST(MessageHandles, ThePhoneFirstUnlessTheChannelIsMail)
{
    // Each entry tests one rule. The slack handle is neither phone nor mail and drops out, the
    // second number equals the first once trimmed and is not repeated, and the empty one is
    // skipped. Two mail addresses show that order is kept within a kind.
    const QList<PersonIdentifierInfo> handles{
        {"slack", "@ada", "handle"},
        {"gmail", "ada@example.com", "email"},
        {"whatsapp", "+14155550100", "phone"},
        {"imessage", " +14155550100 ", "phone"},
        {"gmail", "ada.work@example.com", "email"},
        {"sms", "", "phone"},
    };
    // Mail goes first when the channel names gmail, in whatever case and also as one part of
    // "imessage+gmail". Other channels, and an empty one, put the phone first. The channel changes
    // the order only; the same three handles come back each time.
    const struct {
        const char* channel;
        QStringList expected;
    } cases[] = {
        {"whatsapp", {"+14155550100", "ada@example.com", "ada.work@example.com"}},
        {"imessage+gmail", {"ada@example.com", "ada.work@example.com", "+14155550100"}},
        {"Gmail", {"ada@example.com", "ada.work@example.com", "+14155550100"}},
        {"", {"+14155550100", "ada@example.com", "ada.work@example.com"}},
    };
    for (const auto& c : cases) {
        Relationship r = person(QStringLiteral("p"));
        r.channel = QString::fromUtf8(c.channel);
        EXPECT_EQ(messageHandles(r, handles), c.expected) << c.channel;
    }
    // With nothing but a handle of another kind the list is empty, since such a handle cannot
    // address a text message or a mail.
    EXPECT_TRUE(messageHandles(person(QStringLiteral("p")), {{"slack", "@ada", "handle"}}).isEmpty());
}

TEST(DraftNote, SaysWhatCameOfTheDraftAndWhatToDo)
{
    using Kind = PersonDraftOutcome::Kind;
    // No outcome stands for a desktop that opens no drafts, so the note explains how to change
    // that. The reached flag separates the two noHandle cases: the service answered and nobody
    // knows a handle, or it could not be asked and trying again may help.
    const struct {
        std::optional<PersonDraftOutcome> outcome;
        bool reached;
        const char* note;
    } cases[] = {
        {std::nullopt, true, "To write to Ada from here, pair your phone with KDE Connect or set a default mail app."},
        {PersonDraftOutcome{Kind::opened, DraftApp::texting}, true, "Draft opened in KDE Connect. You send it."},
        {PersonDraftOutcome{Kind::opened, DraftApp::mail}, true, "Draft opened in your mail app. You send it."},
        {PersonDraftOutcome{Kind::noHandle, {}}, true,
         "Nembry knows no phone number or e-mail address for Ada. Add one to their card in your contacts app, then "
         "press Message again."},
        {PersonDraftOutcome{Kind::noHandle, {}}, false,
         "Couldn’t reach Nembry for Ada’s number or address. Try again in a moment."},
        {PersonDraftOutcome{Kind::noApp, {}}, true,
         "Nothing on this computer writes to Ada’s number or address. Pair your phone with KDE Connect, or set a "
         "default mail app."},
        {PersonDraftOutcome{Kind::failed, {}}, true,
         "No app on this computer opened the draft. Pair your phone with KDE Connect, or set a default mail app."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(draftNote(QStringLiteral("Ada"), c.outcome, c.reached), QString::fromUtf8(c.note)) << c.note;
}

TEST(GoingQuietContent, ReasonDaysAndFirstName)
{
    // Each limit is tested from both sides: 40 messages in the year is still weekly and 39 is not,
    // 12 is still often and 11 is not.
    const struct {
        qint64 messages;
        const char* reason;
    } reasons[] = {{40, "Used to talk weekly."},
                   {39, "Used to talk often."},
                   {12, "Used to talk often."},
                   {11, "It has been a while."},
                   {0, "It has been a while."}};
    for (const auto& c : reasons) {
        Relationship r = person(QStringLiteral("p"));
        r.msg_count_365d = c.messages;
        EXPECT_EQ(GoingQuietContent::of(r, kPanelNow).reason, QString::fromUtf8(c.reason)) << c.messages;
    }

    // A missing stamp, one that cannot be parsed and one four days ahead all give zero days, never
    // a negative count. The last case is 23 days and one minute back, and only whole days count,
    // so it reads "23d".
    const struct {
        std::optional<QString> stamp;
        const char* days;
    } stamps[] = {{std::nullopt, "0d"},
                  {QStringLiteral("last tuesday"), "0d"},
                  {kPanelNow.addDays(4).toString(Qt::ISODate), "0d"},
                  {kPanelNow.addDays(-23).addSecs(-60).toString(Qt::ISODate), "23d"}};
    for (const auto& c : stamps) {
        Relationship r = person(QStringLiteral("p"));
        r.last_interaction_ts = c.stamp;
        EXPECT_EQ(GoingQuietContent::of(r, kPanelNow).dayText, QString::fromUtf8(c.days))
            << c.stamp.value_or("none").toStdString();
    }

    // The first name is the first word after any leading spaces, so " Ann  Lee" gives "Ann". A
    // missing or empty name becomes "Unknown", but one made only of spaces has no word to take and
    // is passed through unchanged, into the title as well.
    const struct {
        std::optional<QString> name;
        QString first;
    } names[] = {{QStringLiteral("Ann Lee"), QStringLiteral("Ann")},
                 {QStringLiteral(" Ann  Lee"), QStringLiteral("Ann")},
                 {std::nullopt, QStringLiteral("Unknown")},
                 {QString(), QStringLiteral("Unknown")},
                 {QStringLiteral("  "), QStringLiteral("  ")}};
    for (const auto& c : names) {
        Relationship r = person(QStringLiteral("p"));
        r.display_name = c.name;
        const GoingQuietContent content = GoingQuietContent::of(r, kPanelNow);
        EXPECT_EQ(content.firstName, c.first);
        EXPECT_EQ(content.title, c.first + QStringLiteral(" is going quiet"));
    }
}

// Builds one source entry. In the tests below, the connected flag decides whether its row is live.
SourceHealth source(const QString& key, bool connected, qint64 messages)
{
    SourceHealth h;
    h.source = key;
    h.connected = connected;
    h.messages_count = messages;
    return h;
}

TEST(SourcesSummaryContent, ChoosesItsParts)
{
    // A set-up that is finished on both counts, state and scoring, so that the readiness line then
    // depends only on the other arguments.
    GraphSetup setup;
    setup.state = QStringLiteral("ready");
    setup.scoring.status = QStringLiteral("completed");
    const OAuthHealth none;
    const OAuthHealth two{{source("imessage", true, 10), source("whatsapp", false, 3)}};
    EngineStatus status;

    // Supplies the arguments that stay the same. A missing message count means no engine status at
    // all, which is not the same as a status that reports zero.
    auto of = [&](const std::optional<OAuthHealth>& health, bool ready, const std::optional<GraphSetup>& s,
                  std::optional<qint64> messages) {
        std::optional<EngineStatus> st;
        if (messages) {
            st = status;
            st->messageCount = *messages;
        }
        return SourcesSummaryContent::of(health, ready, s, st, kPanelNow, kEnglish);
    };

    // No health value means that no answer has come yet; an empty one means the answer came and
    // lists nothing. The two must not share a text, or a slow reply would look like having no
    // sources.
    EXPECT_EQ(of(std::nullopt, false, std::nullopt, std::nullopt).emptyText, QStringLiteral("Checking sources…"));
    EXPECT_EQ(of(none, false, std::nullopt, std::nullopt).emptyText, QStringLiteral("No sources connected yet"));
    const SourcesSummaryContent rows = of(two, false, std::nullopt, std::nullopt);
    EXPECT_EQ(rows.emptyText, std::nullopt);
    ASSERT_EQ(rows.rows.size(), 2);
    EXPECT_TRUE(rows.rows[0].live);
    EXPECT_FALSE(rows.rows[1].live);
    EXPECT_EQ(SourcesSummaryContent::rowText(rows.rows[1]), QStringLiteral("WhatsApp · paused"));

    // "Rings ready" needs both the loaded rings and the finished set-up. The first two calls leave
    // out one of them each, and only the third has both.
    EXPECT_EQ(of(two, false, setup, std::nullopt).readiness, std::nullopt) << "scored rings not loaded";
    EXPECT_EQ(of(two, true, std::nullopt, std::nullopt).readiness, std::nullopt) << "no set-up";
    EXPECT_EQ(of(two, true, setup, std::nullopt).readiness, QStringLiteral("Rings ready"));

    // Zero gives no line, just like an unknown count, so an engine that has read nothing yet
    // claims nothing. Larger counts are grouped by the locale: 12345 becomes "12,345".
    const struct {
        std::optional<qint64> count;
        std::optional<QString> line;
    } counts[] = {{std::nullopt, std::nullopt},
                  {0, std::nullopt},
                  {1, QStringLiteral("1 messages remembered")},
                  {12345, QStringLiteral("12,345 messages remembered")}};
    for (const auto& c : counts)
        EXPECT_EQ(of(two, false, std::nullopt, c.count).remembered, c.line) << c.count.value_or(-1);
}

TEST(RowOrColumnLayout, RowWhenItFitsElseACappedColumn)
{
    // Exactly 158 wide is the tightest fit that still makes a row. Items start at 0, 54 and 118,
    // each after the one before plus the gap of 4. The tallest is 18, so the 16-high ones move
    // down by (18 - 16) / 2 = 1 to be centred.
    const QList<QSize> sizes{{50, 16}, {60, 16}, {40, 18}};
    // 50 + 60 + 40 + 2 × 4 = 158.
    EXPECT_EQ(RowOrColumnLayout::placements(sizes, QRect(0, 0, 158, 0), 4),
              (QList<QRect>{QRect(0, 1, 50, 16), QRect(54, 1, 60, 16), QRect(118, 0, 40, 18)}));
    // At 55 the row no longer fits and the items stack. The 60-wide one is cut to 55 while
    // narrower ones keep their width, and the tops fall at 0, 16 + 4 = 20 and 20 + 16 + 4 = 40.
    EXPECT_EQ(RowOrColumnLayout::placements(sizes, QRect(0, 0, 55, 0), 4),
              (QList<QRect>{QRect(0, 0, 50, 16), QRect(0, 20, 55, 16), QRect(0, 40, 40, 18)}));
}

} // namespace
} // namespace orvane
