/*
 * Checks how the person sheet turns a Relationship and an optional PersonContextResponse into
 * header text, badges, an ordered card list and loop rows. The small builders make the input, and
 * the static functions of PeerDetailView are then called on it directly. The header, card order
 * and list length tests also build a real sheet from the same input and compare its widgets, so
 * the pure result and the rendered one must agree. Time comes from one fixed moment, passed as an
 * argument to the static functions and through a fake clock to the sheet.
 */
#include "canvas/peer/PeerDetailView.h"

#include "foundation/strict/Strict.h"
#include "foundation/time/AppTimeZone.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"

#include "FakeClock.h"
#include "QtPrinters.h"

#include <QLabel>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Card = PeerDetailCard;

// The early hour matters: 06:00 UTC on 2 March is 22:00 on 1 March in Los Angeles, which the
// summary title test needs to tell the two calendars apart.
const QDateTime kSectionsNow(QDate(2026, 3, 2), QTime(6, 0), Qt::UTC);

// The models hold timestamps as text, so cases that need an age are written as an offset from
// kSectionsNow and formatted here.
QString iso(const QDateTime& t)
{
    return strict::formatIso8601(t, false);
}

PersonLoop sectionsLoop(const QString& id, const QString& kind, const std::optional<QString>& what,
                        const std::optional<QString>& owner = std::nullopt,
                        const std::optional<QString>& since = std::nullopt)
{
    PersonLoop l;
    l.id = id;
    l.kind = kind;
    l.what = what;
    l.owner = owner;
    l.since = since;
    return l;
}

PersonContextResponse contextWith(const QList<PersonLoop>& loops)
{
    PersonContextResponse c;
    c.data = PersonContextData{std::nullopt, loops};
    return c;
}

// Ids join kind and index, such as follow_up0 and thread0, so lists of two kinds can be
// concatenated without a clash. With n = 0 the result is empty.
QList<PersonLoop> numbered(const QString& kind, int n)
{
    QList<PersonLoop> out;
    for (int i = 0; i < n; ++i)
        out << sectionsLoop(kind + QString::number(i), kind, QStringLiteral("Item %1").arg(i), QStringLiteral("me"));
    return out;
}

// Loops, threads, a fact, a recommendation, a purchase and expertise.
PersonContextResponse fullContext()
{
    PersonContextResponse c = contextWith({sectionsLoop("l", "follow_up", QStringLiteral("Send it")),
                                           sectionsLoop("t", "thread", QStringLiteral("Trip"))});
    PersonFact fact;
    fact.id = QStringLiteral("f");
    fact.fact = QStringLiteral("Climbs");
    c.data->facts = QList<PersonFact>{fact};
    RecommendItem rec;
    rec.id = QStringLiteral("r");
    rec.item = QStringLiteral("Shoes");
    c.recommends = QList<RecommendItem>{rec};
    BoughtItem bought;
    bought.product = QStringLiteral("Chalk");
    c.bought = QList<BoughtItem>{bought};
    c.expertise = QList<ExpertiseItem>{ExpertiseItem{QStringLiteral("e"), QStringLiteral("Climbing"), {}, {}, {}, {}}};
    return c;
}

// A sheet that shows the state it was given and asks for nothing.
std::unique_ptr<PeerDetailView> sectionsPreview(const Relationship& r,
                                                const std::optional<PersonContextResponse>& context,
                                                bool loading = false, bool failed = false)
{
    // The fake clock stands at kSectionsNow, the same moment the tests hand to subtitle(), so an
    // age like "last 3d ago" reads the same in the label as in the direct call.
    return std::make_unique<PeerDetailView>(
        r, false, [] {}, context, loading, failed, false,
        PeerDetailView::Services{nullptr, std::make_shared<FakeClock>(kSectionsNow)});
}

TEST(PeerDetailHeader, SubtitleAndBadges)
{
    // A peak badge shows when the peak number is lower than the tier (2 against 1) or when there
    // is no tier, and not when both are 3. An absent part drops out of the subtitle together with
    // its separator. A timestamp that is present but unreadable, like "yesterday", still gives a
    // part, "last Never". The tier number is printed as it comes, so 7 becomes T7, and the context
    // is put in title case whatever its capitals were.
    const struct {
        const char* name;
        std::optional<qint64> tier;
        std::optional<qint64> peak;
        std::optional<QString> context;
        std::optional<QString> last;
        bool dormant, group, pinned;
        QString subtitle;
        QStringList badges;
    } cases[] = {
        {"tier 2, peak 1",
         2,
         1,
         QStringLiteral("professional"),
         iso(kSectionsNow.addDays(-3)),
         false,
         false,
         false,
         QStringLiteral("T2 · Professional · last 3d ago"),
         {"peak T1"}},
        {"no tier, peak 1", std::nullopt, 1, std::nullopt, std::nullopt, false, false, false, QString(), {"peak T1"}},
        {"equal tiers",
         3,
         3,
         QStringLiteral("personal"),
         std::nullopt,
         false,
         false,
         false,
         QStringLiteral("T3 · Personal"),
         {}},
        {"raw tier, every flag",
         7,
         std::nullopt,
         QStringLiteral("FAMILY friend"),
         QStringLiteral("yesterday"),
         true,
         true,
         true,
         QStringLiteral("T7 · Family Friend · last Never"),
         {"Dormant", "Group", "Pinned"}},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false, false, QString(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Relationship r;
        r.peer_id = QStringLiteral("p");
        r.tier = c.tier;
        r.peak_tier = c.peak;
        r.context = c.context;
        r.last_interaction_ts = c.last;
        r.is_dormant_strong = c.dormant;
        r.is_group_context = c.group;
        r.user_pinned = c.pinned;
        EXPECT_EQ(PeerDetailView::subtitle(r, kSectionsNow), c.subtitle);
        EXPECT_EQ(PeerDetailView::badges(r), c.badges);

        // The sheet shows them; without badges there is no badge row at all.
        const auto view = sectionsPreview(r, std::nullopt);
        EXPECT_EQ(view->subtitleLabel()->text(), c.subtitle);
        if (c.badges.isEmpty()) {
            EXPECT_EQ(view->badgeRow(), nullptr);
        } else {
            ASSERT_NE(view->badgeRow(), nullptr);
            QStringList shown;
            for (const QLabel* chip : view->badgeRow()->findChildren<QLabel*>("peerDetail.badge"))
                shown << chip->text();
            // Lists are compared, so the order of the chips counts too: Dormant, Group, Pinned.
            EXPECT_EQ(shown, c.badges);
        }
    }
}

TEST(PeerDetailHeader, SummaryTitleCountsDaysInTheAppsZone)
{
    // At 06:00 UTC it is still the evening before in Los Angeles, so the days differ from UTC's.
    setAppTimeZone(QTimeZone("America/Los_Angeles"));
    // The title turns to the past tense at 15 calendar days. Now is 1 March in Los Angeles, and
    // 09:00 UTC on 15 February is 01:00 that same day there: 14 days, still present tense, though
    // UTC dates would give 15. One day earlier makes 15 and flips it. A frozen time wins over any
    // age, and its mere presence is enough, even with an empty text. A bare date does not parse,
    // so "2026-02-01" keeps the present tense despite being 28 days back.
    const struct {
        const char* name;
        std::optional<QString> frozen;
        std::optional<QString> generated;
        const char* title;
    } cases[] = {
        {"frozen, empty", QString(), iso(kSectionsNow.addDays(-1)), "Last known state"},
        {"frozen", iso(kSectionsNow.addDays(-40)), iso(kSectionsNow.addDays(-40)), "Last known state"},
        {"14 days there (15 in UTC)", std::nullopt, QStringLiteral("2026-02-15T09:00:00Z"), "What's going on"},
        {"15 days there", std::nullopt, QStringLiteral("2026-02-14T09:00:00Z"), "What was going on"},
        {"unparsable", std::nullopt, QStringLiteral("2026-02-01"), "What's going on"},
        {"absent", std::nullopt, std::nullopt, "What's going on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Relationship r;
        r.recent_frozen_at = c.frozen;
        r.recent_generated_at = c.generated;
        EXPECT_EQ(PeerDetailView::summaryTitle(r, kSectionsNow), QString::fromUtf8(c.title));
    }
    // The zone outlives this test body, so it is put back for the tests that follow. The loop uses
    // only EXPECT checks, which do not return early; an ASSERT in there could skip this reset.
    setAppTimeZone(std::nullopt);
}

TEST(PeerDetailSections, CardsFollowTheLoadState)
{
    Relationship plain;
    plain.peer_id = QStringLiteral("p");
    Relationship expert = plain;
    expert.expertise = QList<ExpertiseItem>{
        ExpertiseItem{QStringLiteral("e"), QStringLiteral("Climbing"), {}, {}, {}, {}}};
    // History and stats close the list in every load state.
    const QList<Card> tail{Card::history, Card::stats};
    // The first slot follows the load: loadingLoops while loading, error after a failure,
    // openLoops when there are loops, otherwise nothing. The knownFor card is held back while
    // loading unless expertise is already known, and appears once the load has ended, even with
    // nothing to list. In the last case the context's empty expertise list outranks the person's
    // own filled one, so the card stays away during that reload.
    const struct {
        const char* name;
        bool failed, loading;
        std::optional<PersonContextResponse> context;
        Relationship relationship;
        QList<Card> cards;
    } cases[] = {
        {"first load", false, true, std::nullopt, plain,
         QList<Card>{Card::loadingLoops, Card::summary, Card::essence} + tail},
        {"first load, known expertise", false, true, std::nullopt, expert,
         QList<Card>{Card::loadingLoops, Card::summary, Card::essence, Card::knownFor} + tail},
        {"loaded", false, false, fullContext(), plain,
         QList<Card>{Card::openLoops, Card::threads, Card::summary, Card::essence, Card::knownFor, Card::recommends,
                     Card::bought, Card::facts}
             + tail},
        {"reloading keeps all but the loops", false, true, fullContext(), plain,
         QList<Card>{Card::loadingLoops, Card::threads, Card::summary, Card::essence, Card::knownFor, Card::recommends,
                     Card::bought, Card::facts}
             + tail},
        {"failed", true, false, std::nullopt, plain,
         QList<Card>{Card::error, Card::summary, Card::essence, Card::knownFor} + tail},
        {"empty context", false, false, PersonContextResponse{}, plain,
         QList<Card>{Card::summary, Card::essence, Card::knownFor} + tail},
        {"reloading an empty expertise list", false, true,
         PersonContextResponse{std::nullopt, std::nullopt, std::nullopt, std::nullopt, QList<ExpertiseItem>{},
                               std::nullopt, std::nullopt},
         expert, QList<Card>{Card::loadingLoops, Card::summary, Card::essence} + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeerDetailView::cardList(c.context, c.loading, c.failed, c.relationship), c.cards);
        const auto view = sectionsPreview(c.relationship, c.context, c.loading, c.failed);
        QStringList names;
        for (Card card : c.cards)
            names << peerDetailCardName(card);
        // The built sheet must show the same cards in the same order as cardList() computed from
        // the same four inputs.
        EXPECT_EQ(view->renderedCards(), names);
    }
}

TEST(PeerDetailSections, LoopAndThreadListsAreCutButCountedWhole)
{
    // Loops are cut at 8 rows and threads at 5, while count keeps the full number: 9 loops give 8
    // rows, count 9 and "+ 1 more". A cut thread list gets no such line, so 6 threads show 5 rows
    // and nothing below them.
    const struct {
        const char* name;
        int loops, threads;
        int loopRows, threadRows;
        const char* more;
    } cases[] = {
        {"8 loops", 8, 0, 8, 0, nullptr},
        {"9 loops", 9, 0, 8, 0, "+ 1 more"},
        {"6 threads", 0, 6, 0, 5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PersonContextResponse context = contextWith(numbered("follow_up", c.loops)
                                                          + numbered("thread", c.threads));
        const LoopsCard loops = PeerDetailView::openLoopsCard(context);
        const LoopsCard threads = PeerDetailView::threadsCard(context);
        EXPECT_EQ(loops.count, c.loops);
        EXPECT_EQ(loops.rows.size(), c.loopRows);
        EXPECT_EQ(loops.more, c.more ? std::optional<QString>(c.more) : std::nullopt);
        EXPECT_EQ(threads.count, c.threads);
        EXPECT_EQ(threads.rows.size(), c.threadRows);

        Relationship r;
        r.peer_id = QStringLiteral("p");
        const auto view = sectionsPreview(r, context);
        const QWidget* column = view->cardsColumn();
        EXPECT_EQ(column->findChildren<QWidget*>("peerDetail.loop").size(), c.loopRows);
        EXPECT_EQ(column->findChildren<QWidget*>("peerDetail.thread").size(), c.threadRows);
        // The search covers the whole column, so this also proves that the thread card adds no
        // "more" label.
        EXPECT_EQ(column->findChildren<QLabel*>("peerDetail.more").size(), c.more ? 1 : 0);
        QStringList counts;
        for (const QLabel* count : column->findChildren<QLabel*>("sectionCount"))
            counts << count->text();
        // Other cards may carry a count label as well, hence a search for the expected number
        // instead of a comparison of the whole list. Each case fills just one of the two kinds,
        // and that one supplies the number.
        EXPECT_TRUE(counts.contains(QString::number(c.loops ? c.loops : c.threads))) << counts.join(u',').toStdString();
    }
}

TEST(PeerDetailSections, OnlyTheExactKindIsAThreadAndHiddenTextsCountNowhere)
{
    // The kind is compared exactly, so "Thread" and "thread " land among the open loops. Three
    // texts hide a loop from both lists: blank (d), missing (f), and one that starts with
    // "kenc:v1:" once leading blanks are skipped (e). The v2 prefix of g does not match, so that
    // text is shown as it is.
    const PersonContextResponse context = contextWith({
        sectionsLoop("a", "thread", QStringLiteral("A thread")),
        sectionsLoop("b", "Thread", QStringLiteral("Capital T")),
        sectionsLoop("c", "thread ", QStringLiteral("Trailing blank")),
        sectionsLoop("d", "follow_up", QStringLiteral("   ")),
        sectionsLoop("e", "thread", QStringLiteral("  kenc:v1:abc")),
        sectionsLoop("f", "follow_up", std::nullopt),
        sectionsLoop("g", "follow_up", QStringLiteral("kenc:v2:shown")),
    });
    QStringList open, threads;
    for (const PersonLoop& l : PeerDetailView::openLoopsCard(context).rows)
        open << l.id;
    for (const PersonLoop& l : PeerDetailView::threadsCard(context).rows)
        threads << l.id;
    EXPECT_EQ(open, (QStringList{"b", "c", "g"}));
    EXPECT_EQ(threads, (QStringList{"a"}));
}

TEST(PeerDetailSections, OwnerLabelsAndColours)
{
    // For "them" the label is the first word of the name: "Ann Lee" gives "Ann". An absent or
    // empty name gives "Unknown", but one made of blanks gives "Them", so the two must not be
    // merged. Owner values are case-sensitive: "ME" falls through to the dash, just like a missing
    // owner.
    const struct {
        std::optional<QString> owner;
        std::optional<QString> name;
        QString label;
        const OVColor& color;
    } cases[] = {
        {QStringLiteral("me"), QStringLiteral("Ann Lee"), QStringLiteral("You"), OVPalette::ink()},
        {QStringLiteral("them"), QStringLiteral("Ann Lee"), QStringLiteral("Ann"), OVPalette::inkSecondary()},
        {QStringLiteral("them"), QString(), QStringLiteral("Unknown"), OVPalette::inkSecondary()},
        {QStringLiteral("them"), std::nullopt, QStringLiteral("Unknown"), OVPalette::inkSecondary()},
        {QStringLiteral("them"), QStringLiteral("   "), QStringLiteral("Them"), OVPalette::inkSecondary()},
        {QStringLiteral("both"), QStringLiteral("Ann Lee"), QStringLiteral("Both"), OVPalette::inkMuted()},
        {QStringLiteral("ME"), QStringLiteral("Ann Lee"), QStringLiteral("\u2014"), OVPalette::inkMuted()},
        {std::nullopt, QStringLiteral("Ann Lee"), QStringLiteral("\u2014"), OVPalette::inkMuted()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.owner.value_or("(none)") + " / " + c.name.value_or("(none)")).toStdString());
        const LoopRowContent row = PeerDetailView::loopRowContent(
            sectionsLoop("l", "plan", QStringLiteral(" Do it "), c.owner), c.name);
        EXPECT_EQ(row.owner, c.label);
        EXPECT_EQ(row.ownerColor, c.color);
        // The input has a blank on either side, so this checks that row text is trimmed.
        EXPECT_EQ(row.text, QStringLiteral("Do it"));
    }
}

TEST(PeerDetailSections, MetaAndDayLines)
{
    // Underscores in the kind become blanks. The date is the first ten characters of since, and it
    // has to be a real, zero-padded date: "2024-5-1" and month 13 are both dropped, without
    // leaving a separator or the word "since" behind.
    const struct {
        QString kind;
        std::optional<QString> since;
        QString meta;
        std::optional<QString> day;
    } cases[] = {
        {QStringLiteral("follow_up"), QStringLiteral("2024-05-01T10:00:00Z"),
         QStringLiteral("follow up · since 2024-05-01"), QStringLiteral("2024-05-01")},
        {QStringLiteral("follow_up"), QStringLiteral("2024-5-1"), QStringLiteral("follow up"), std::nullopt},
        {QStringLiteral("waiting_on_them"), std::nullopt, QStringLiteral("waiting on them"), std::nullopt},
        {QString(), std::nullopt, QString(), std::nullopt},
        {QString(), QStringLiteral("2024-13-01"), QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.kind + " / " + c.since.value_or("(none)")).toStdString());
        const PersonLoop l = sectionsLoop("l", c.kind, QStringLiteral("x"), QStringLiteral("me"), c.since);
        EXPECT_EQ(PeerDetailView::loopMeta(l), c.meta);
        // The day of a thread row follows the same date rule as the meta line, but is absent
        // instead of empty when the date is no good.
        EXPECT_EQ(PeerDetailView::threadRowContent(l).day, c.day);
    }
}

} // namespace
} // namespace orvane
