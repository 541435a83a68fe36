/*
 * Exercises marking an item as wrong, from the computed menu entries through the live row, its
 * menu and its note field, to the gutter layout and a list that keeps its rows by key. Menu
 * entries are compared as plain values; the widget tests build rows with RowFixture, whose
 * vocabulary store supplies the note limit and whose callback records what is reported. The limit
 * decides the path of the catch-all reason: with one it opens a field and reports typed text,
 * without one it reports at once with no note. Rows keep a pointer to the store, so the fixture
 * has to outlive them.
 */
#include "flags/MarkWrongRow.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/FlagNoteField.h"
#include "uikit/KeyedRowList.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace orvane {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the entry's own
// namespace; inside the unnamed namespace below it would not be found.
void PrintTo(const MarkWrongMenuEntry& entry, std::ostream* out)
{
    *out << "{kind " << int(entry.kind) << ", reason " << entry.reason << ", \"" << entry.title.toStdString() << "\", "
         << (entry.enabled ? "enabled" : "disabled") << "}";
}

// Prints the entries one by one through the overload above, so a failed comparison shows which
// entry differs instead of raw bytes.
void PrintTo(const MarkWrongMenu& menu, std::ostream* out)
{
    *out << (menu.opens ? "opens" : "closed") << " [";
    for (const MarkWrongMenuEntry& entry : menu.entries) {
        PrintTo(entry, out);
        *out << " ";
    }
    *out << "]";
}

namespace {

using Kind = MarkWrongMenuEntry::Kind;

// Reasons as the row carries them; 9 is the catch-all.
constexpr int kTooFar = 1;
constexpr int kStale = 2;
constexpr int kOther = 9;

// Stands in for the label function a caller gives the row. An unknown reason becomes "?", which
// would show up in the comparison of titles.
QString labelOf(int reason)
{
    switch (reason) {
    case kTooFar:
        return QStringLiteral("Too far");
    case kStale:
        return QStringLiteral("Out of date");
    case kOther:
        return QStringLiteral("Something else");
    }
    return QStringLiteral("?");
}

// Passing false for `enabled` describes a reason that has already been spent.
MarkWrongMenuEntry reasonEntry(int reason, bool enabled = true)
{
    return {Kind::reason, reason, labelOf(reason), enabled};
}

// With a note limit this pair replaces the catch-all's own label and closes the menu, divider
// first.
const MarkWrongMenuEntry kDivider{Kind::divider, kOther, QString(), true};
const MarkWrongMenuEntry kTypeYourOwn{Kind::typeYourOwn, kOther, QStringLiteral("Type your own\u2026"), true};

// The other reasons keep the order they were given and the catch-all moves to the end: 1, 9, 2
// with a limit gives 1, 2, divider, note. Spending the catch-all disables it only when it is shown
// as a label, since a note can be typed again. Disabling the menu changes `opens` alone; the
// entries are still built.
TEST(MarkWrongMenu, EntriesPutTheCatchAllLast)
{
    const std::optional<qint64> limit = 200;
    const struct {
        const char* why;
        QList<int> reasons;
        QSet<int> spent;
        bool disabled;
        std::optional<qint64> noteLimit;
        MarkWrongMenu menu;
    } cases[] = {
        {"with a limit the catch-all is a note",
         {kTooFar, kOther, kStale},
         {},
         false,
         limit,
         {true, {reasonEntry(kTooFar), reasonEntry(kStale), kDivider, kTypeYourOwn}}},
        {"listed first, it still comes last",
         {kOther, kTooFar},
         {},
         false,
         limit,
         {true, {reasonEntry(kTooFar), kDivider, kTypeYourOwn}}},
        {"without a limit it is its own label",
         {kOther, kTooFar},
         {},
         false,
         std::nullopt,
         {true, {reasonEntry(kTooFar), reasonEntry(kOther)}}},
        {"spent reasons are disabled, the note never",
         {kTooFar, kStale, kOther},
         {kTooFar, kStale, kOther},
         false,
         limit,
         {true, {reasonEntry(kTooFar, false), reasonEntry(kStale, false), kDivider, kTypeYourOwn}}},
        {"a spent catch-all without a limit is disabled",
         {kTooFar, kOther},
         {kOther},
         false,
         std::nullopt,
         {true, {reasonEntry(kTooFar), reasonEntry(kOther, false)}}},
        {"no catch-all: no divider",
         {kStale, kTooFar},
         {},
         false,
         limit,
         {true, {reasonEntry(kStale), reasonEntry(kTooFar)}}},
        {"no reasons: no entries", {}, {}, false, limit, {true, {}}},
        {"disabled: the menu does not open", {kTooFar}, {}, true, limit, {false, {reasonEntry(kTooFar)}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuEntries(c.reasons, kOther, labelOf, c.spent, c.disabled, c.noteLimit), c.menu) << c.why;
}

// Only the limit varies between tests. The rows get their reasons as a separate list, so the words
// given here do not choose their menu entries.
FeedbackVocabularies vocabularyWithLimit(std::optional<qint64> limit)
{
    return FeedbackVocabularies{{QStringLiteral("stale")}, {QStringLiteral("too_far")}, std::nullopt, limit};
}

// One report from a row. No note means the reason was chosen directly; a note holds the text as it
// was sent from the field.
struct Flag {
    int reason;
    std::optional<QString> note;
    bool operator==(const Flag&) const = default;
};

// The default callback and the one in makeRow both capture `this`, so a fixture must not be copied
// or moved, and it must be declared before the rows that use it.
struct RowFixture {
    // The loader never calls its completion, so the vocabulary changes only when a test calls
    // apply.
    FeedbackVocabularyStore vocabulary{[](FeedbackVocabularyStore::Completion) {}};
    QList<Flag> flags;
    std::function<void(int, const std::optional<QString>&)> onFlag = [this](int reason,
                                                                            const std::optional<QString>& note) {
        flags.append({reason, note});
    };

    // Applied before any row exists, so a new row finds its limit already in place.
    RowFixture(std::optional<qint64> limit = 200) { vocabulary.apply(vocabularyWithLimit(limit)); }

    std::unique_ptr<MarkWrongRow> makeRow(bool shown = true)
    {
        // The row's callback looks up onFlag at the time of the report, so a test may replace
        // onFlag after the row has been made.
        auto row = std::make_unique<MarkWrongRow>(
            QList<int>{kTooFar, kStale, kOther}, kOther, labelOf, QSet<int>{}, false,
            [this](int reason, const std::optional<QString>& note) { onFlag(reason, note); },
            QList<QWidget*>{new OVLabel(QStringLiteral("Lives in Lisbon"), QFont(), OVPalette::ink())}, &vocabulary);
        // Rows meant for a layout stay unshown and unsized here; as parentless widgets they would
        // otherwise open as windows of their own.
        if (shown) {
            row->resize(420, 60);
            row->show();
        }
        return row;
    }
};

// Opens the row's menu as the button would and picks the entry titled `title`.
void pick(MarkWrongRow& row, const QString& title)
{
    QMenu* menu = row.menuButton()->menu();
    // The row rebuilds its actions on this signal, so reading them without it could pick from an
    // outdated menu.
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() == title) {
            // Triggering a disabled action does nothing, so this fails with the title instead of
            // leaving a puzzling missing flag. A failed assertion leaves only this helper; the
            // calling test goes on.
            ASSERT_TRUE(action->isEnabled()) << title.toStdString();
            action->trigger();
            return;
        }
    }
    FAIL() << "no entry " << title.toStdString();
}

TEST(MarkWrongRow, ReasonsFlagAtOnceAndTheMenuFollowsTheRow)
{
    RowFixture fixture(std::nullopt);
    auto row = fixture.makeRow();
    EXPECT_EQ(row->menuButton()->text(), QStringLiteral("Wrong?"));
    EXPECT_EQ(row->menuButton()->toolTip(), QStringLiteral("Mark this as wrong"));
    EXPECT_EQ(row->menuButton()->accessibleName(), QStringLiteral("Mark as wrong"));
    EXPECT_EQ(row->menuButton()->popupMode(), QToolButton::InstantPopup);

    pick(*row, QStringLiteral("Too far"));
    // The fixture has no note limit, so the catch-all appears under its own label and reports
    // straight away.
    pick(*row, QStringLiteral("Something else"));
    EXPECT_EQ(fixture.flags, (QList<Flag>{{kTooFar, std::nullopt}, {kOther, std::nullopt}})) << "no limit: no note";

    row->setSpent(QSet<int>{kTooFar});
    // setSpent came after the menu was last filled; opening it again must disable the first entry,
    // which is "Too far".
    emit row->menuButton()->menu()->aboutToShow();
    EXPECT_FALSE(row->menuButton()->menu()->actions().at(0)->isEnabled()) << "rebuilt when it opens";

    row->setMenuDisabled(true);
    EXPECT_FALSE(row->menuButton()->isEnabled());
}

TEST(MarkWrongRow, TypeYourOwnOpensTheFieldAndSendClosesItFirst)
{
    RowFixture fixture;
    auto row = fixture.makeRow();
    bool fieldGoneInsideOnFlag = false;
    // Records the row's state at the moment of the report. The field has to be closed before the
    // callback runs, because a callback may refresh or replace rows.
    fixture.onFlag = [&](int reason, const std::optional<QString>& note) {
        fieldGoneInsideOnFlag = row->noteField() == nullptr && !row->typing();
        fixture.flags.append({reason, note});
    };
    EXPECT_EQ(row->noteField(), nullptr);
    pick(*row, QStringLiteral("Type your own\u2026"));
    ASSERT_NE(row->noteField(), nullptr);
    EXPECT_TRUE(row->noteField()->isVisible());
    EXPECT_EQ(row->noteField()->limit(), 200);
    EXPECT_EQ(row->noteField()->editor()->placeholderText(), QStringLiteral("What's wrong? Say it in your own words"));
    EXPECT_EQ(row->noteField()->cancelButton()->text(), QStringLiteral("Cancel"));

    // QPointer turns null when the field is deleted, so the checks after sending do not touch a
    // dangling pointer.
    QPointer<FlagNoteField> field = row->noteField();
    // The spaces at both ends are typed on purpose: the reported note below is trimmed to "never
    // met them".
    QTest::keyClicks(field->editor(), QStringLiteral(" never met them "));
    QTest::mouseClick(field->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(fieldGoneInsideOnFlag);
    EXPECT_EQ(fixture.flags, (QList<Flag>{{kOther, QStringLiteral("never met them")}}));
    // Right after sending, the field may still exist but must no longer be visible.
    EXPECT_FALSE(field && field->isVisible());
    // No event loop is running that would carry out deleteLater, so deferred deletions are
    // delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(field.isNull());
}

TEST(MarkWrongRow, CancelReportsNothingAndTheNextOpeningIsEmpty)
{
    RowFixture fixture;
    auto row = fixture.makeRow();
    pick(*row, QStringLiteral("Type your own\u2026"));
    QTest::keyClicks(row->noteField()->editor(), QStringLiteral("half a thought"));
    QTest::mouseClick(row->noteField()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(row->noteField(), nullptr);

    pick(*row, QStringLiteral("Type your own\u2026"));
    ASSERT_NE(row->noteField(), nullptr);
    // Cancelling throws the draft away: the second opening does not bring back "half a thought".
    EXPECT_EQ(row->noteField()->text(), QString());
    QTest::keyClick(row->noteField()->editor(), Qt::Key_Escape);
    EXPECT_EQ(row->noteField(), nullptr) << "Escape cancels too";
    EXPECT_TRUE(fixture.flags.isEmpty());
}

TEST(MarkWrongRow, AnOpenFieldStillSendsOnceTheMenuIsDisabled)
{
    RowFixture fixture;
    auto row = fixture.makeRow();
    pick(*row, QStringLiteral("Type your own\u2026"));
    QTest::keyClicks(row->noteField()->editor(), QStringLiteral("wrong city"));
    // Disabling stops the menu from being opened but leaves the open field usable, so text in
    // progress is not lost.
    row->setMenuDisabled(true);
    EXPECT_FALSE(row->menuButton()->isEnabled());
    // Return in the editor sends the note, as the send button does.
    QTest::keyClick(row->noteField()->editor(), Qt::Key_Return);
    EXPECT_EQ(fixture.flags, (QList<Flag>{{kOther, QStringLiteral("wrong city")}}));
}

// Losing the limit removes the field but keeps the row in its typing state, so a returning limit
// brings a field back without another pick. That field is new and empty: "abc" is gone. Going from
// 200 to 2 changes the limit of the open field, and none of these changes reports a flag.
TEST(MarkWrongRow, TheFieldFollowsTheNoteLimit)
{
    RowFixture fixture;
    auto row = fixture.makeRow();
    pick(*row, QStringLiteral("Type your own\u2026"));
    QTest::keyClicks(row->noteField()->editor(), QStringLiteral("abc"));

    fixture.vocabulary.apply(vocabularyWithLimit(std::nullopt));
    EXPECT_EQ(row->noteField(), nullptr) << "no limit: no field";
    EXPECT_TRUE(row->typing());

    fixture.vocabulary.apply(vocabularyWithLimit(200));
    ASSERT_NE(row->noteField(), nullptr) << "back with the limit";
    EXPECT_EQ(row->noteField()->text(), QString());

    fixture.vocabulary.apply(vocabularyWithLimit(2));
    EXPECT_EQ(row->noteField()->limit(), 2);
    EXPECT_TRUE(fixture.flags.isEmpty());
}

// The adapter maps enumeration values to the row's int reasons and back, so the entries hold
// int(TierFlagReason::tooClose) while the callback receives the enumerator itself.
TEST(MarkWrongRow, TypedAdapterCarriesTheEnumeration)
{
    RowFixture fixture;
    QList<std::pair<TierFlagReason, std::optional<QString>>> flags;
    std::unique_ptr<MarkWrongRow> row(MarkWrongRow::make<TierFlagReason>(
        allCases<TierFlagReason>(), TierFlagReason::other, [](TierFlagReason r) { return label(r); },
        {TierFlagReason::tooFar}, false,
        [&](TierFlagReason r, const std::optional<QString>& note) {
            flags.append({r, note});
        },
        {}, &fixture.vocabulary));
    const MarkWrongMenu menu = row->menu();
    ASSERT_FALSE(menu.entries.isEmpty());
    EXPECT_EQ(menu.entries.first(),
              (MarkWrongMenuEntry{Kind::reason, int(TierFlagReason::tooClose), label(TierFlagReason::tooClose), true}));
    // Entries follow allCases, which lists tooClose and then tooFar, so index 1 is the spent
    // reason.
    EXPECT_FALSE(menu.entries.at(1).enabled) << "tooFar is spent";
    // `other` is the catch-all and the fixture's limit is 200, so it ends the menu as a note, even
    // after `unspecified`, which is listed behind it.
    EXPECT_EQ(menu.entries.last().kind, Kind::typeYourOwn);
    // Chooses an entry directly on the row, without going through a QMenu action.
    row->choose(menu.entries.first());
    EXPECT_EQ(flags.size(), 1);
    EXPECT_EQ(flags.first().first, TierFlagReason::tooClose);
}

// A heading, rows and the rule share the list's trailing edge.
TEST(MarkWrongGutter, ColumnLinesUpAndTheRuleLetsClicksThrough)
{
    // Declared before `list`, so the rows in the list are destroyed while the vocabulary store
    // they point to still exists.
    RowFixture fixture;
    QWidget list;
    auto* column = new QVBoxLayout(&list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = new MarkWrongHeading(&list);
    column->addWidget(heading);
    QList<MarkWrongRow*> rows;
    for (int i = 0; i < 2; ++i) {
        // Adding a row to the installed layout makes `list` its parent, which takes over the
        // ownership released here.
        rows.append(fixture.makeRow(false).release());
        column->addWidget(rows.last());
    }
    QWidget* rule = flaggableEdgeRule(&list, true);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(flaggableEdgeRule(&list, true), rule) << "one rule per list";
    list.resize(500, 200);
    list.show();
    // Positions are reliable only after the window has been exposed and its layout has run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    const int width = list.width();
    // All offsets count from the trailing edge. In a list 500 wide the rule is at 404, the buttons
    // start at 411 and the caption's text starts at 414.
    EXPECT_EQ(rule->geometry(), QRect(width - 96, 0, 1, list.height()));
    const MarkWrongCaption* caption = heading->caption();
    // Measures from the contents rectangle, so the caption's own margins do not count towards the
    // position of its text.
    EXPECT_EQ(caption->mapTo(&list, caption->contentsRect().topLeft()).x(), width - 86);
    EXPECT_EQ(caption->text(), QStringLiteral("Mark if wrong"));
    for (MarkWrongRow* row : rows)
        EXPECT_EQ(row->menuButton()->mapTo(&list, QPoint(0, 0)).x(), width - 89);

    list.resize(640, 300);
    QApplication::processEvents();
    EXPECT_EQ(rule->geometry(), QRect(640 - 96, 0, 1, 300)) << "follows the list";

    // A click on the rule's pixel lands in the row beneath.
    const QPoint onRule(640 - 96, rows.first()->mapTo(&list, QPoint(0, 10)).y());
    // childAt passes over widgets that are transparent for mouse events, so it finds what would
    // receive the click under the rule.
    QWidget* hit = list.childAt(onRule);
    ASSERT_NE(hit, nullptr);
    // The point may fall on the row itself or on one of its child widgets; both count as the row.
    EXPECT_TRUE(hit == rows.first() || rows.first()->isAncestorOf(hit));

    // The rule is decoration and is reported as invisible to assistive technology, while the
    // caption is announced as a heading.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(rule)->state().invisible);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(heading->caption())->role(), QAccessible::Heading);

    EXPECT_EQ(flaggableEdgeRule(&list, false), nullptr);
    // No events are processed after the call, so the rule must have left the list's children by
    // the time it returns.
    EXPECT_EQ(list.findChild<QWidget*>(QStringLiteral("markWrongEdgeRule")), nullptr);
}

// Each flag tap publishes twice (record, then settle) and every row is brought up to date each time.
TEST(KeyedRowList, AHalfTypedNoteSurvivesAnotherRowsFlag)
{
    RowFixture fixture;
    QHash<QString, QSet<int>> spent;
    KeyedRowList list;
    // Declared empty first so that the rows' callbacks can capture it by reference; it is assigned
    // below, before any row can report.
    std::function<void()> refresh;
    const auto make = [&](const QString& id) -> QWidget* {
        // The id is captured by copy because the parameter is a reference that need not outlive
        // this call; the rest is captured by reference and lives as long as the test.
        return new MarkWrongRow(
            {kTooFar, kOther}, kOther, labelOf, spent.value(id), false,
            [&, id](int reason, const std::optional<QString>&) {
                // The reason is stored before the refreshes, since `update` reads `spent` to bring
                // the rows up to date.
                spent[id].insert(reason);
                refresh(); // recorded
                refresh(); // settled
            },
            {new OVLabel(id, QFont(), OVPalette::ink())}, &fixture.vocabulary);
    };
    const auto update = [&](QWidget* row, const QString& id) {
        static_cast<MarkWrongRow*>(row)->setSpent(spent.value(id));
    };
    // The keys stay the same on each refresh, so after the first one existing rows go through
    // `update` and `make` is not needed again.
    refresh = [&] { list.setRows({QStringLiteral("A"), QStringLiteral("B")}, make, update); };
    refresh();
    list.resize(500, 300);
    list.show();

    auto* rowA = static_cast<MarkWrongRow*>(list.row(QStringLiteral("A")));
    auto* rowB = static_cast<MarkWrongRow*>(list.row(QStringLiteral("B")));
    pick(*rowB, QStringLiteral("Type your own\u2026"));
    QTest::keyClicks(rowB->noteField()->editor(), QStringLiteral("half typ"));

    pick(*rowA, QStringLiteral("Too far"));
    // The same pointers show that the rows were kept. Replacing row A would remove it in the
    // middle of its own callback, and replacing row B would lose its draft.
    EXPECT_EQ(list.row(QStringLiteral("A")), rowA);
    EXPECT_EQ(list.row(QStringLiteral("B")), rowB);
    ASSERT_NE(rowB->noteField(), nullptr);
    EXPECT_EQ(rowB->noteField()->text(), QStringLiteral("half typ"));
    EXPECT_FALSE(rowA->menu().entries.first().enabled) << "row A shows its flag";
}

} // namespace
} // namespace orvane
