/*
 * Pins down which beliefs a category section shows, in what order and under which labels. The
 * first tests call the plain rules: ordering, division into groups, and the reasons a row offers.
 * The fixture tests then build a CategorySection over a FactFlagStore with a fake sender, click
 * its widgets and read the layout back as a list of strings, so one comparison covers order, text
 * and visibility together. Flags go in through a row or the store and must come out as changed
 * text on rows that were not rebuilt.
 */
#include "beliefs/CategorySection.h"
#include "beliefs/BeliefRow.h"
#include "flags/FactFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "foundation/notify/NotificationBus.h"
#include "uikit/KeyedRowList.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "FakeClock.h"
#include "FakeFlagSender.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QLayout>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using R = FactFlagReason;

// Only the key and the two sorting values vary. Leaving notability out is a case of its own: the
// ordering rule weighs it as 2, above an explicit 1 or 0.
CommerceBelief belief(const char* key, std::optional<qint64> notability = std::nullopt,
                      std::optional<double> confidence = std::nullopt)
{
    // Designated initializers must follow the declaration order of the struct's fields, so
    // reordering those fields breaks this line.
    return {.belief_key = QString::fromLatin1(key),
            .category = QStringLiteral("taste"),
            .statement = QStringLiteral("Statement ") + QString::fromLatin1(key),
            .confidence = confidence,
            .notability = notability};
}

CommerceBelief withStatus(CommerceBelief b, const char* status)
{
    b.status_now = QString::fromLatin1(status);
    return b;
}

QStringList keysOf(const QList<CommerceBelief>& beliefs)
{
    QStringList keys;
    for (const CommerceBelief& b : beliefs)
        keys.append(b.belief_key);
    return keys;
}

TEST(BeliefSectionRules, OrderIsStableByWeightThenConfidence)
{
    // In the first case the weights are 1, 0, 2 and 3, so sorting downwards gives n3, absent, n1,
    // n0. In the second both weights are 2, and 0.9 beats the 0 that a missing confidence counts
    // as.
    const struct {
        const char* why;
        QList<CommerceBelief> rows;
        QStringList order;
    } cases[] = {
        {"absent notability weighs 2",
         {belief("n1", 1), belief("n0", 0), belief("absent"), belief("n3", 3)},
         {"n3", "absent", "n1", "n0"}},
        {"greater confidence first; absent counts 0",
         {belief("none", 2), belief("high", std::nullopt, 0.9)},
         {"high", "none"}},
        {"ties keep their order",
         {belief("a", 2, 0.5), belief("b", std::nullopt, 0.5), belief("c", 2, 0.5)},
         {"a", "b", "c"}},
        {"weight before confidence", {belief("sure", 1, 1.0), belief("notable", 2, 0.1)}, {"notable", "sure"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(keysOf(beliefOrder(c.rows)), c.order);
    }

    CommerceBelief history = belief("hist", 0);
    history.is_history = true;
    // The weights are q 1, gone 3, n 2 by default, hist 0 and u 1. q and u tie, so they keep this
    // order; gone is past by its status and hist by is_history alone.
    const QList<CommerceBelief> rows{belief("q", 1), withStatus(belief("gone", 3), "past"), belief("n"), history,
                                     withStatus(belief("u", 1), "upcoming")};
    // With quiet rows held back, visible holds just the notable ones. u weighs 1, so it is missing
    // from upcoming too: that group is drawn from the visible rows, not from all current ones.
    const SectionDivision closed = divideSection(rows, false);
    EXPECT_EQ(keysOf(closed.current), (QStringList{"n", "q", "u"}));
    EXPECT_EQ(keysOf(closed.notable), (QStringList{"n"}));
    EXPECT_EQ(keysOf(closed.quiet), (QStringList{"q", "u"}));
    EXPECT_EQ(keysOf(closed.visible), (QStringList{"n"}));
    EXPECT_EQ(keysOf(closed.past), (QStringList{"gone", "hist"})) << "quiet or not, by weight";
    EXPECT_TRUE(closed.upcoming.isEmpty());
    const SectionDivision open = divideSection(rows, true);
    EXPECT_EQ(keysOf(open.visible), (QStringList{"n", "q", "u"}));
    EXPECT_EQ(keysOf(open.upcoming), (QStringList{"u"}));
    EXPECT_EQ(keysOf(open.now), (QStringList{"n", "q"}));
}

// offeredReasons filters the list it is handed. A bad inference needs readable text; wrong dates
// needs a date that can be read, names_date set to true, or, when names_date is absent, a time
// phrase in the statement.
TEST(BeliefSectionRules, OfferedReasons)
{
    const QList<R> all = allCases<R>();
    auto offers = [&](const CommerceBelief& b, R reason) { return BeliefRow::offeredReasons(b, all).contains(reason); };
    auto make = [](auto change) {
        CommerceBelief b = belief("b");
        change(b);
        return b;
    };
    const struct {
        const char* why;
        CommerceBelief belief;
        R reason;
        bool offered;
    } cases[] = {
        {"no inference", belief("b"), R::badInference, false},
        {"an empty inference", make([](CommerceBelief& b) { b.inference = QString(); }), R::badInference, false},
        {"a sealed inference", make([](CommerceBelief& b) { b.inference = QStringLiteral("kenc:abc"); }),
         R::badInference, false},
        {"a readable inference", make([](CommerceBelief& b) { b.inference = QStringLiteral("Likes tea"); }),
         R::badInference, true},
        {"since 2024-03", make([](CommerceBelief& b) { b.since = QStringLiteral("2024-03"); }), R::wrongDates, true},
        {"an event start, even with names_date false", make([](CommerceBelief& b) {
             b.event_start = QStringLiteral("2025-06-01");
             b.names_date = false;
         }),
         R::wrongDates, true},
        {"an unreadable until and no names_date or phrase",
         make([](CommerceBelief& b) { b.until = QStringLiteral("soon"); }), R::wrongDates, false},
        {"names_date true", make([](CommerceBelief& b) { b.names_date = true; }), R::wrongDates, true},
        {"names_date false with next week in the text", make([](CommerceBelief& b) {
             // An explicit false rules out the phrase: the same statement with names_date absent
             // does offer the reason in the next case.
             b.names_date = false;
             b.statement = QStringLiteral("Flies to Oslo next week");
         }),
         R::wrongDates, false},
        {"no names_date, next week",
         make([](CommerceBelief& b) { b.statement = QStringLiteral("Flies to Oslo next week"); }), R::wrongDates, true},
        {"no names_date, NEXT WEEK",
         make([](CommerceBelief& b) { b.statement = QStringLiteral("FLIES TO OSLO NEXT WEEK"); }), R::wrongDates, true},
        {"no names_date and no phrase", belief("b"), R::wrongDates, false},
        {"the catch-all always", belief("b"), R::other, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(offers(c.belief, c.reason), c.offered);
    }
    EXPECT_EQ(BeliefRow::offeredReasons(belief("b"), {R::other, R::stale, R::badInference, R::notAboutMe}),
              (QList<R>{R::other, R::stale, R::notAboutMe}))
        << "the page's order is kept";
}

// A section on a real flag store over a fake sender, with a fixed vocabulary and clock.
class SectionFixture : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the section goes before the vocabulary, store,
    // sender and bus it was built on. Declaring it earlier would end those first.
    NotificationBus bus;
    FakeFlagSender sender;
    std::unique_ptr<FactFlagStore> store;
    // The callback drops its completion, so a load started during a test never finishes and cannot
    // change the vocabulary halfway.
    FeedbackVocabularyStore vocabulary{[](FeedbackVocabularyStore::Completion) {}};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<CategorySection> section;

    void SetUp() override
    {
        sender.setAccount(QStringLiteral("user-1"));
        store = std::make_unique<FactFlagStore>(sender.send(), sender.accountReader(), bus);
    }

    CategorySection& show(const QString& category, const QList<CommerceBelief>& rows)
    {
        // The new section is complete before the assignment destroys the old one. Row pointers and
        // references from an earlier call are dead after this, so tests must fetch rows again.
        section = std::make_unique<CategorySection>(category, rows, *store, allCases<R>(), clock, &vocabulary);
        return *section;
    }

    // The section as a reader sees it, top to bottom: texts, row keys, [buttons] and the disclosure.
    QStringList shown() const
    {
        QStringList parts;
        QLayout* stack = section->layout();
        for (int i = 0; i < stack->count(); ++i) {
            // widget() is null for spacers and nested layouts. isVisibleTo asks whether the part
            // would show if the section did; isVisible would be false throughout, because the
            // fixture never shows the section on screen.
            QWidget* part = stack->itemAt(i)->widget();
            if (!part || !part->isVisibleTo(section.get()))
                continue;
            // The first matching type wins, and a visible part of some other type adds nothing. A
            // list contributes its ids as a block, without a check of each row's own visibility.
            if (auto* toggle = qobject_cast<DisclosureToggle*>(part))
                parts.append(toggle->text() + (toggle->isChecked() ? " open" : " closed"));
            else if (auto* button = qobject_cast<OVButton*>(part))
                parts.append("[" + button->text() + "]");
            else if (auto* list = qobject_cast<KeyedRowList*>(part))
                parts += list->ids();
            else if (auto* label = qobject_cast<OVLabel*>(part))
                parts.append(label->text());
        }
        return parts;
    }

    // Looks through the lists whether they are visible or not, and returns null for an unknown
    // key. The cast is unchecked and relies on these lists holding only BeliefRow widgets.
    BeliefRow* row(const QString& key) const
    {
        for (KeyedRowList* list : {section->upcomingList(), section->rowList(), section->pastList()})
            if (QWidget* found = list->row(key))
                return static_cast<BeliefRow*>(found);
        return nullptr;
    }

    // Delivers events already posted without entering an event loop, so a test steps past queued
    // work at a point it chooses.
    static void runLaterTurns() { QCoreApplication::sendPostedEvents(); }
};

TEST_F(SectionFixture, QuietBeliefsWaitBehindShowMore)
{
    // n1 and n0 weigh less than 2, so they make up the 2 in the button; absent counts as notable
    // and shows at once.
    show("taste", {belief("n1", 1), belief("absent"), belief("n0", 0), belief("n3", 3)});
    EXPECT_EQ(shown(), (QStringList{"Taste", "n3", "absent", "[Show 2 more]"}));
    EXPECT_EQ(section->showMoreButton()->buttonStyle().color, OVPalette::inkSecondary());

    section->showMoreButton()->click();
    EXPECT_EQ(shown(), (QStringList{"Taste", "n3", "absent", "n1", "n0"})) << "no button to hide them again";
}

TEST_F(SectionFixture, ThePastWaitsBehindAClosedDisclosure)
{
    CommerceBelief history = belief("hist", 3);
    history.is_history = true;
    // Nothing here is current, so no row precedes the disclosure, and the count covers both ways
    // of being past. Once open, hist leads on weight 3 against 1 although it was given second.
    show("taste", {withStatus(belief("said", 1), "past"), history});
    EXPECT_EQ(shown(), (QStringList{"Taste", "Past (2) closed"}));

    section->pastToggle()->click();
    EXPECT_EQ(shown(), (QStringList{"Taste", "Past (2) open", "hist", "said"}));
    EXPECT_EQ(row("said")->statementLabel()->textColor(), OVPalette::inkSecondary()) << "a past statement";
    section->pastToggle()->click();
    EXPECT_EQ(shown(), (QStringList{"Taste", "Past (2) closed"}));

    show("taste", {withStatus(belief("once"), "past"), belief("now")});
    EXPECT_EQ(shown(), (QStringList{"Taste", "now", "Past (1) closed"}));
    EXPECT_EQ(row("now")->statementLabel()->textColor(), OVPalette::ink());
}

TEST_F(SectionFixture, PlansSplitIntoUpcomingAndNow)
{
    // In the last case u weighs 1 and is hidden at first, so there is no visible upcoming row and
    // neither label appears; after the click both do.
    const struct {
        const char* why;
        QList<CommerceBelief> rows;
        QStringList closed;
        QStringList afterShowMore; // empty: no button
    } cases[] = {
        {"one upcoming, two current",
         {belief("c1"), withStatus(belief("u"), "upcoming"), belief("c2")},
         {"Plans", "Upcoming", "u", "Now", "c1", "c2"},
         {}},
        {"no upcoming: no Now label", {belief("c1"), belief("c2")}, {"Plans", "c1", "c2"}, {}},
        {"only upcoming", {withStatus(belief("u"), "upcoming")}, {"Plans", "Upcoming", "u"}, {}},
        {"a quiet upcoming one waits for Show more",
         {belief("c"), withStatus(belief("u", 1), "upcoming")},
         {"Plans", "c", "[Show 1 more]"},
         {"Plans", "Upcoming", "u", "Now", "c"}},
    };
    // Each pass builds a fresh section, so an opened Show more does not leak into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        show("plans", c.rows);
        EXPECT_EQ(shown(), c.closed);
        if (!c.afterShowMore.isEmpty()) {
            section->showMoreButton()->click();
            EXPECT_EQ(shown(), c.afterShowMore);
        }
    }

    show("taste", {belief("c"), withStatus(belief("u"), "upcoming")});
    EXPECT_EQ(shown(), (QStringList{"Taste", "c", "u"})) << "only plans is split";
}

TEST_F(SectionFixture, RowsShowTheirFlagFromTheStore)
{
    show("taste", {belief("a"), belief("b"), belief("c")});
    for (const char* key : {"a", "b", "c"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(row(key)->content().flaggedLine);
        EXPECT_FALSE(row(key)->flaggedLabel()->isVisibleTo(row(key)));
        EXPECT_FALSE(row(key)->youSaidLabel()->isVisibleTo(row(key)));
    }

    // QPointer turns null if the row is deleted, so the identity check below fails if the section
    // rebuilt its rows.
    const QPointer<BeliefRow> a = row("a");
    // a is flagged through its row, b straight through the store. The section therefore has to
    // follow the store and not only clicks on its own rows.
    a->choose({MarkWrongMenuEntry::Kind::reason, int(R::stale), QString(), true});
    row("b")->setProperty("kept", true);
    store->flag(belief("b"), R::other, QStringLiteral("  I only had it once "));
    runLaterTurns();

    ASSERT_EQ(row("a"), a.data()) << "rows are kept and updated in place";
    EXPECT_EQ(a->content().flaggedLine, QStringLiteral("Flagged \u2014 we'll re-check this"));
    EXPECT_EQ(a->content().youSaid, std::nullopt) << "any reason but other shows only the flagged line";
    EXPECT_TRUE(a->flaggedLabel()->isVisibleTo(a));
    EXPECT_FALSE(a->youSaidLabel()->isVisibleTo(a));
    EXPECT_TRUE(a->spent().contains(int(R::stale)));

    BeliefRow* b = row("b");
    EXPECT_TRUE(b->property("kept").toBool());
    EXPECT_EQ(b->content().flaggedLine, QStringLiteral("Flagged \u2014 we'll re-check this"));
    // The note went in with spaces at both ends and is shown trimmed, inside curly quotes.
    EXPECT_EQ(b->youSaidLabel()->text(), QStringLiteral("You said: \u201CI only had it once\u201D"));
    EXPECT_TRUE(b->youSaidLabel()->isVisibleTo(b));
    EXPECT_FALSE(row("c")->content().flaggedLine) << "not flagged";
}

TEST(BeliefRowContent, LinesFollowTheBelief)
{
    CommerceBelief b = belief("b");
    b.inference = QStringLiteral("Orders oat milk");
    b.time_shape = QStringLiteral("recurring");
    b.evidence_state = QStringLiteral("unknown-state");
    b.message_count = 7;
    b.last_said_ms = QDateTime(QDate(2025, 12, 25), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const QDateTime now(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    // The empty second argument means no flag, so the note that follows must not reach youSaid.
    const BeliefRowContent content = beliefRowContent(b, {}, QStringLiteral("ignored when not flagged"), now, "Sam");
    EXPECT_EQ(content.statement, QStringLiteral("Statement b"));
    EXPECT_EQ(content.statementColor, OVPalette::ink());
    EXPECT_EQ(content.inference, QStringLiteral("Orders oat milk"));
    EXPECT_EQ(content.timeLine, b.timeLine(now));
    EXPECT_EQ(content.timeShapeChip, QStringLiteral("Recurring"));
    EXPECT_EQ(content.evidenceChip, std::nullopt) << "no label, no chip";
    EXPECT_EQ(content.mentions, b.mentionsLine());
    EXPECT_EQ(content.flaggedLine, std::nullopt);
    EXPECT_EQ(content.youSaid, std::nullopt);

    b.inference = QStringLiteral("kenc:sealed");
    EXPECT_EQ(beliefRowContent(b, {}, std::nullopt, now, "Sam").inference, std::nullopt);
}

TEST_F(SectionFixture, OpenStateSurvivesARedrawWithNewRows)
{
    CommerceBelief old = withStatus(belief("old"), "past");
    show("taste", {belief("n"), belief("q", 1), old});
    section->showMoreButton()->click();
    section->pastToggle()->click();
    const QPointer<BeliefRow> kept = row("n");

    // q2 is quiet and new, yet it appears at once because Show more stays open across setRows. old
    // and older tie on weight, so they keep the order given.
    section->setRows({belief("n"), belief("q", 1), belief("q2", 0), old, withStatus(belief("older"), "past")},
                     allCases<R>());
    EXPECT_TRUE(section->showMore());
    EXPECT_TRUE(section->showPast());
    EXPECT_EQ(shown(), (QStringList{"Taste", "n", "q", "q2", "Past (2) open", "old", "older"}));
    EXPECT_EQ(row("n"), kept.data());

    // With no quiet and no past rows the button and the disclosure vanish, but the choices behind
    // them must be kept: the next call brings both kinds of row back, and they show without a
    // click.
    section->setRows({belief("n")}, allCases<R>());
    EXPECT_EQ(shown(), (QStringList{"Taste", "n"}));
    section->setRows({belief("n"), belief("q3", 0), withStatus(belief("older"), "past")}, allCases<R>());
    EXPECT_EQ(shown(), (QStringList{"Taste", "n", "q3", "Past (1) open", "older"}))
        << "still open after a redraw that had nothing to open";
}

} // namespace
} // namespace orvane
