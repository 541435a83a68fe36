/*
 * Shows the tier and summary check panels on a real page and drives them with mouse clicks,
 * reading back their titles, buttons, chips and noted lines. A pick goes from a chip to the
 * panel's flag store, which shows it at once and passes it to a fake sender; answering that send
 * changes the store, and the panels redraw in later turns. The panels also share one vocabulary,
 * which decides whether summary flags are offered and whether a note can be typed. Tests call
 * settle() after an answer or a vocabulary change, before they look at the panel again.
 */
#include "flags/AccuracyFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "flags/FlagNoteField.h"
#include "flags/ReasonPicker.h"
#include "flags/SummaryCheckView.h"
#include "flags/SummaryFlagStore.h"
#include "flags/TierCheckView.h"
#include "foundation/notify/NotificationBus.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "FakeFlagSender.h"
#include "QtPrinters.h"
#include "SummaryFlagFakes.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

// Fills in both summary halves, so that one person can serve the tier panel and either summary
// panel. The id is what tells two people apart here; the name is the same for each.
Relationship checkPerson(const QString& id, std::optional<qint64> tier = 2)
{
    Relationship r;
    r.peer_id = id;
    r.display_name = QStringLiteral("Maya");
    r.tier = tier;
    r.summary_essence = QStringLiteral("Old friend from school");
    r.summary_recent = QStringLiteral("Planning a trip to Porto");
    return r;
}

// An empty noteLimit means that no note can be typed. With summaryOffered false the summary list
// is absent altogether, not merely empty, which is how the panels learn that summary flags are not
// offered.
FeedbackVocabularies vocabularies(std::optional<qint64> noteLimit, bool summaryOffered = true)
{
    QStringList summary;
    if (summaryOffered) {
        // Each reason is listed once for each half, since the code carries its half, as in
        // recent_wrong_tone.
        for (SummaryHalf half : {SummaryHalf::essence, SummaryHalf::recent}) {
            for (SummaryFlagReason reason : allCases<SummaryFlagReason>())
                summary.append(reasonCode(half, reason));
        }
    }
    return {.commerce_fact = {"stale", "other"},
            .person_tier = {"too_close", "too_far", "dont_know_them", "other"},
            .person_summary = summaryOffered ? std::optional(summary) : std::nullopt,
            .note_max_length = noteLimit};
}

// Both panels' stores on fake senders, a vocabulary that counts its loads, and a page to show panels on.
class CheckPanels : public ::testing::Test {
protected:
    // The order of these members matters. The stores are built from the senders and the bus, so
    // those come first, and as members are destroyed in reverse, the page and its panels go before
    // the stores and the vocabulary they point to.
    NotificationBus bus;
    FakeFlagSender tierSender;
    FakeFlagSender summarySender;
    int loads = 0;
    // The loader counts the call and drops its completion, so a load started by a panel brings
    // nothing back. Tests that need a vocabulary hand it over with apply().
    FeedbackVocabularyStore vocabulary{[this](FeedbackVocabularyStore::Completion) { ++loads; }};
    AccuracyFlagStore tierStore{tierSender.send(), tierSender.accountReader(), bus};
    SummaryFlagStore summaryStore{fakeSummarySend(summarySender.send()), summarySender.accountReader(), bus};
    std::unique_ptr<QWidget> page = std::make_unique<QWidget>();

    // Adding the panel to the layout makes the page its parent and owner, so the returned pointer
    // is for looking only and is valid while the page keeps the panel. Later calls reuse the
    // layout, which lets two panels stand on one page. The page has to be shown, since the helpers
    // below ask whether widgets are visible.
    template <class Panel>
    Panel* show(Panel* panel)
    {
        if (!page->layout())
            new QVBoxLayout(page.get());
        page->layout()->addWidget(panel);
        page->setFixedWidth(340);
        page->show();
        settle();
        return panel;
    }

    TierCheckView* tierPanel(const Relationship& r, bool beginTyping = false)
    {
        return show(new TierCheckView(r, beginTyping, &tierStore, &vocabulary));
    }

    SummaryCheckView* summaryPanel(const Relationship& r, SummaryHalf half)
    {
        return show(
            new SummaryCheckView(r, half, QStringLiteral("WHO THEY ARE \u00B7 2d ago"), &summaryStore, &vocabulary));
    }

    // Runs the later turns: answers, then the redraws they ask for, then deletions.
    static void settle()
    {
        // One turn is not enough, because handling an answer can post a redraw, and a redraw can
        // post deletions. Deferred deletions are asked for by type, since with no event loop
        // running a plain sendPostedEvents() leaves them in the queue.
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::sendPostedEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QApplication::processEvents();
    }

    // An empty list can mean a closed grid or an open note field, so tests that care which it is
    // also look at picker().
    static QStringList chipTitles(const CheckPanel* panel)
    {
        QStringList titles;
        if (panel->picker()) {
            for (ReasonChip* chip : panel->picker()->chips())
                titles.append(chip->text());
        }
        return titles;
    }

    // Finds a chip by its exact visible title. A miss is recorded as a test failure and returns
    // null.
    static ReasonChip* chip(const CheckPanel* panel, const QString& title)
    {
        if (panel->picker()) {
            for (ReasonChip* chip : panel->picker()->chips()) {
                if (chip->text() == title)
                    return chip;
            }
        }
        ADD_FAILURE() << "no chip " << title.toStdString();
        return nullptr;
    }

    // A hidden button reads as an empty title, so comparing with "" checks that no action is
    // offered.
    static QString buttonTitle(const CheckPanel* panel)
    {
        return panel->actionButton()->isVisible() ? panel->actionButton()->text() : QString();
    }

    static QString noted(const CheckPanel* panel)
    {
        return panel->notedLine() ? panel->notedLine()->text() : QString();
    }
};

TEST(TierCheckView, TitleNamesTheRingBeforeClampingItsNumber)
{
    // The effective tier wins when both are set, as in 1 and 4 giving T4. The number is held
    // between 1 and 5: 0 and -2 become T1 in the inner circle, 7 becomes T5 in the network, and a
    // person with no tier is also shown as T5.
    const struct {
        std::optional<qint64> tier, effective;
        const char* title;
    } cases[] = {
        {2, std::nullopt, "T2 \u00B7 Close circle"},
        {1, 4, "T4 \u00B7 Network"},
        {std::nullopt, std::nullopt, "T5 \u00B7 Network"},
        {0, std::nullopt, "T1 \u00B7 Inner circle"},
        {7, std::nullopt, "T5 \u00B7 Network"},
        {std::nullopt, 3, "T3 \u00B7 Friends"},
        {-2, std::nullopt, "T1 \u00B7 Inner circle"},
    };
    for (const auto& c : cases) {
        Relationship r = checkPerson("p", c.tier);
        r.effective_tier = c.effective;
        EXPECT_EQ(TierCheckView::tierTitle(r), QString::fromUtf8(c.title));
    }
}

TEST_F(CheckPanels, APickClosesTheGridAndShowsAsNotedAtOnce)
{
    TierCheckView* panel = tierPanel(checkPerson("p"));
    EXPECT_EQ(loads, 1) << "showing the panel loads the vocabulary";
    EXPECT_EQ(panel->titleLabel()->text(), "T2 \u00B7 Close circle");
    EXPECT_EQ(buttonTitle(panel), "Wrong ring?");
    EXPECT_EQ(panel->actionButton()->buttonStyle().kind, OVButtonStyle::Kind::outline);
    EXPECT_EQ(panel->picker(), nullptr);

    // No vocabulary has arrived at this point, and the grid still opens with a full set of chips.
    QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->picking());
    ASSERT_NE(panel->promptLabel(), nullptr);
    EXPECT_EQ(panel->promptLabel()->text(), "What's off? They won't move \u2014 this measures the ranking.");
    EXPECT_EQ(chipTitles(panel),
              (QStringList{"Too close", "Too far", "I don't know them", "Just wrong", "Something else"}));
    EXPECT_EQ(buttonTitle(panel), "Cancel");
    settle();

    // There is no settle() before the checks that follow, so they prove that the click itself
    // closes the grid, shows the flag and sends it, with the answer still outstanding.
    QTest::mouseClick(chip(panel, "Too far"), Qt::LeftButton);
    EXPECT_FALSE(panel->picking());
    EXPECT_EQ(panel->picker(), nullptr);
    EXPECT_EQ(buttonTitle(panel), "Change");
    EXPECT_EQ(panel->actionButton()->buttonStyle().kind, OVButtonStyle::Kind::text);
    EXPECT_EQ(noted(panel), "Noted: Too far");
    ASSERT_EQ(tierSender.sent().size(), 1);
    EXPECT_EQ(tierSender.sent()[0].reason, "too_far");
    settle();

    // The reopened grid marks the chip of the flag the store shows now. The next click lands on
    // Cancel, which closes the grid and leaves that flag in place, so the noted line comes back.
    QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
    EXPECT_EQ(noted(panel), "") << "the grid takes the noted line's place";
    EXPECT_TRUE(chip(panel, "Too far")->selected());
    EXPECT_FALSE(chip(panel, "Too close")->selected());
    QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->picking());
    EXPECT_EQ(noted(panel), "Noted: Too far");

    // A refusal rolls the flag back, in a later turn.
    tierSender.complete(0, FlagOutcome::failed);
    settle();
    // No earlier flag was confirmed, so the rollback leaves nothing to note and the button asks
    // its first question again.
    EXPECT_EQ(noted(panel), "");
    EXPECT_EQ(buttonTitle(panel), "Wrong ring?");
}

TEST_F(CheckPanels, TheCatchAllFlagsOtherWithOrWithoutANote)
{
    TierCheckView* panel = tierPanel(checkPerson("p"));
    QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
    // Without a note limit the last chip sends "other" at once and has no note to send.
    QTest::mouseClick(chip(panel, "Something else"), Qt::LeftButton);
    EXPECT_EQ(noted(panel), "Noted: Something else");
    EXPECT_EQ(tierSender.sent().last().note, std::nullopt);
    settle();

    // The limit reaches a panel that is already on the page: its last chip now reads "Type your
    // own…" and opens the note field where it used to send.
    vocabulary.apply(vocabularies(280));
    QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
    QTest::mouseClick(chip(panel, "Type your own\u2026"), Qt::LeftButton);
    EXPECT_TRUE(panel->typing());
    settle();
    FlagNoteField* field = panel->picker()->noteField();
    ASSERT_NE(field, nullptr);
    field->editor()->setPlainText("Only met at one wedding");
    QTest::mouseClick(field->sendButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->picking());
    EXPECT_FALSE(panel->typing());
    // A typed note takes the place of the reason's title and is shown in curly quotes. What is
    // sent is the reason "other" and the note without the quotes.
    EXPECT_EQ(noted(panel), "Noted: \u201COnly met at one wedding\u201D");
    EXPECT_EQ(tierSender.sent().last().reason, "other");
    EXPECT_EQ(tierSender.sent().last().note, "Only met at one wedding");
    settle();
}

TEST_F(CheckPanels, BeginTypingOpensOnTheNoteFieldOnlyWithALimit)
{
    // Asked to begin with typing, but no limit is known yet, so the panel falls back to the open
    // chip grid.
    TierCheckView* chipsFirst = tierPanel(checkPerson("p"), true);
    EXPECT_TRUE(chipsFirst->picking());
    ASSERT_NE(chipsFirst->picker(), nullptr);
    EXPECT_EQ(chipsFirst->picker()->noteField(), nullptr);
    EXPECT_EQ(chipTitles(chipsFirst).last(), "Something else");

    vocabulary.apply(vocabularies(280));
    TierCheckView* typing = tierPanel(checkPerson("q"), true);
    ASSERT_NE(typing->picker(), nullptr);
    EXPECT_NE(typing->picker()->noteField(), nullptr);
    EXPECT_TRUE(chipTitles(typing).isEmpty());
    // Back returns to the chips and keeps the grid open.
    QTest::mouseClick(typing->picker()->noteField()->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(typing->picking());
    EXPECT_FALSE(typing->typing());
    EXPECT_EQ(chipTitles(typing).last(), "Type your own\u2026");
}

TEST_F(CheckPanels, AnotherPersonClosesTheGridAndTheSamePersonKeepsIt)
{
    vocabulary.apply(vocabularies(280));
    TierCheckView* panel = tierPanel(checkPerson("p"), true);
    panel->picker()->noteField()->editor()->setPlainText("draft");

    // Same id, new tier: the panel is the same person's, so the title moves from T2 to T3 while
    // the half-typed note survives. Below, a new id closes the grid and ends the typing.
    Relationship retiered = checkPerson("p", 3);
    panel->setRelationship(retiered);
    settle();
    EXPECT_TRUE(panel->typing());
    EXPECT_EQ(panel->picker()->noteField()->text(), "draft") << "the same person keeps the draft";
    EXPECT_EQ(panel->titleLabel()->text(), "T3 \u00B7 Friends");

    panel->setRelationship(checkPerson("q"));
    settle();
    EXPECT_FALSE(panel->picking());
    EXPECT_FALSE(panel->typing());
    EXPECT_EQ(panel->picker(), nullptr);
    EXPECT_EQ(buttonTitle(panel), "Wrong ring?");
}

TEST_F(CheckPanels, TheTierRateLimitLineShowsForAnyPerson)
{
    // The panel shows q while the refused flag is on p. The line still appears, because the tier
    // store keeps one rate limit mark for the whole ledger and names no subject.
    TierCheckView* other = tierPanel(checkPerson("q"));
    EXPECT_FALSE(other->rateLimitLine()->isVisible());
    tierStore.flagTier(checkPerson("p"), TierFlagReason::tooClose, std::nullopt);
    tierSender.complete(0, FlagOutcome::rateLimited);
    settle();
    EXPECT_TRUE(other->rateLimitLine()->isVisible());
    EXPECT_EQ(other->rateLimitLine()->text(), "Too many flags \u2014 try again later");
}

TEST_F(CheckPanels, SummaryButtonAndGridOnlyWhileOfferedButTheNotedLineStays)
{
    const Relationship p = checkPerson("p");
    // Flagged before the panel exists, so the panel must take its first state from the store and
    // not wait for a change.
    summaryStore.flag(p, SummaryHalf::essence, SummaryFlagReason::stale, std::nullopt);
    SummaryCheckView* panel = summaryPanel(p, SummaryHalf::essence);
    EXPECT_EQ(panel->titleLabel()->text(), "WHO THEY ARE \u00B7 2d ago");
    EXPECT_EQ(buttonTitle(panel), "Change");
    EXPECT_EQ(noted(panel), "Noted: Out of date");
    QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
    ASSERT_NE(panel->picker(), nullptr);
    EXPECT_EQ(panel->promptLabel()->text(), "What's off? Nothing is rewritten \u2014 this measures the summaries.");
    EXPECT_EQ(chipTitles(panel),
              (QStringList{"Not about them", "Out of date", "Wrong tone", "Made up", "Just wrong", "Something else"}));

    // Withdrawing the summary reasons closes the open grid and hides the button. The noted line
    // depends on the flag in the store, which is untouched, so it stays.
    vocabulary.apply(vocabularies(std::nullopt, false));
    settle();
    EXPECT_EQ(buttonTitle(panel), "");
    EXPECT_EQ(panel->picker(), nullptr);
    EXPECT_EQ(noted(panel), "Noted: Out of date");
}

TEST_F(CheckPanels, SummaryHelpAndRefusalBelongToTheirHalf)
{
    const Relationship p = checkPerson("p");
    SummaryCheckView* essence = summaryPanel(p, SummaryHalf::essence);
    SummaryCheckView* recent = summaryPanel(p, SummaryHalf::recent);
    EXPECT_EQ(buttonTitle(essence), "Wrong?");
    EXPECT_EQ(essence->actionButton()->toolTip(), "Flag this summary of who they are as wrong");
    EXPECT_EQ(recent->actionButton()->toolTip(), "Flag this summary of what's going on as wrong");
    // The second panel starts no load of its own, even though the first one has not been answered.
    EXPECT_EQ(loads, 1);

    QTest::mouseClick(recent->actionButton(), Qt::LeftButton);
    QTest::mouseClick(chip(recent, "Wrong tone"), Qt::LeftButton);
    // Both panels share a store and a person, so the half inside the code is what keeps this flag
    // off the other panel. The refusal below is also kept to its half, unlike the tier store's
    // mark.
    EXPECT_EQ(summarySender.sent().last().reason, "recent_wrong_tone");
    EXPECT_EQ(noted(recent), "Noted: Wrong tone");
    EXPECT_EQ(noted(essence), "");
    summarySender.complete(0, FlagOutcome::rateLimited);
    settle();
    EXPECT_TRUE(recent->rateLimitLine()->isVisible());
    EXPECT_FALSE(essence->rateLimitLine()->isVisible());
    EXPECT_EQ(noted(recent), "") << "the refused flag is withdrawn";
}

} // namespace
} // namespace orvane
