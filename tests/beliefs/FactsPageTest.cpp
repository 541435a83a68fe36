/*
 * Drives a real, shown FactsPage with canned replies and checks what its widgets show. A load asks
 * for beliefs first; a ready reply puts the page in beliefs mode, while a not-ready one makes it
 * ask for facts and show those instead. The harness answers both requests by path, and events are
 * run after clicks and sends so that the widgets catch up with the model before they are read.
 * Flags picked in a row's menu go to the fixture's fake sender, and the test chooses their
 * outcome.
 */
#include "beliefs/FactsPage.h"
#include "beliefs/FactList.h"
#include "beliefs/FactRow.h"
#include "flags/FlagStore.h"
#include "graph/OwnerVoice.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsSwitch.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVSpinner.h"

#include "FactsPageFixture.h"

#include "CapturingLog.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "engine/FlagOutcome.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

// The two headers differ in what they promise about a flagged entry, so comparing the whole text
// proves which mode the page is in.
const QString kBeliefsHeader = QStringLiteral(
    "What Nembry believes about you, drawn from your own messages. Flag one that is wrong: it is re-checked, and not "
    "stated again unless you say it again.");
const QString kFactsHeader = QStringLiteral(
    "What Nembry believes about you, drawn from your own messages. Flagging one does not delete it \u2014 it records "
    "that we got it wrong.");

// The page shown on its own, which loads as it comes on screen.
struct FactsPageHarness : test::FactsPageServices {
    // Held by pointer so that it can be built in the constructor body from the services of the
    // base struct. As a member of the derived struct it is also destroyed before them.
    std::unique_ptr<FactsPage> page;

    // Leaves the page visible with its first beliefs request sent and unanswered, so a test starts
    // by answering kBeliefsPath.
    FactsPageHarness()
    {
        page = std::make_unique<FactsPage>(
            engine, FactsPage::Deps{&store, &vocabulary, &bus, {.scheduler = std::make_shared<FakeScheduler>()}});
        page->resize(640, 900);
        page->show();
        QCoreApplication::processEvents();
    }

    FactsPageModel& model() const { return page->model(); }
    // Takes a waiting load to facts mode. The order matters: the facts request exists only once
    // the not-ready beliefs reply has been handled. It answers the path without expired facts, so
    // it does not fit a load made with the switch on.
    void showFacts(const QJsonObject& reply)
    {
        answer(test::kBeliefsPath, 200, test::kNotReady);
        answer(test::kFactsPath, 200, reply);
    }
    // The count as the user sees it: nullopt while the label is hidden, so text left in a hidden
    // label does not pass for a count.
    std::optional<QString> count() const
    {
        return page->countLabel()->isVisible() ? std::optional(page->countLabel()->text()) : std::nullopt;
    }
    FactRow* row(const QString& key) const { return page->factList()->row(key); }
    void click(QWidget* control)
    {
        // ASSERT_TRUE returns from this function only: a hidden control records a failure and is
        // not clicked, but the calling test goes on.
        ASSERT_TRUE(control->isVisible());
        QTest::mouseClick(control, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
};

// Opens a row's menu as its button does and picks the entry titled `title`.
void pickFactReason(FactRow& row, const QString& title)
{
    QMenu* menu = row.menuButton()->menu();
    // QMenu emits this signal before it opens. Raising it by hand lets whatever fills the menu on
    // that signal run without a popup on screen.
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() == title) {
            // A disabled action ignores trigger(), so without this check the test would fail later
            // with no sign of the cause.
            ASSERT_TRUE(action->isEnabled()) << title.toStdString();
            action->trigger();
            return;
        }
    }
    // Reached only when no entry matched, because a match returns from inside the loop.
    FAIL() << "no entry " << title.toStdString();
}

// Takes one page through spinner, failure, retry, beliefs mode, reload and facts mode. Each step
// starts from the state the one before it left, so the steps cannot be reordered.
TEST(FactsPage, TheHeaderCardAndStateAreaFollowTheLoad)
{
    FactsPageHarness p;
    EXPECT_EQ(p.page->titleLabel()->text(), QStringLiteral("Facts"));
    EXPECT_EQ(p.sent(test::kBeliefsPath), 1) << "coming on screen loads";
    EXPECT_EQ(p.vocabularyLoads, 1);
    EXPECT_TRUE(p.page->spinner()->isVisible());
    // Until a reply has settled the mode, the page uses the facts header and shows the card, but
    // gives no count.
    EXPECT_EQ(p.page->header()->text(), kFactsHeader);
    EXPECT_TRUE(p.page->staleCard()->isVisible());
    EXPECT_EQ(p.count(), std::nullopt);

    // A failure, and Retry through the window.
    p.answer(test::kBeliefsPath, 500);
    EXPECT_FALSE(p.page->spinner()->isVisible());
    EXPECT_TRUE(p.page->failedRow()->isVisible());
    // A failed beliefs request ends the load there; facts are not tried in its place.
    EXPECT_EQ(p.sent(test::kFactsPath), 0);
    p.click(p.page->retryButton());
    EXPECT_EQ(p.sent(test::kBeliefsPath), 2);
    EXPECT_TRUE(p.page->spinner()->isVisible());
    EXPECT_FALSE(p.page->failedRow()->isVisible());

    // Beliefs mode: its header, no card, the beliefs view with the vocabulary's reasons as they stand.
    p.answer(test::kBeliefsPath, 200, test::readyReply({test::beliefJson("a")}));
    EXPECT_EQ(p.page->header()->text(), kBeliefsHeader);
    EXPECT_FALSE(p.page->staleCard()->isVisible());
    EXPECT_EQ(p.count(), QStringLiteral("1 belief"));
    ASSERT_NE(p.page->beliefsView(), nullptr);
    EXPECT_TRUE(p.page->beliefsView()->isVisible());
    EXPECT_FALSE(p.page->spinner()->isVisible());
    // A ready beliefs reply is followed by a facts request for the older rules. Answering it here
    // leaves none waiting when the reload asks for the same path again.
    p.answer(test::kFactsPath, 200, test::manyFacts(0)); // no older rules

    // A reload keeps the mode's header and count above the spinner.
    p.page->hide();
    p.page->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(p.sent(test::kBeliefsPath), 3) << "every appearance loads";
    EXPECT_TRUE(p.page->spinner()->isVisible());
    EXPECT_FALSE(p.page->beliefsView()->isVisible());
    EXPECT_EQ(p.page->header()->text(), kBeliefsHeader);
    EXPECT_EQ(p.count(), QStringLiteral("1 belief"));

    // Facts mode with nothing learned: no count, the card and the empty note.
    p.showFacts(test::manyFacts(0));
    EXPECT_EQ(p.page->header()->text(), kFactsHeader);
    EXPECT_EQ(p.count(), std::nullopt);
    // The row that holds the count is hidden as a whole, not just the label in it.
    EXPECT_FALSE(p.page->countLabel()->parentWidget()->isVisible());
    EXPECT_TRUE(p.page->staleCard()->isVisible());
    EXPECT_TRUE(p.page->emptyNote()->isVisible());
    EXPECT_EQ(p.page->emptyNote()->text(), QStringLiteral("No facts yet. They accrue as your messages are read."));
    EXPECT_FALSE(p.page->beliefsView()->isVisible() || p.page->factsBlock()->isVisible());
}

// The number is that of the whole reply, not of the rows on screen: 51 facts read "51 facts"
// although the list first makes 50 rows.
TEST(FactsPage, CountsAreOfTheWholeList)
{
    const struct {
        int facts;
        QString count;
    } cases[] = {{1, "1 fact"}, {2, "2 facts"}, {51, "51 facts"}};
    for (const auto& c : cases) {
        FactsPageHarness p;
        p.showFacts(test::manyFacts(c.facts));
        EXPECT_EQ(p.count(), c.count);
    }
    FactsPageHarness p;
    // A ready reply without a list of beliefs counts as an empty one. Beliefs mode then shows a
    // zero, where facts mode with nothing learned shows no count at all.
    p.answer(test::kBeliefsPath, 200, QJsonObject{{"ready", true}});
    EXPECT_EQ(p.count(), QStringLiteral("0 beliefs"));
}

// Tries the limit of 50 and one past it. Keys start at f0, so the fiftieth row is f49, and with 51
// facts f50 gets its row only after the button is pressed.
TEST(FactsPage, FiftyRowsShowUntilShowAllIsPressed)
{
    for (const int total : {50, 51}) {
        SCOPED_TRACE(total);
        FactsPageHarness p;
        p.showFacts(test::manyFacts(total));
        EXPECT_EQ(p.page->factList()->keys().size(), 50);
        EXPECT_EQ(p.page->factList()->madeRows(), 50);
        EXPECT_NE(p.row(QStringLiteral("f49")), nullptr);
        EXPECT_EQ(p.row(QStringLiteral("f50")), nullptr);
        if (total == 50) {
            EXPECT_FALSE(p.page->showAllButton()->isVisible());
            continue;
        }
        EXPECT_EQ(p.page->showAllButton()->text(), QStringLiteral("Show all 51"));
        p.click(p.page->showAllButton());
        // One more round of events after the one click() ran, so that work queued during the first
        // is done before the rows are counted.
        QCoreApplication::processEvents();
        EXPECT_TRUE(p.model().showAll());
        EXPECT_EQ(p.page->factList()->madeRows(), 51);
        EXPECT_NE(p.row(QStringLiteral("f50")), nullptr);
        EXPECT_FALSE(p.page->showAllButton()->isVisible());
    }
}

TEST(FactsPage, SealedFactsShowTheirFallbackAndAreCountedInTheLog)
{
    // Made before the page, so it is in place when the reply is read and is destroyed after the
    // page.
    CapturingLog log;
    FactsPageHarness p;
    QList<QJsonObject> facts;
    for (int i = 0; i < 10; ++i)
        facts.append(test::factJson(QStringLiteral("f%1").arg(i)));
    // Only the paraphrase is sealed; subject and value stay readable, which gives the fallback
    // sentence something to be made from.
    for (int i : {2, 5, 8}) {
        facts[i]["paraphrase"] = "kenc:v1:sealed";
        facts[i]["subject"] = "shoe size";
        facts[i]["value"] = "44";
    }
    p.showFacts(test::factsReply(facts));
    EXPECT_EQ(p.page->factList()->madeRows(), 10);
    EXPECT_EQ(p.count(), QStringLiteral("10 facts"));
    ASSERT_NE(p.row("f5"), nullptr);
    // Shown with the fallback the owner's voice makes of the readable fields, never the sealed text.
    EXPECT_EQ(p.row("f5")->textLabel()->text(), OwnerVoice::factText(p.model().facts().at(5), OwnerVoice::ownerName()));
    EXPECT_FALSE(p.row("f5")->textLabel()->text().contains(QStringLiteral("kenc:")));
    // The filter has to return exactly one line, so the three sealed facts are logged once as a
    // total and not once each.
    EXPECT_EQ(log.systemLines().filter(QStringLiteral("sealed")),
              QStringList{"[Orvane] 3 commerce facts arrived still sealed"});
}

// The flag shows while the send is still unanswered and is taken back when the outcome is failed.
// The same row pointer is used throughout, so the row has to be updated in place and not made
// again.
TEST(FactsPage, AFlagShowsOnItsRowAtOnceAndGoesWhenTheSendFails)
{
    FactsPageHarness p;
    p.showFacts(test::manyFacts(3));
    FactRow* row = p.row(QStringLiteral("f1"));
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->flagged());
    pickFactReason(*row, label(FactFlagReason::stale));
    QCoreApplication::processEvents();
    ASSERT_EQ(p.sender.sent().size(), 1);
    EXPECT_EQ(p.sender.sent().first().subject, QStringLiteral("f1"));
    EXPECT_TRUE(row->flaggedLabel()->isVisible());
    EXPECT_FALSE(row->menuButton()->isEnabled());
    EXPECT_FALSE(p.row(QStringLiteral("f0"))->flagged());

    p.sender.complete(0, FlagOutcome::failed);
    // Two rounds, so that work queued while the outcome is being handled also runs before the row
    // is read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->flaggedLabel()->isVisible());
    EXPECT_TRUE(row->menuButton()->isEnabled());
}

// The refusal is held in the store's ledger and not in a load, so the notice outlasts the change
// from facts to beliefs.
TEST(FactsPage, TheRateLimitNoticeSitsBesideTheCountInBothModes)
{
    FactsPageHarness p;
    p.showFacts(test::manyFacts(2));
    EXPECT_FALSE(p.page->rateLimitNotice()->isVisible());
    pickFactReason(*p.row(QStringLiteral("f0")), label(FactFlagReason::stale));
    p.sender.complete(0, FlagOutcome::rateLimited);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(p.store.ledger().rateLimited);
    EXPECT_TRUE(p.page->rateLimitNotice()->isVisible());
    EXPECT_EQ(p.page->rateLimitNotice()->text(), QStringLiteral("Too many flags \u2014 try again later"));
    // The shared parent puts both x positions in the same coordinates, which the comparison after
    // it needs.
    EXPECT_EQ(p.page->rateLimitNotice()->parentWidget(), p.page->countLabel()->parentWidget());
    EXPECT_GT(p.page->rateLimitNotice()->x(), p.page->countLabel()->x());

    // Loads again without hiding the page. The new load starts from the beliefs request, and this
    // time the reply is ready.
    p.model().load();
    p.answer(test::kBeliefsPath, 200, test::readyReply({test::beliefJson("a"), test::beliefJson("b")}));
    EXPECT_EQ(p.count(), QStringLiteral("2 beliefs"));
    EXPECT_TRUE(p.page->rateLimitNotice()->isVisible());
}

// Turning the switch on starts a whole new load: beliefs first, then, after a not-ready reply,
// facts from the path that includes expired ones.
TEST(FactsPage, TheSwitchAsksAgainWithTheExpiredFacts)
{
    FactsPageHarness p;
    p.showFacts(test::manyFacts(2));
    p.click(p.page->staleSwitch());
    EXPECT_TRUE(p.model().includeStale());
    EXPECT_EQ(p.sent(test::kBeliefsPath), 2) << "from the beliefs request on";
    p.answer(test::kBeliefsPath, 200, test::kNotReady);
    p.answer(test::kStaleFactsPath, 200, test::manyFacts(4));
    EXPECT_EQ(p.count(), QStringLiteral("4 facts"));
}

// A failure to get the older rules is shown inside the beliefs view, which stays on screen. Its
// Retry repeats the facts request alone, so loadID() is still 1.
TEST(FactsPage, TheBeliefsViewsRetryLoadsTheOlderRulesUnderTheCurrentLoad)
{
    FactsPageHarness p;
    p.answer(test::kBeliefsPath, 200, test::readyReply({test::beliefJson("a")}));
    p.answer(test::kFactsPath, 500);
    BeliefsView* view = p.page->beliefsView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->failedRow()->isVisible());
    p.click(view->retryButton());
    EXPECT_EQ(p.waiting(test::kFactsPath), 1);
    EXPECT_EQ(p.model().loadID(), 1);
    p.answer(test::kFactsPath, 200,
             test::factsReply({test::factJson("diet:dairy"), test::factJson("taste:0123456789ab:0123abcd")}));
    EXPECT_FALSE(view->failedRow()->isVisible());
    // Two facts arrive and one is kept as an older rule. They were built with nothing but
    // different keys, so it is the key that decides.
    EXPECT_EQ(p.model().legacyRules().size(), 1);
}

} // namespace
} // namespace orvane
