/*
 * Exercises the beliefs page from its smallest part up: one fact row by itself, then the pure
 * rules for sections, jump targets and the bar, then the whole view inside a scroll area. In the
 * view tests a flag travels from a row's menu through the store to a fake sender, and the test
 * decides when and how that sender answers. Jumps land through a fake scheduler, so time passes
 * only when a test advances it. Layout and row updates arrive as posted events, so after a change
 * the tests call runLaterTurns() before reading places or rows that depend on it.
 */
#include "beliefs/BeliefsView.h"
#include "beliefs/BeliefRow.h"
#include "beliefs/CategorySection.h"
#include "beliefs/Chip.h"
#include "beliefs/FactRow.h"
#include "beliefs/InferenceLine.h"
#include "flags/FactFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/FlagNoteField.h"
#include "foundation/notify/NotificationBus.h"
#include "uikit/KeyedRowList.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "FakeFlagSender.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace orvane {
namespace {

using R = FactFlagReason;
using namespace std::chrono_literals;

// The paraphrase carries the key, so rule("a") shows as "Rule a" and a row can be recognised by
// its text.
CommerceFact rule(const QString& key, std::optional<double> confidence = 0.8,
                  std::optional<QString> statedBy = std::nullopt)
{
    return {.fact_key = key,
            .kind = QStringLiteral("preference"),
            .paraphrase = QStringLiteral("Rule ") + key,
            .confidence = confidence,
            .stated_by = std::move(statedBy)};
}

// Leaves status and dates unset; a test that needs a past belief sets status_now on its own copy.
CommerceBelief belief(const QString& key, const QString& category)
{
    return {.belief_key = key, .category = category, .statement = QStringLiteral("Belief ") + key};
}

// Keys are the category plus an index, such as "money0". Asking again with a larger count repeats
// the earlier keys and adds new ones, so a reload with 9 instead of 6 looks like the same beliefs
// with three more in each category.
QList<CommerceBelief> beliefsIn(const QStringList& categories, int perCategory)
{
    QList<CommerceBelief> all;
    for (const QString& category : categories) {
        for (int i = 0; i < perCategory; ++i)
            all.append(belief(category + QString::number(i), category));
    }
    return all;
}

// Keys run from "r0" upwards and each call builds equal facts, so rules(40)[39] names the same
// rule that a view was given from another call.
QList<CommerceFact> rules(int count)
{
    QList<CommerceFact> all;
    for (int i = 0; i < count; ++i)
        all.append(rule(QStringLiteral("r%1").arg(i)));
    return all;
}

BeliefHeadline headline(qint64 rank, std::optional<QString> statement, std::optional<QString> inference = std::nullopt)
{
    return {.rank = rank, .statement = std::move(statement), .inference = std::move(inference)};
}

QStringList titlesOf(const QList<BeliefJumpTarget>& targets)
{
    QStringList titles;
    for (const BeliefJumpTarget& target : targets)
        titles.append(target.title);
    return titles;
}

QStringList menuTitles(const MarkWrongMenu& menu)
{
    QStringList titles;
    for (const MarkWrongMenuEntry& entry : menu.entries)
        titles.append(entry.title);
    return titles;
}

// Delivers what is waiting in the event queue without running timers. Handling one event can post
// another, for instance when a new row asks for a new layout, so the queue is gone through four
// times.
void runLaterTurns()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

TEST(FactRowMeta, PercentageAndLine)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Halves round away from zero: 0.125 is 12.5 and shows 13%, while -0.005 is -0.5 and shows
    // -1%. Not-a-number, infinity and values as large as 1e300 give no percentage at all, since
    // none of them can become a whole number to print.
    const struct {
        std::optional<double> confidence;
        std::optional<QString> shown;
    } percentages[] = {
        {0.125, QStringLiteral("13%")},
        {0.874, QStringLiteral("87%")},
        {0.005, QStringLiteral("1%")},
        {-0.005, QStringLiteral("-1%")},
        {1.0, QStringLiteral("100%")},
        {0.0, QStringLiteral("0%")},
        {std::nullopt, std::nullopt},
        {nan, std::nullopt},
        {1e300, std::nullopt},
        {-1e300, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : percentages) {
        SCOPED_TRACE(c.confidence ? QString::number(*c.confidence).toStdString() : "none");
        EXPECT_EQ(confidencePercentage(c.confidence), c.shown);
    }

    EXPECT_EQ(factRowMeta(rule("a", 0.5), false),
              (FactRowMeta{QStringLiteral("preference"), std::nullopt, QStringLiteral("50%"), false}))
        << "no attribution: the kind and the percentage only";
    // The expected attribution is asked from a fact with the same speaker, so this checks that the
    // wording is passed through without fixing the wording itself. An absent confidence leaves the
    // percentage unset.
    EXPECT_EQ(factRowMeta(rule("a", std::nullopt, QStringLiteral("other")), true),
              (FactRowMeta{QStringLiteral("preference"), rule("a", 0, QStringLiteral("other")).attribution(),
                           std::nullopt, true}));
    EXPECT_EQ(factRowMeta(rule("a", 0.5, QStringLiteral("someone")), false).attribution, std::nullopt)
        << "an unknown speaker is no attribution";
}

// Takes one row through its life without a page around it: the menu on offer, a choice reported to
// the callback, and then a new state that marks it flagged.
TEST(FactRowView, MenuMetaLineAndFlaggedState)
{
    QList<std::pair<R, std::optional<QString>>> flags;
    // The fetch never calls its completion, so the vocabulary stays without an answer and the row
    // has to offer its menu without one.
    FeedbackVocabularyStore vocabulary([](FeedbackVocabularyStore::Completion) {});
    FactRow row(
        rule("a", 0.874, QStringLiteral("mixed")), false, allCases<R>(),
        [&](R reason, const std::optional<QString>& note) {
            flags.append({reason, note});
        },
        &vocabulary);
    row.resize(480, 80);
    row.show();

    const QStringList titles = menuTitles(row.menu());
    // The row was handed every reason and leaves out by itself those that do not apply to a fact.
    EXPECT_FALSE(titles.contains(QStringLiteral("The dates are wrong")));
    EXPECT_FALSE(titles.contains(QStringLiteral("The inference is wrong")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Was true, not any more")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Just wrong")));
    EXPECT_TRUE(row.spent().isEmpty());
    EXPECT_FALSE(row.menuDisabled());
    EXPECT_EQ(row.textLabel()->text(), QStringLiteral("Rule a"));
    EXPECT_EQ(row.percentageLabel()->text(), QStringLiteral("87%"));
    // isVisibleTo() tells whether the label would show if the row did, so the check does not
    // depend on the row being exposed on a screen.
    EXPECT_TRUE(row.attributionLabel()->isVisibleTo(&row));
    EXPECT_FALSE(row.flaggedLabel()->isVisibleTo(&row));

    // An entry names its reason by integer value; the title is left empty because the choice does
    // not go by it. A plain reason reaches the callback without a note.
    row.choose({MarkWrongMenuEntry::Kind::reason, int(R::stale), QString(), true});
    EXPECT_EQ(flags, (QList<std::pair<R, std::optional<QString>>>{{R::stale, std::nullopt}}));

    // The new fact has neither confidence nor speaker, so both of those labels have to disappear
    // from a row that was showing them. The reasons are filtered again as well: four go in, and
    // stale and other remain.
    row.setState(rule("a", std::nullopt), true, {R::wrongDates, R::stale, R::badInference, R::other});
    EXPECT_TRUE(row.menuDisabled()) << "the whole menu once flagged";
    EXPECT_FALSE(row.menuButton()->isEnabled());
    EXPECT_TRUE(row.spent().isEmpty()) << "nothing is drawn as spent";
    EXPECT_EQ(row.reasons(), (QList<int>{int(R::stale), int(R::other)}));
    EXPECT_FALSE(row.percentageLabel()->isVisibleTo(&row));
    EXPECT_FALSE(row.attributionLabel()->isVisibleTo(&row));
    // Asserted first because a layout gives a hidden widget no place, which would make the
    // comparison of x below meaningless.
    ASSERT_TRUE(row.flaggedLabel()->isVisibleTo(&row));
    EXPECT_GT(row.flaggedLabel()->x(), row.kindLabel()->x()) << "\"Flagged\" closes the meta line";
}

// Covers the page's decisions as functions of plain data, so order, chips and the bar can be
// checked without building a widget.
TEST(BeliefsPageRules, SectionsTargetsAndFlags)
{
    const QList<CommerceBelief> mixed{belief("z", "zoo"),   belief("p1", "plans"), belief("a", "Apple"),
                                      belief("r", "rules"), belief("e", ""),       belief("p2", "plans")};
    const auto sections = BeliefsPage::categorySections(mixed);
    QStringList keys;
    for (const auto& section : sections)
        keys.append(section.first);
    // Categories with a fixed place come first, then the others in sorted order. They were
    // received as zoo, Apple and empty and come out as empty, Apple and zoo; the empty category
    // stays a group of its own.
    EXPECT_EQ(keys, (QStringList{"rules", "plans", "", "Apple", "zoo"}));
    EXPECT_EQ(sections[1].second, (QList<CommerceBelief>{mixed[1], mixed[5]})) << "received order inside a group";

    const struct {
        const char* why;
        QList<BeliefHeadline> headlines;
        QList<CommerceBelief> beliefs;
        QList<CommerceFact> legacy;
        // When true, the older rules count for nothing even if some are passed: the row with
        // rules(2) gets no "From before".
        bool legacyFailed;
        // Empty whenever the page has a single block, since there is then nowhere to jump to. A
        // sealed or empty headline does not count as a second block.
        QStringList titles;
        // Rests on beliefs and older rules alone; hasContent() is not given the headlines.
        bool hasContent;
        // Follows the content and not the chips: a single category has no jump targets but still
        // shows the bar.
        bool showsBar;
    } cases[] = {
        {"money, rules and older rules",
         {},
         {belief("m", "money"), belief("r", "rules")},
         rules(1),
         false,
         {"Rules", "Money", "From before"},
         true,
         true},
        {"the fixed order, then the others",
         {},
         {belief("z", "zoo"), belief("p", "plans"), belief("a", "Apple")},
         {},
         false,
         {"Plans", CommerceBelief::categoryTitle("Apple"), CommerceBelief::categoryTitle("zoo")},
         true,
         true},
        {"a single category: no chips, still the bar", {}, {belief("m", "money")}, {}, false, {}, true, true},
        {"an empty or sealed headline is not a block",
         {headline(1, QString()), headline(2, QStringLiteral("kenc:v1:x"))},
         {belief("m", "money")},
         {},
         false,
         {},
         true,
         true},
        {"a readable headline",
         {headline(1, QStringLiteral("Runs a lot"))},
         {belief("m", "money")},
         {},
         false,
         {"What stands out", "Money"},
         true,
         true},
        {"failed older rules: no From before",
         {},
         {belief("m", "money"), belief("r", "rules")},
         rules(2),
         true,
         {"Rules", "Money"},
         true,
         true},
        {"only older rules", {}, {}, rules(1), false, {}, true, true},
        {"nothing at all", {}, {}, {}, false, {}, false, false},
        {"nothing but a failure", {}, {}, {}, true, {}, false, false},
        {"headlines without beliefs",
         {headline(1, QStringLiteral("Runs"))},
         {},
         rules(1),
         false,
         {"What stands out", "From before"},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto targets = BeliefsPage::jumpTargets(c.headlines, c.beliefs, c.legacy, c.legacyFailed);
        EXPECT_EQ(titlesOf(targets), c.titles);
        const bool content = BeliefsPage::hasContent(c.beliefs, c.legacy, c.legacyFailed);
        EXPECT_EQ(content, c.hasContent);
        EXPECT_EQ(BeliefsPage::showsBar(targets, content), c.showsBar);
    }
    // The ids are written out here because a changed prefix would otherwise go unnoticed: the view
    // tests get theirs from categoryTargetId() and olderRulesTargetId(). Rules precede money
    // although they were passed the other way round.
    EXPECT_EQ(BeliefsPage::jumpTargets({}, {belief("m", "money"), belief("r", "rules")}, rules(1), false),
              (QList<BeliefJumpTarget>{{"jump-category-rules", "Rules"},
                                       {"jump-category-money", "Money"},
                                       {"jump-older-rules", "From before"}}));
    EXPECT_EQ(BeliefsPage::visibleHeadlines({headline(1, std::nullopt), headline(2, "a"), headline(3, "kenc:b")}),
              (QList<BeliefHeadline>{headline(2, "a")}));
    // 40 for the bar plus a gap of 12. The landing tests below expect the same 12 between the bar
    // and the block.
    EXPECT_EQ(BeliefsPage::anchorInset(40), 52);
}

// A view inside a scroll area under a 100-high header, on a real flag store over a fake sender.
class ViewFixture : public ::testing::Test {
protected:
    NotificationBus bus;
    FakeFlagSender sender;
    // Made in SetUp() and not here, because it is built from the sender's functions after an
    // account has been set.
    std::unique_ptr<FactFlagStore> store;
    FeedbackVocabularyStore vocabulary{[](FeedbackVocabularyStore::Completion) {}};
    // Shared with the view, so advancing it from a test runs the landings that the view has
    // scheduled.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    // Scroll values the view wanted to animate to. They are recorded and not carried out, so any
    // movement of the scroll bar after a jump comes from the landing step.
    QList<int> animatedTo;
    int retries = 0;
    // Owns the page and through it the view. Members are destroyed in reverse order, so the
    // widgets go before the store, vocabulary and scheduler declared above, to which the view was
    // given access.
    std::unique_ptr<QScrollArea> area;
    // Not an owner: it turns null when the area deletes the view.
    QPointer<BeliefsView> view;

    void SetUp() override
    {
        // The account comes first, so the store never meets a sender without one.
        sender.setAccount(QStringLiteral("user-1"));
        store = std::make_unique<FactFlagStore>(sender.send(), sender.accountReader(), bus);
        vocabulary.apply({{QStringLiteral("stale")}, {QStringLiteral("too_far")}, std::nullopt, 200});
    }

    // Builds the page anew on each call, and the area it replaces takes the earlier view with it.
    // The layout has no margins or spacing, so the view starts exactly 100 below the top of the
    // page; the literal 100 in the tests is this header.
    BeliefsView& show(const QList<CommerceBelief>& beliefs, const QList<BeliefHeadline>& headlines,
                      const QList<CommerceFact>& legacy, bool legacyFailed, QSize size = {600, 400})
    {
        area = std::make_unique<QScrollArea>();
        // Lets the page follow the width of the area. Without it a narrower window would leave the
        // view as wide as before and its chips would not wrap.
        area->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* header = new QWidget;
        header->setFixedHeight(100);
        layout->addWidget(header);
        view = new BeliefsView(
            beliefs, headlines, legacy, legacyFailed, [this] { ++retries; }, *store, allCases<R>(),
            {scheduler, {}, &vocabulary, [this](QScrollArea*, int value) { animatedTo.append(value); }});
        layout->addWidget(view);
        area->setWidget(page);
        area->resize(size);
        area->show();
        // Sizes and places settle in posted events, so without this the first measurements in a
        // test would be taken too early.
        runLaterTurns();
        return *view;
    }

    QScrollBar* scroll() const { return area->verticalScrollBar(); }
    // Measured from the top of the visible part, so the value falls as the page scrolls down and
    // is negative for a widget that has gone past the top.
    int topInViewport(QWidget* widget) const { return widget->mapTo(area->viewport(), QPoint(0, 0)).y(); }
    void resize(QSize size)
    {
        area->resize(size);
        runLaterTurns();
    }
};

// Puts one view through three states in turn: nothing, a failed load, and a single belief. This
// also checks that each state clears away what the previous one showed.
TEST_F(ViewFixture, EmptyStatesShowOnlyWhatTheyHave)
{
    show({}, {}, {}, false);
    EXPECT_TRUE(view->emptyNote()->isVisibleTo(view));
    EXPECT_EQ(view->emptyNote()->text(), QStringLiteral("No beliefs yet. They build as your messages are read."));
    EXPECT_EQ(view->pinnedBar(), nullptr);
    EXPECT_EQ(topInViewport(view->emptyNote()), 100) << "no 16 above the blocks without the bar";
    for (QWidget* block : {view->headlinesBlock(), view->failedRow(), view->olderRulesBlock()})
        EXPECT_FALSE(block->isVisibleTo(view));
    // Looks for the widget and not its visibility. A rule that was merely hidden would still be
    // found, so false means that there is none.
    const auto ruleIsShown = [this] {
        // The column rule is the one direct child of the content that is not a block of the layout.
        for (QWidget* child : view->content()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (view->content()->layout()->indexOf(child) < 0)
                return true;
        return false;
    };
    EXPECT_FALSE(ruleIsShown());

    // A failure is not content: the note stays, and the failed row with its retry button joins it.
    view->setData({}, {}, {}, true, allCases<R>());
    EXPECT_TRUE(view->emptyNote()->isVisibleTo(view));
    EXPECT_TRUE(view->failedRow()->isVisibleTo(view));
    EXPECT_FALSE(view->olderRulesBlock()->isVisibleTo(view));
    EXPECT_EQ(view->pinnedBar(), nullptr) << "no content, no bar";
    EXPECT_FALSE(ruleIsShown());
    view->retryButton()->click();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(view->retryButton()->buttonStyle().color, OVPalette::inkSecondary());

    view->setData({belief("m", "money")}, {}, {}, false, allCases<R>());
    runLaterTurns();
    ASSERT_NE(view->pinnedBar(), nullptr) << "one category: the bar for the heading alone";
    EXPECT_EQ(view->pinnedBar()->jumpBar(), nullptr);
    ASSERT_NE(view->pinnedBar()->heading(), nullptr);
    EXPECT_EQ(view->pinnedBar()->heading()->mapTo(view->pinnedBar(), QPoint(0, 0)).y(), 8);
    // The bar is the heading with 8 above and 6 below, since one category brings no chips.
    EXPECT_EQ(view->barHeight(), 8 + view->pinnedBar()->heading()->height() + 6);
    EXPECT_TRUE(ruleIsShown());
    EXPECT_FALSE(view->emptyNote()->isVisibleTo(view));
    // From the top: the header of 100, the bar, then a gap of 16 that exists just when there is a
    // bar.
    EXPECT_EQ(topInViewport(view->section("money")), 100 + int(view->barHeight()) + 16);
}

TEST_F(ViewFixture, HeadlinesAndOlderRulesBlocks)
{
    show({belief("m", "money")},
         {headline(1, QStringLiteral("Cooks most nights")), headline(2, QStringLiteral("kenc:v1:sealed")),
          headline(3, QStringLiteral("Cycles to work"), QStringLiteral("kenc:v1:sealed"))},
         rules(2), false);
    // findChildren() goes through children in the order they were added, so the comparison below
    // also checks the order of the headlines.
    const QList<OVLabel*> labels = view->headlinesBlock()->findChildren<OVLabel*>();
    QStringList texts;
    // Hidden labels are passed over, so it makes no difference whether absent text has no label or
    // a hidden one.
    for (OVLabel* label : labels)
        if (label->isVisibleTo(view))
            texts.append(label->text());
    // The second headline is sealed and missing altogether, while the third keeps its readable
    // statement and loses just its sealed inference.
    EXPECT_EQ(texts, (QStringList{"What stands out", "Cooks most nights", "Cycles to work"}));
    EXPECT_TRUE(view->headlinesBlock()->findChildren<InferenceLine*>().isEmpty()) << "a sealed inference has no line";

    ASSERT_NE(view->olderRuleRow("r0"), nullptr);
    EXPECT_TRUE(view->olderRulesBlock()->isVisibleTo(view));
    EXPECT_EQ(view->olderRuleRow("r1")->reasons(), reasonValues(offeredForFacts(allCases<R>())));
    EXPECT_EQ(titlesOf(view->targets()), (QStringList{"What stands out", "Money", "From before"}));
    ASSERT_NE(view->pinnedBar()->jumpBar(), nullptr);
    EXPECT_EQ(view->pinnedBar()->jumpBar()->accessibleName(), QStringLiteral("Jump to a section"));
    EXPECT_EQ(view->pinnedBar()->jumpBar()->findChildren<JumpChip*>().size(), 3);
}

// Follows a flag that is shown before it is confirmed: choose, send, show, then take back on
// failure.
TEST_F(ViewFixture, AnOlderRuleShowsItsFlagAtOnceAndLosesItWhenTheSendFails)
{
    show({}, {}, rules(3), false);
    // The pointer is kept through the whole test, because the row must be updated and not replaced
    // when its flag changes.
    FactRow* row = view->olderRuleRow("r1");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->flagged());

    row->choose({MarkWrongMenuEntry::Kind::reason, int(R::neverSaid), QString(), true});
    runLaterTurns();
    ASSERT_EQ(sender.sent().size(), 1);
    EXPECT_EQ(sender.sent()[0].subject, QStringLiteral("r1"));
    EXPECT_EQ(view->olderRuleRow("r1"), row) << "kept and updated in place";
    EXPECT_TRUE(row->flagged()) << "before the server answers";
    EXPECT_TRUE(row->menuDisabled());
    EXPECT_FALSE(view->olderRuleRow("r0")->flagged());

    // Answers the first entry of sent() as failed. The store then withdraws the flag, and the view
    // hears of it on a later turn.
    sender.complete(0, FlagOutcome::failed);
    runLaterTurns();
    EXPECT_FALSE(row->flagged()) << "no confirmed flag to fall back on";
    EXPECT_FALSE(row->menuDisabled());
}

TEST_F(ViewFixture, AJumpLandsTheBlockTwelveUnderTheBar)
{
    // Fifteen older rules make the last block taller than the 400-high window needs. With a short
    // last block the scroll bar would reach its maximum before the block's top could get up to the
    // bar.
    show(beliefsIn({"rules", "money", "plans"}, 6), {}, rules(15), false);
    ASSERT_GT(view->barHeight(), 0);
    const int inset = int(view->barHeight()) + 12;

    // A jump has two steps: it starts an animated scroll at once, and 350 ms later a landing sets
    // the exact place.
    view->jump(BeliefsPage::olderRulesTargetId());
    ASSERT_EQ(animatedTo.size(), 1);
    EXPECT_EQ(scroll()->value(), 0) << "the seam only records the animated step";
    EXPECT_TRUE(view->landingPending());
    // One millisecond short of the landing nothing may have moved; the next step completes the
    // 350.
    scheduler->advance(349ms);
    EXPECT_EQ(scroll()->value(), 0);
    scheduler->advance(1ms);
    EXPECT_EQ(scroll()->value(), animatedTo[0]);
    EXPECT_EQ(topInViewport(view->olderRulesBlock()), inset);
    EXPECT_EQ(view->pinnedBar()->y(), 0) << "pinned while scrolled past its place";

    // A block above grows between the two steps; the landing finds the new place.
    view->jump(BeliefsPage::categoryTargetId("plans"));
    // Three more beliefs each in rules and money push plans down after the animated step has
    // already taken its aim.
    view->setData(beliefsIn({"rules", "money", "plans"}, 9), {}, rules(15), false, allCases<R>());
    scheduler->advance(350ms);
    ASSERT_EQ(animatedTo.size(), 2);
    // Equal values would mean that the landing reused the aim taken before the page grew.
    EXPECT_NE(scroll()->value(), animatedTo[1]);
    EXPECT_EQ(topInViewport(view->section("plans")), inset);

    scroll()->setValue(0);
    runLaterTurns();
    EXPECT_EQ(view->pinnedBar()->y(), 100) << "in its place under the header at the top";
}

// There is at most one landing waiting. A new jump replaces it, and hiding the view drops it.
TEST_F(ViewFixture, OnlyTheLastJumpLandsAndHidingCancelsIt)
{
    show(beliefsIn({"rules", "money", "plans"}, 6), {}, rules(15), false);
    view->jump(BeliefsPage::categoryTargetId("money"));
    scheduler->advance(200ms);
    view->jump(BeliefsPage::olderRulesTargetId());
    // This brings the clock to 350 ms, when the first jump would have landed. The second was made
    // at 200 ms and is not due until 550.
    scheduler->advance(150ms);
    EXPECT_EQ(scroll()->value(), 0) << "the first jump's landing was cancelled";
    // Reaches 550 ms, the second jump's time.
    scheduler->advance(200ms);
    EXPECT_EQ(topInViewport(view->olderRulesBlock()), int(view->barHeight()) + 12);

    // Back at zero, so a landing that was not cancelled would show up as a changed value at the
    // end.
    scroll()->setValue(0);
    view->jump(BeliefsPage::categoryTargetId("plans"));
    scheduler->advance(100ms);
    view->hide();
    EXPECT_FALSE(view->landingPending());
    // Far beyond the 350 ms that the landing would have needed.
    scheduler->advance(1s);
    EXPECT_EQ(scroll()->value(), 0);
}

// The place where a jump stops depends on the bar's height, and that height depends on the width.
// Narrowing the window from 900 to 300 wraps the nine categories' chips onto more lines.
TEST_F(ViewFixture, ANarrowerViewWrapsTheChipsAndMovesTheStop)
{
    const QStringList categories{"rules", "body", "setup", "stack", "habits", "taste", "money", "people", "plans"};
    show(beliefsIn(categories, 3), {}, rules(15), false, {900, 400});
    const qreal wide = view->barHeight();
    resize({300, 400});
    const qreal narrow = view->barHeight();
    EXPECT_GT(narrow, wide);
    EXPECT_EQ(view->pinnedBar()->height(), int(narrow));

    view->jump(BeliefsPage::olderRulesTargetId());
    scheduler->advance(350ms);
    // Uses the height after wrapping. With the old one the block would stop at wide + 12, too high
    // by the difference between the two heights.
    EXPECT_EQ(topInViewport(view->olderRulesBlock()), int(narrow) + 12);
    EXPECT_EQ(view->pinnedBar()->y(), 0);
    EXPECT_EQ(view->pinnedBar()->width(), view->width());
}

// Sections are built when they come near the visible part, so section() returns null for one that
// has not been needed yet.
TEST_F(ViewFixture, SectionsAreMadeAsTheyComeNearTheVisiblePart)
{
    const QStringList categories{"rules",    "body",  "setup", "stack",  "habits",
                                 "pursuits", "taste", "money", "people", "plans"};
    // Ten categories of six beliefs in a window 300 high put the last ones well out of reach of
    // the first layout.
    show(beliefsIn(categories, 6), {}, {}, false, {600, 300});
    EXPECT_NE(view->section("rules"), nullptr);
    EXPECT_EQ(view->section("plans"), nullptr) << "far below: not made yet";

    // Must hold before the jump, otherwise the next check would pass without the jump having made
    // anything.
    ASSERT_EQ(view->section("money"), nullptr);
    view->jump(BeliefsPage::categoryTargetId("money"));
    // Checked with no turn of the event loop in between, so jump() itself has to build them. The
    // sections above are needed too, because their real heights decide where the target lies.
    EXPECT_NE(view->section("money"), nullptr) << "a jump makes its target, and all above it, at once";
    EXPECT_NE(view->section("taste"), nullptr);
    scheduler->advance(350ms);
    EXPECT_EQ(topInViewport(view->section("money")), int(view->barHeight()) + 12);

    // Scrolling down makes every section down to a screen below the visible part.
    scroll()->setValue(scroll()->maximum());
    // The scroll alone makes nothing yet; the sections are added on a later turn.
    runLaterTurns();
    EXPECT_NE(view->section("plans"), nullptr);
}

TEST_F(ViewFixture, OlderRulesAreMadeWhenScrolledOrJumpedIntoView)
{
    const QStringList categories{"rules",    "body",  "setup", "stack",  "habits",
                                 "pursuits", "taste", "money", "people", "plans"};
    // Starts over with a new view, so the jump at the end finds unmade rows again and not those
    // left from the scrolling part.
    const auto far = [&] {
        show(beliefsIn(categories, 6), {}, rules(40), false, {600, 300});
        EXPECT_TRUE(view->olderRulesBlock()->isVisibleTo(view));
        EXPECT_EQ(view->olderRuleRow("r0"), nullptr) << "far below: not made yet";
    };

    far();
    // More than 1200 for 40 rules, or at least 30 each. Without an estimate the scroll bar would
    // end too soon and then jump as rows appear.
    const int estimated = view->olderRulesBlock()->height();
    EXPECT_GT(estimated, 40 * 30) << "the unmade rows still hold their place in the scroll range";
    // A flag on an unmade rule shows once the rows are made.
    store->flag(rules(40)[39], R::stale, std::nullopt);
    runLaterTurns();
    // A flag updates the store but is no reason to build a row that is still out of sight.
    EXPECT_EQ(view->olderRuleRow("r39"), nullptr);
    // Building sections on the way changes the maximum, so one move to the end may no longer be
    // the end afterwards. The loop goes on until the value stays at the maximum and gives up after
    // 20 rounds, so it cannot hang.
    for (int step = 0; step < 20 && scroll()->value() < scroll()->maximum(); ++step) {
        scroll()->setValue(scroll()->maximum());
        runLaterTurns();
    }
    ASSERT_NE(view->olderRuleRow("r0"), nullptr) << "scrolled into view";
    ASSERT_NE(view->olderRuleRow("r39"), nullptr);
    EXPECT_TRUE(view->olderRuleRow("r39")->flagged());
    EXPECT_FALSE(view->olderRuleRow("r0")->flagged());
    // Exactly 40 means that the rows were made once, although several turns passed while they were
    // in view.
    EXPECT_EQ(view->olderRulesBlock()->findChildren<FactRow*>().size(), 40);

    far();
    view->jump(BeliefsPage::olderRulesTargetId());
    EXPECT_NE(view->olderRuleRow("r0"), nullptr) << "a jump makes them before it scrolls";
    ASSERT_EQ(animatedTo.size(), 1);
    // The block's place within the page, less the bar and the gap of 12, is the scroll value that
    // puts it under the bar. It is capped at the maximum because the scroll bar cannot go further.
    EXPECT_EQ(animatedTo[0],
              std::min(view->olderRulesBlock()->mapTo(area->widget(), QPoint(0, 0)).y() - int(view->barHeight()) - 12,
                       scroll()->maximum()))
        << "the animated step already aims at the made rows' place";
    scheduler->advance(350ms);
    EXPECT_EQ(topInViewport(view->olderRulesBlock()), int(view->barHeight()) + 12);
}

// Unfinished typing and an opened past list exist nowhere but in the widgets, so they last only if
// a reload keeps the rows and sections it already has.
TEST_F(ViewFixture, TypedNotesAndOpenSectionsSurviveFlagsAndReloads)
{
    // Given a past status so that the money section has something for its toggle to reveal.
    CommerceBelief past = belief("gone", "money");
    past.status_now = QStringLiteral("past");
    const QList<CommerceBelief> beliefs{belief("t", "taste"), belief("m", "money"), past};
    show(beliefs, {}, rules(2), false);

    // The cast is not checked: it relies on a section's list holding BeliefRow widgets. The
    // assertion after it covers just a missing key.
    auto* typing = static_cast<BeliefRow*>(view->section("taste")->rowList()->row("t"));
    ASSERT_NE(typing, nullptr);
    // Unlike a plain reason, this entry sends nothing yet; it opens the note field that the test
    // types into.
    typing->choose({MarkWrongMenuEntry::Kind::typeYourOwn, int(R::other), QString(), true});
    ASSERT_NE(typing->noteField(), nullptr);
    QTest::keyClicks(typing->noteField()->editor(), QStringLiteral("half a tho"));
    view->section("money")->pastToggle()->click();
    ASSERT_TRUE(view->section("money")->showPast());

    // A flag on an older rule and then a reload with a new category both refresh the view while
    // the note is still open.
    view->olderRuleRow("r0")->choose({MarkWrongMenuEntry::Kind::reason, int(R::stale), QString(), true});
    runLaterTurns();
    view->setData(beliefs + QList<CommerceBelief>{belief("new", "plans")}, {}, rules(2), false, allCases<R>());
    runLaterTurns();

    // The same pointer, so the row was kept and not rebuilt with its text copied over.
    EXPECT_EQ(view->section("taste")->rowList()->row("t"), typing);
    ASSERT_NE(typing->noteField(), nullptr);
    EXPECT_EQ(typing->noteField()->text(), QStringLiteral("half a tho"));
    EXPECT_TRUE(view->section("money")->showPast());
    EXPECT_TRUE(view->olderRuleRow("r0")->flagged());
    // Shows that the new data did arrive; without this the checks above would also pass if the
    // reload had been ignored.
    EXPECT_NE(view->section("plans"), nullptr);
}

} // namespace
} // namespace orvane
