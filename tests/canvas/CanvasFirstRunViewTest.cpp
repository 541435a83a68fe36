/*
 * Checks the first-run card in two ways: the content worked out from the world model, and the live
 * view that shows it. The fixture holds back each set-up read as a completion, and the tests
 * answer it with built replies, so a state is reached through the model's own reads. Time comes
 * from a fake clock started at a fixed noon, and reply stamps are counted back from that same
 * moment. A fixed locale keeps the expected sentences the same on every machine.
 */
#include "canvas/world/CanvasFirstRunView.h"
#include "canvas/world/CanvasWorldModel.h"
#include "session/SignInPrompt.h"
#include "uikit/OVButtonStyles.h"

#include "FakeClock.h"
#include "FakeFeatureModels.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Both the fake clock and the stamps start from this moment, which makes the elapsed times exact.
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
// Pinned because the expected rows contain a grouped number: 1200 has to read "1,200" whatever the
// machine's locale.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// Counts backwards, so a larger number is an earlier time: stamp(30) is 11:59:30 and stamp(7200)
// is 10:00:00, both in UTC.
QString stamp(qint64 secondsAgo)
{
    return kNow.addSecs(-secondsAgo).toString(Qt::ISODate);
}

// Sets only the key and the status; counts, durations and start times keep their defaults until a
// caller fills them in.
GraphSetup::Source source(const QString& key, const QString& status)
{
    GraphSetup::Source s;
    s.source = key;
    s.status = status;
    return s;
}

// Importing for 30 s: one source done, one running, one waiting; scoring not started.
GraphSetup importing()
{
    GraphSetup s;
    s.state = QStringLiteral("importing");
    // The same 30 seconds is used for the running source below, so both the stage line and the
    // WhatsApp row are expected to say "30s elapsed".
    s.started_at = stamp(30);
    GraphSetup::Source done = source("imessage", "completed");
    done.accepted_count = 1200;
    // 75 seconds is one minute and 15 seconds, the "1m 15s" of the iMessage row.
    done.duration_s = 75;
    GraphSetup::Source running = source("whatsapp", "running");
    running.started_at = stamp(30);
    s.sources = {done, running, source("gmail", "waiting")};
    s.scoring.status = QStringLiteral("waiting");
    return s;
}

// It started two hours ago but records a duration of 75 seconds. The expected "took 1m 15s"
// therefore shows that the time comes from a recorded duration and not from the 7200 seconds since
// the start.
GraphSetup readySetup()
{
    GraphSetup s;
    s.state = QStringLiteral("ready");
    s.started_at = stamp(7200);
    s.duration_s = 75;
    GraphSetup::Source done = source("imessage", "completed");
    done.accepted_count = 1200;
    done.duration_s = 75;
    s.sources = {done};
    s.scoring.status = QStringLiteral("completed");
    return s;
}

// The overall state is "scoring" in both uses; the reason and the status of the run tell a queued
// run from one under way. No start time is set, so the expected content has no timing.
GraphSetup scoring(std::optional<QString> reason, const QString& run)
{
    GraphSetup s;
    s.state = QStringLiteral("scoring");
    s.reason = std::move(reason);
    s.scoring.status = run;
    return s;
}

// The situations put() can bring the model into. Some differ by a single step, such as awaiting
// and ready, which share a reply and differ only in whether the scored rings are loaded.
enum class World { none, running, readFailed, awaiting, ready, scoringSlot, scoringRun, noDuration };

const QString kImporting = QStringLiteral("Importing your history");
const QString kImportingDetail = QStringLiteral(
    "People and ring placements update as your history is imported and scored. Summaries continue afterward.");
// In the order of the sources in importing(). The flag is false only for Gmail, the one source
// that has not begun.
const QList<FirstRunContent::SourceRow> kImportRows{{"imessage", "iMessage", true, "1,200 imported · 1m 15s"},
                                                    {"whatsapp", "WhatsApp", true, "Importing · 30s elapsed"},
                                                    {"gmail", "Gmail", false, "Waiting to import"}};
const QList<FirstRunContent::SourceRow> kReadyRows{{"imessage", "iMessage", true, "1,200 imported · 1m 15s"}};

class CanvasFirstRunViewTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNow);
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    // Reads the model has begun and nobody has answered. Its size tells a test how many were sent,
    // and calling an entry delivers the reply when the test chooses.
    QList<CanvasWorldModel::GraphSetupCompletion> fetches;
    // Declared after fetches so that it is destroyed first, since its fetch hook writes to that
    // list through the fixture.
    std::unique_ptr<CanvasWorldModel> world;

    void make()
    {
        CanvasWorldModel::Hooks h = inertWorldHooks();
        h.fetchGraphSetup = [this](CanvasWorldModel::GraphSetupCompletion done) { fetches.append(std::move(done)); };
        // The session source gives no snapshot, so the model has no signed-in session to read.
        world = std::make_unique<CanvasWorldModel>(
            h, [] { return std::optional<AuthSessionSnapshot>{}; }, clock);
        // Drops completions left from the model just replaced, so that read() takes the one its
        // own refresh adds.
        fetches.clear();
    }
    // Runs one whole read: the refresh queues a completion, which is taken out and answered at
    // once. The list must be empty beforehand, or the first entry would belong to an older read. A
    // reply of std::nullopt stands for a failed read.
    void read(const std::optional<GraphSetup>& reply)
    {
        world->refreshGraphSetup(true, kNow);
        fetches.takeFirst()(reply);
        // Lets work posted by the reply run before the caller looks at the model.
        QCoreApplication::processEvents();
    }
    // Brings a new model into the state through its own reads.
    void put(World state)
    {
        // A new model each time, so a table row cannot inherit the state of the row before it.
        make();
        switch (state) {
        case World::none:
            break;
        case World::running:
            read(importing());
            break;
        case World::readFailed:
            // A good reply comes first, so the failure strikes a model that already held a set-up
            // and not one that never had any.
            read(importing());
            read(std::nullopt);
            break;
        case World::awaiting:
            read(readySetup());
            break;
        case World::ready:
            read(readySetup());
            // The only step that separates this state from awaiting; without it the card would
            // still say the rings are loading.
            world->setScoredRingsLoaded(true);
            break;
        case World::scoringSlot:
            read(scoring(QStringLiteral("waiting_for_scoring_slot"), "waiting"));
            break;
        case World::scoringRun:
            read(scoring(std::nullopt, "running"));
            break;
        case World::noDuration: {
            // With an unreadable start time and no sources there is nothing to measure from, so
            // the case expects neither a timing nor rows, yet still the importing headline.
            GraphSetup s = importing();
            s.started_at = QStringLiteral("not a time");
            s.sources.clear();
            read(s);
            break;
        }
        }
    }
};

// Builds an expected value by position, so the order in the braces must match the members of
// FirstRunContent. The last three default to empty, which lets a case name only the parts it
// expects.
FirstRunContent content(QString headline, QString detail, std::optional<QString> timing, bool button, bool card,
                        QList<FirstRunContent::SourceRow> rows = {}, std::optional<QString> scoringRow = {},
                        std::optional<QString> singleLine = {})
{
    return {std::move(headline), std::move(detail),     std::move(timing),    button, card,
            std::move(rows),     std::move(scoringRow), std::move(singleLine)};
}

TEST_F(CanvasFirstRunViewTest, ContentFollowsTheWorldInBothVariants)
{
    const QString nothingOn = QStringLiteral("Nothing is switched on");
    const QString nothingOnDetail = QStringLiteral(
        "Nembry reads only the sources you turn on. Turn one on in Settings and people start to appear here.");
    const QString failed = QStringLiteral("Couldn't check graph setup");
    const QString failedDetail = QStringLiteral("Check your connection. Ring placements may still be provisional.");
    const QString loading = QStringLiteral("Loading your scored rings");
    const QString loadingDetail = QStringLiteral(
        "Fetching the scored placements. The rings on screen may still be provisional.");
    const QString checking = QStringLiteral("Checking graph setup");
    const QString checkingDetail = QStringLiteral("Checking import and scoring progress.");
    const QString stage = QStringLiteral("This stage: 30s elapsed");
    const QString took = QStringLiteral("Ring scoring took 1m 15s");
    // Having nothing switched on wins over the world's own state in the headline. The compact card
    // then keeps the running stage's timing and has no button, but after a failed read it loses
    // the timing and gains the button. The full card has the button and no progress card.
    const struct {
        const char* name;
        World world;
        bool compact;
        bool nothingOn;
        FirstRunContent expected;
    } rows[] = {
        {"nothing on, full", World::running, false, true, content(nothingOn, nothingOnDetail, {}, true, false)},
        {"nothing on, compact", World::running, true, true, content(nothingOn, nothingOnDetail, stage, false, false)},
        {"nothing on, read failed", World::readFailed, true, true,
         content(nothingOn, nothingOnDetail, {}, true, false)},
        {"read failed, full", World::readFailed, false, false,
         content(failed, failedDetail, {}, true, true, {}, {}, "Progress is temporarily unavailable.")},
        {"read failed, compact", World::readFailed, true, false, content(failed, failedDetail, {}, true, false)},
        {"awaiting scored rings, full", World::awaiting, false, false,
         content(loading, loadingDetail, {}, false, true, kReadyRows)},
        {"awaiting scored rings, compact", World::awaiting, true, false,
         content(loading, loadingDetail, {}, false, false)},
        {"ready, full", World::ready, false, false,
         content(
             "No relationships found yet",
             "Your selected history has been scored. Add a source in Settings to bring more people into your graph.",
             took, true, true, kReadyRows)},
        {"ready, compact", World::ready, true, false,
         content("Your rings are ready", "Ring placements use your imported history. Summaries continue afterward.",
                 took, false, false)},
        {"no set-up, full", World::none, false, false,
         content(checking, checkingDetail, {}, false, true, {}, {}, "Checking your sources\u2026")},
        {"no set-up, compact", World::none, true, false, content(checking, checkingDetail, {}, false, false)},
        {"running, full", World::running, false, false,
         content(kImporting, kImportingDetail, stage, false, true, kImportRows)},
        {"running, compact", World::running, true, false, content(kImporting, kImportingDetail, stage, false, false)},
        {"waiting for a scoring slot", World::scoringSlot, false, false,
         content("Waiting to score your rings",
                 "Your history is ready. Scoring is queued and will retry automatically. Ring placements are still "
                 "provisional.",
                 {}, false, true, {}, "Waiting to score your rings")},
        {"scoring run, no reason", World::scoringRun, false, false,
         content("Placing people in your rings", kImportingDetail, {}, false, true, {},
                 "Scoring all sources together")},
        {"no computable duration", World::noDuration, false, false,
         content(kImporting, kImportingDetail, {}, false, true)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        put(row.world);
        // Passing kNow, the moment the stamps count back from, makes the running stage exactly 30
        // seconds old.
        const FirstRunContent c = FirstRunContent::of(*world, row.compact, row.nothingOn, kNow, kEnglish);
        // Compared field by field so that a failure names the part that differs, with the row's
        // name from the trace.
        EXPECT_EQ(c.headline, row.expected.headline);
        EXPECT_EQ(c.detail, row.expected.detail);
        EXPECT_EQ(c.timing, row.expected.timing);
        EXPECT_EQ(c.showsButton, row.expected.showsButton);
        EXPECT_EQ(c.showsProgressCard, row.expected.showsProgressCard);
        EXPECT_EQ(c.rows, row.expected.rows);
        EXPECT_EQ(c.scoringRow, row.expected.scoringRow);
        EXPECT_EQ(c.singleLine, row.expected.singleLine);
    }
}

TEST_F(CanvasFirstRunViewTest, ShowingForcesOneReadAndTheTimingAdvancesEveryFiveSeconds)
{
    // The read that sets this state has already been answered, so the list is empty and a later
    // entry can only come from the view or the model.
    put(World::running);
    int opened = 0;
    CanvasFirstRunView view(
        *world, 40, false, false, [&] { ++opened; }, scheduler, clock, kEnglish);
    EXPECT_TRUE(fetches.isEmpty()) << "nothing is read before it is shown";
    view.resize(800, 600);
    view.show();
    EXPECT_EQ(fetches.size(), 1);
    EXPECT_TRUE(world->setupInFlight());
    // Looks the label up on each call, so no pointer is kept across a redraw that could replace
    // it.
    const auto timing = [&] { return view.body()->findChild<QLabel*>("timing")->text(); };
    EXPECT_EQ(timing(), "This stage: 30s elapsed");

    // The scheduler moves the clock it was built on, so the 30 seconds become 35 and the redraw
    // falls due in one step.
    scheduler->advance(5s);
    EXPECT_EQ(timing(), "This stage: 35s elapsed");
    EXPECT_EQ(fetches.size(), 1) << "the redraw sends nothing";
    EXPECT_EQ(view.body()->findChild<QWidget*>("openSettings"), nullptr);

    // A reply redraws at once; the button runs the action.
    GraphSetup blocked = importing();
    // Only the state changes from the running import, so the new headline and the button come from
    // "blocked" alone.
    blocked.state = QStringLiteral("blocked");
    // Answers the read that showing the view began, which has been held open until now.
    fetches.takeFirst()(blocked);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.body()->findChild<QLabel*>("headline")->text(), "Graph setup needs attention");
    auto* button = view.body()->findChild<OVButton*>("openSettings");
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(opened, 1);

    view.hide();
    // Runs past the time of the next redraw; an empty scheduler afterwards shows that none was set
    // again.
    scheduler->advance(5s);
    EXPECT_EQ(scheduler->pendingCount(), 0) << "no redraw while hidden";
}

// Nobody signed in: the card says why, whatever the world holds, reads no set-up, and its one button (clicked as a
// pointer does) opens the sign-in.
TEST_F(CanvasFirstRunViewTest, SignedOutItSaysWhyAndSignsIn)
{
    const struct {
        SessionEnd end;
        const char* headline;
    } rows[] = {
        {SessionEnd::signedOut, "You\u2019re signed out"},
        {SessionEnd::refused, "Your session has ended"},
        {SessionEnd::unreadable, "Couldn\u2019t read your saved sign-in"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.headline);
        // An import under way would give its own headline and rows, so the checks below also prove
        // that being signed out comes first.
        put(World::running);
        const FirstRunContent c = FirstRunContent::of(*world, false, false, kNow, kEnglish, row.end);
        EXPECT_EQ(c.headline, QString::fromUtf8(row.headline));
        EXPECT_EQ(c.detail, SignInPrompt::of(row.end).sentence);
        EXPECT_TRUE(c.showsButton && c.signsIn);
        EXPECT_FALSE(c.showsProgressCard);
        EXPECT_TRUE(c.rows.isEmpty());

        int signIns = 0;
        // The window owns the view as its child. Both end with this pass of the loop, before the
        // next put() replaces the world the view refers to and before signIns goes out of scope.
        auto window = std::make_unique<QWidget>();
        auto* view = new CanvasFirstRunView(
            *world, 40, false, false, [] {}, scheduler, clock, kEnglish, window.get());
        // Must come before the window is shown, because showing a signed-in view starts a set-up
        // read and the list is expected to stay empty.
        view->setSignedOut(row.end, [&] { ++signIns; });
        window->resize(800, 600);
        view->resize(800, 600);
        window->show();
        EXPECT_TRUE(fetches.isEmpty()) << "signed out there is no set-up to read";
        EXPECT_EQ(view->body()->findChild<QLabel*>("headline")->text(), QString::fromUtf8(row.headline));
        EXPECT_EQ(view->body()->findChild<QWidget*>("openSettings"), nullptr);
        auto* signIn = view->body()->findChild<OVButton*>("signIn");
        ASSERT_NE(signIn, nullptr);
        // The click goes to the native window, so that has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The button's centre is mapped into window coordinates, so the click passes through the
        // window's own delivery and would miss a button that was covered or misplaced.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          signIn->mapTo(window.get(), signIn->rect().center()));
        EXPECT_EQ(signIns, 1);
    }
}

} // namespace
} // namespace orvane
