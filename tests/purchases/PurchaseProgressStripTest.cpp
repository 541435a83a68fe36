/*
 * Checks the strip that shows how a purchase is going, from plain layout values up to the live
 * widget. input() and waiting() build the state by hand; stripEndBlock and stripWaitPanel turn it
 * into the parts for an ended or a waiting run, and stripLayout brings title, buttons and status
 * lines together. The static actions and the view work on a FakeBuyerPurchase, which records the
 * calls it gets, while other fakes take the place of the desktop. Those have to be installed
 * before the code that consults them runs.
 */
#include "purchases/PurchaseProgressStripView.h"
#include "purchases/PurchaseStepDot.h"

#include "FakeAccessibility.h"
#include "FakeBuyerPurchase.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimeZone>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvane;
using PurchaseBlockProgress::Status;
using PurchaseBlockProgress::StopOutcome;
using PurchaseBlockProgress::Waiting;

namespace {

// A fixed clock makes the countdown texts depend on the deadlines in the table and not on when the
// tests run.
const QDateTime kStripNow = QDateTime::fromMSecsSinceEpoch(1'000'000'000'000, QTimeZone::utc());
const QString kUnconfirmed = QStringLiteral("We couldn't confirm the order went through. Check your "
                                            "email before ordering again.");
const QString kOnIPhone = QStringLiteral("Continue on your iPhone: the Nembry app has this checkout "
                                         "ready for payment.");

// Without an end the run has not stopped, even though the title here says STOPPED for every input.
// Routes 0 and 1 use the local Chrome, 1 being the cart route, and 2 is the cloud browser.
StripInput input(std::optional<StopOutcome> end, int route = 0, bool orderMayExist = false,
                 std::optional<QString> orderID = std::nullopt)
{
    StripInput made;
    made.stage.title = QStringLiteral("STOPPED");
    made.stage.lines = {{QStringLiteral("opening"), QStringLiteral("Opened shop.example"), Status::done}};
    made.stage.stop = std::move(end);
    made.stage.note = QStringLiteral("No screenshots or card numbers leave this computer.");
    made.route = route;
    made.orderMayExist = orderMayExist;
    made.orderID = std::move(orderID);
    made.storeLabel = QStringLiteral("shop.example");
    made.now = kStripNow;
    return made;
}

// The order matters: the route table below picks entries by index, from 1 for the message to 5 for
// the cart. A new end belongs after the last one, or those indexes would point at other ends.
const QList<std::optional<StopOutcome>> kEveryEnd{
    std::nullopt,
    StopOutcome::message(QStringLiteral("Stopped — sign-in took too long")),
    StopOutcome::reason(QStringLiteral("The store stopped the checkout.")),
    StopOutcome::orderPlaced(),
    StopOutcome::atPayment(),
    StopOutcome::inCart(),
};

// The deadline is in milliseconds since the epoch; without one the panel shows no countdown.
Waiting waiting(Waiting::Kind kind, std::optional<qint64> deadlineMs = std::nullopt)
{
    return Waiting{kind, QStringLiteral("shop.example"), deadlineMs};
}

} // namespace

TEST(PurchaseProgressStrip, placedNamesTheStoreAndTheOrderWhenThereIsOne)
{
    const struct {
        std::optional<QString> orderID;
        QString sentence;
    } cases[] = {
        {QStringLiteral("A1"), QStringLiteral("Ordered at shop.example · #A1. The receipt confirms it.")},
        {std::nullopt, QStringLiteral("Ordered at shop.example. The receipt confirms it.")},
        {QString(), QStringLiteral("Ordered at shop.example. The receipt confirms it.")},
    };
    // An empty order ID counts as none. Taken as present, it would print "· #" with nothing after
    // it.
    for (const auto& c : cases) {
        const StripEndBlock end = stripEndBlock(input(StopOutcome::orderPlaced(), 0, false, c.orderID));
        EXPECT_EQ(end.sentence, c.sentence);
        EXPECT_EQ(end.button, StripButton::openTab);
    }
}

// A known order outranks the possibility of one: with orderMayExist set, the sentence still begins
// "Ordered at" and the unconfirmed one stays away. Starting over is withheld on all three routes.
TEST(PurchaseProgressStrip, placedNeverOffersStartOver)
{
    for (int route : {0, 1, 2}) {
        for (bool mayExist : {false, true}) {
            const StripEndBlock end = stripEndBlock(input(StopOutcome::orderPlaced(), route, mayExist));
            EXPECT_FALSE(end.startOver) << route << mayExist;
            EXPECT_TRUE(end.sentence->startsWith(QStringLiteral("Ordered at"))) << route << mayExist;
        }
    }
}

TEST(PurchaseProgressStrip, aPossibleOrderShowsOnlyTheUnconfirmedSentence)
{
    for (const auto& end : kEveryEnd) {
        if (end && end->kind == StopOutcome::Kind::orderPlaced)
            continue;
        for (int route : {0, 1, 2}) {
            // The whole block is compared because a missing button matters as much as the
            // sentence: trying again or starting over could lead to a second order. Five ends, a
            // run without one among them, meet three routes, which makes fifteen cases.
            const StripEndBlock block = stripEndBlock(input(end, route, true));
            EXPECT_EQ(block, (StripEndBlock{kUnconfirmed, std::nullopt, false})) << route;
        }
    }
}

// A message offers another try on routes 0 and 2. A reason offers the open tab on route 0 but no
// button in the cloud, which has no local tab to show. At payment the Chrome tab button gives way
// to the iPhone sentence in the cloud, while a filled cart keeps its button on both routes.
TEST(PurchaseProgressStrip, eachEndHandsTheCheckoutBackByRoute)
{
    using B = StripButton;
    const struct {
        std::optional<StopOutcome> end;
        int route;
        StripEndBlock block;
    } cases[] = {
        {std::nullopt, 0, {}},
        {std::nullopt, 2, {}},
        {kEveryEnd[1], 0, {std::nullopt, B::tryAgain, true}},
        {kEveryEnd[1], 2, {std::nullopt, B::tryAgain, true}},
        {kEveryEnd[2], 0, {std::nullopt, B::openTab, true}},
        {kEveryEnd[2], 2, {std::nullopt, std::nullopt, true}},
        {kEveryEnd[3], 2, {QStringLiteral("Ordered at shop.example. The receipt confirms it."), std::nullopt, false}},
        {kEveryEnd[4], 1, {std::nullopt, B::goToChromeTab, true}},
        {kEveryEnd[4], 2, {kOnIPhone, std::nullopt, true}},
        {kEveryEnd[5], 1, {std::nullopt, B::goToAmazonCart, true}},
        {kEveryEnd[5], 2, {std::nullopt, B::goToAmazonCart, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stripEndBlock(input(c.end, c.route)), c.block) << c.route;
}

TEST(PurchaseProgressStrip, theCloudRouteOffersNoChromeTab)
{
    for (const auto& end : kEveryEnd) {
        StripInput cloud = input(end, 2);
        // A wait is set along with each end, so buttons() is checked for what the waiting panel
        // offers as well as for what the end offers.
        cloud.stage.waiting = waiting(Waiting::Kind::signIn);
        const QList<StripButton> buttons = stripLayout(cloud).buttons();
        EXPECT_FALSE(buttons.contains(StripButton::bringTabForward));
        EXPECT_FALSE(buttons.contains(StripButton::openTab));
        EXPECT_FALSE(buttons.contains(StripButton::goToChromeTab));
    }
    StripInput local = input(std::nullopt, 1);
    local.stage.waiting = waiting(Waiting::Kind::humanCheck);
    // The counterpart on a local route: a wait there does offer the tab. Without this check the
    // ones above would also pass if no wait had a button on any route.
    EXPECT_EQ(stripLayout(local).buttons(), QList<StripButton>{StripButton::bringTabForward});
}

// Where no Chrome runs, the title names the shopping agent rather than a browser that is not there; a wait, an end and
// the cloud browser keep their own titles.
TEST(PurchaseProgressStrip, titleNamesChromeOnlyWhereItRuns)
{
    const struct {
        const char* name;
        int route;
        std::optional<StopOutcome> end;
        bool chrome;
        const char* title;
    } cases[] = {
        {"Chrome here", 0, std::nullopt, true, "CHROME IS SETTING IT UP"},
        {"no Chrome", 0, std::nullopt, false, "THE SHOPPING AGENT IS CHECKING OUT"},
        {"no Chrome, cart route", 1, std::nullopt, false, "THE SHOPPING AGENT IS ADDING IT TO YOUR CART"},
        {"no Chrome, cloud browser", 2, std::nullopt, false, "CLOUD BROWSER IS SETTING IT UP"},
        {"no Chrome, order placed", 0, StopOutcome::orderPlaced(), false, "ORDER PLACED"},
    };
    for (const auto& c : cases) {
        StripInput shown = input(c.end, c.route);
        // The title starts out as stageTitle makes it, so the two steps are tested together:
        // stripLayout then keeps or replaces that title according to chromeRunning and the route.
        shown.stage = PurchaseBlockProgress::stageTitle({}, c.route, QStringLiteral("shop.example"), std::nullopt);
        // stageTitle was called without the end, so the stop and its title are both written in by
        // hand.
        if (c.end) {
            shown.stage.stop = c.end;
            shown.stage.title = QStringLiteral("ORDER PLACED");
        }
        shown.chromeRunning = c.chrome;
        EXPECT_EQ(stripLayout(shown).title, QString::fromLatin1(c.title)) << c.name;
    }
}

TEST(PurchaseProgressStrip, waitingPanelTexts)
{
    const StripWaitPanel signIn = stripWaitPanel(waiting(Waiting::Kind::signIn), 0, kStripNow);
    EXPECT_EQ(signIn.title, QStringLiteral("Sign in at shop.example to continue"));
    EXPECT_EQ(signIn.explanation, QStringLiteral("The agent waits up to 15 minutes and never sees your password."));
    const StripWaitPanel check = stripWaitPanel(waiting(Waiting::Kind::humanCheck), 0, kStripNow);
    // This title uses the typographic apostrophe U+2019, unlike the straight one in kUnconfirmed,
    // and the comparison tells the two apart.
    EXPECT_EQ(check.title, QStringLiteral("shop.example wants to check you\u2019re human. "
                                          "It\u2019s in the open tab."));
    EXPECT_EQ(check.explanation, QStringLiteral("Solve the check, then carry on in the page. The "
                                                "agent never touches it; it goes on after "
                                                "your next step there, or stops after 15 minutes."));
}

TEST(PurchaseProgressStrip, countdownFollowsTheClock)
{
    const qint64 now = kStripNow.toMSecsSinceEpoch();
    // A countdown needs at least one whole second: 999 ms left gives none, and neither does a
    // deadline already past. 65,000 ms is 65 seconds, or 1:05; one second later 64 are left, or
    // 1:04.
    const struct {
        std::optional<qint64> deadline;
        qint64 elapsedMs;
        std::optional<QString> countdown;
    } cases[] = {
        {std::nullopt, 0, std::nullopt},
        {now + 999, 0, std::nullopt},
        {now - 5000, 0, std::nullopt},
        {now + 65'000, 0, QStringLiteral("1:05 left")},
        {now + 65'000, 1000, QStringLiteral("1:04 left")},
    };
    for (const auto& c : cases) {
        // The deadline stays put while the clock passed in moves on, so the time left has to be
        // worked out from both at each call.
        const StripWaitPanel panel = stripWaitPanel(waiting(Waiting::Kind::signIn, c.deadline), 0,
                                                    kStripNow.addMSecs(c.elapsedMs));
        EXPECT_EQ(panel.countdown, c.countdown);
    }
}

// The status picks the colours, and a halo needs an active dot with motion allowed. The last
// argument is the phase of the pulse: the halo's three numbers go from 0.45, 0, 1 at phase 0 to 0,
// 6, 1.6 at phase 1.
TEST(PurchaseProgressStrip, stepDotLookByStatus)
{
    const OVColor& accent = OVPalette::accent();
    const StepDotLook::Halo resting{0.45, 0, 1};
    const struct {
        Status status;
        bool reduceMotion;
        StepDotLook look;
    } cases[] = {
        {Status::pending, false, {std::nullopt, OVPalette::buyerRule(), std::nullopt}},
        {Status::done, false, {OVPalette::ink(), OVPalette::ink(), std::nullopt}},
        {Status::stopped, false, {accent, accent, std::nullopt}},
        {Status::active, false, {accent, accent, resting}},
        {Status::active, true, {accent, accent, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepDotLook(c.status, c.reduceMotion, 0), c.look) << int(c.status);
    EXPECT_EQ(stepDotLook(Status::active, false, 1).halo, (StepDotLook::Halo{0, 6, 1.6}));
}

TEST(PurchaseProgressStrip, onlyADotShownActiveWithMotionPulses)
{
    // Installed before the first dot exists, so the dots take the reduce-motion setting from this
    // fake and not from the machine that runs the tests.
    FakeAccessibility::Installed accessibility;
    PurchaseStepDot shownActive(Status::active);
    shownActive.show();
    EXPECT_TRUE(shownActive.isPulsing());
    EXPECT_TRUE(shownActive.currentLook().halo);

    PurchaseStepDot laterActive(Status::pending);
    laterActive.show();
    // Becoming active after being shown does not start the pulse; the dot has to be active already
    // when it is shown.
    laterActive.setStatus(Status::active);
    EXPECT_FALSE(laterActive.isPulsing());

    accessibility.fake->setReduceMotion(true);
    PurchaseStepDot reduced(Status::active);
    reduced.show();
    EXPECT_FALSE(reduced.isPulsing());
    // The halo must be gone along with the pulse, or a motionless ring would stay around the dot.
    EXPECT_FALSE(reduced.currentLook().halo);
}

TEST(PurchaseProgressStrip, bringChromeForwardActivatesThenLogs)
{
    FakeWorkspace::Installed workspace;
    FakeBuyerPurchase purchase;
    QStringList logged;
    const RunningApplication chrome{41, QStringLiteral("/opt/google/chrome"), false,
                                    QStringLiteral("com.google.Chrome")};

    // None running: nothing at all.
    purchase.log = [&](const QString& line) { logged << line; };
    PurchaseProgressStripView::bringChromeForward(purchase);
    EXPECT_TRUE(workspace.fake->activated().isEmpty());
    EXPECT_TRUE(logged.isEmpty());

    // Two processes share the identifier. The first, 41, is activated and 42 is left alone, as the
    // comparison with a list of one shows.
    workspace.fake->running.insert(QStringLiteral("com.google.Chrome"), {chrome, {42, {}, false, {}}});
    purchase.log = [&](const QString& line) {
        // Checked inside the callback because two separate records could not show afterwards which
        // came first: when the line is logged, the activation must already be there.
        EXPECT_EQ(workspace.fake->activated().size(), 1) << "logged before the activation";
        logged << line;
    };
    PurchaseProgressStripView::bringChromeForward(purchase);
    EXPECT_EQ(workspace.fake->activated(), QList<RunningApplication>{chrome});
    EXPECT_EQ(logged, QStringList{QStringLiteral("Brought the shop.example tab forward")});

    // Without a log callback Chrome must still come forward. The count is 2 because the fake keeps
    // the activation from the call before.
    purchase.log = nullptr;
    PurchaseProgressStripView::bringChromeForward(purchase);
    EXPECT_EQ(workspace.fake->activated().size(), 2);
}

// "Open tab" with no Chrome to bring forward opens the store's own site, where the order is, or says why it can't,
// in words that are true of this desktop (Chrome there but not running, or not there at all); the strip shows what
// happened under the button. After a run that stopped there is no order to point at.
TEST(PurchaseProgressStrip, openTabBringsChromeOrOpensTheStoreOrSaysWhy)
{
    const RunningApplication chrome{41, QStringLiteral("/opt/google/chrome"), false,
                                    QStringLiteral("com.google.Chrome")};
    const QString absent = QStringLiteral("Chrome isn't installed on this computer");
    const struct {
        const char* name;
        QString store;
        bool chromeRuns;
        bool opens;
        QList<QUrl> opened;
        std::optional<QString> note;
        // These two come last and have defaults, so a row that leaves them out has an order placed
        // and no Chrome installation on record.
        bool stopped = false;
        bool installed = false;
    } rows[] = {
        {"Chrome runs", "shop.example", true, true, {}, std::nullopt},
        {"the store's site",
         "Shop.Example",
         false,
         true,
         {QUrl("https://shop.example")},
         absent + ", so shop.example opened in your browser: order #A1 is under your orders there."},
        {"Chrome there, not running",
         "shop.example",
         false,
         true,
         {QUrl("https://shop.example")},
         "Chrome isn't running, so shop.example opened in your browser: order #A1 is under your orders there.",
         false,
         true},
        {"the browser refuses",
         "shop.example",
         false,
         false,
         {QUrl("https://shop.example")},
         absent + " and the store's site couldn't be opened. Order #A1 is in your shop.example account."},
        {"no store to open",
         "Shop Example",
         false,
         true,
         {},
         absent + " and the store's site couldn't be opened. Order #A1 is in your shop example account."},
        {"stopped: the store's site",
         "shop.example",
         false,
         true,
         {QUrl("https://shop.example")},
         absent + ", so shop.example opened in your browser.",
         true},
        {"stopped: the browser refuses",
         "shop.example",
         false,
         false,
         {QUrl("https://shop.example")},
         "Chrome isn't running and the store's site couldn't be opened.",
         true,
         true},
    };
    // "Shop.Example" is put in lower case and opened as a host. "Shop Example" has a space and
    // cannot be one, so no URL is tried although the fake would accept it, and the note has the
    // same form as after a refusal.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWorkspace::Installed workspace;
        // The fake lists a URL in opened() even when it refuses it, so a refusal shows in the note
        // and not in that list.
        workspace.fake->succeeds = row.opens;
        if (row.chromeRuns)
            workspace.fake->running.insert(QStringLiteral("com.google.Chrome"), {chrome});
        // A known location without a running process is what changes the note from "isn't
        // installed" to "isn't running".
        if (row.installed)
            workspace.fake->locations.insert(QStringLiteral("com.google.Chrome"),
                                             QStringLiteral("/usr/share/applications/google-chrome.desktop"));
        FakeBuyerPurchase purchase(row.store);
        // Either a stop or an order is set, which decides whether the note may name order #A1.
        if (row.stopped)
            purchase.stage.stop = StopOutcome::reason(
                QStringLiteral("The checkout's total was above the cap you approved. No order was placed."));
        else
            purchase.setOrderForTest({QStringLiteral("A1"), QStringLiteral("43.19"), QStringLiteral("USD")});
        PurchaseProgressStripView::openTab(purchase);
        EXPECT_EQ(workspace.fake->activated().size(), row.chromeRuns ? 1 : 0);
        EXPECT_EQ(workspace.fake->opened(), row.opened);
        EXPECT_EQ(purchase.tabNote(), row.note);

        // The note's last step is into the layout. The end is a placed order for every row, even
        // the stopped ones, because only the handing on of the note is checked here.
        StripInput placed = input(StopOutcome::orderPlaced(), 0, false, QStringLiteral("A1"));
        placed.tabNote = purchase.tabNote();
        EXPECT_EQ(stripLayout(placed).tabNote, row.note);
    }
}

// While the servers can't be reached the strip says so under its title; the line goes with the next answer, and an
// ended run never shows it.
TEST(PurchaseProgressStrip, anUnreachableServerIsSaidUnderTheTitleUntilItAnswers)
{
    StripInput running = input(std::nullopt);
    running.serverUnreachable = true;
    EXPECT_EQ(stripLayout(running).connection, kStripUnreachable);
    // It is the servers that can't be reached, whether or not the application runs.
    EXPECT_EQ(kStripUnreachable, QStringLiteral("Can't reach Nembry's servers — still trying"));
    running.serverUnreachable = false;
    EXPECT_FALSE(stripLayout(running).connection);
    StripInput ended = input(StopOutcome::orderPlaced());
    // The same flag that shows the line for a running purchase is set here, so it is the end that
    // hides it.
    ended.serverUnreachable = true;
    EXPECT_FALSE(stripLayout(ended).connection);

    // Answers that keep failing are said the same way; no answer at all says that first.
    running.repliesFailing = true;
    EXPECT_EQ(stripLayout(running).connection, kStripRepliesFailing);
    // Both flags are set now. The unreachable line wins, and the failing one would show again if
    // this flag were cleared.
    running.serverUnreachable = true;
    EXPECT_EQ(stripLayout(running).connection, kStripUnreachable);
    ended.repliesFailing = true;
    EXPECT_FALSE(stripLayout(ended).connection);
}

// calls keeps the order, so the reset has to come before the page is opened; the other way round
// it would wipe out the fresh attempt. When an order may exist neither call is made, not even the
// reset.
TEST(PurchaseProgressStrip, tryAgainResetsThenOpensAFreshAttemptUnlessAnOrderMayExist)
{
    FakeBuyerPurchase purchase;
    PurchaseProgressStripView::tryAgain(purchase);
    EXPECT_EQ(purchase.calls, (QStringList{"reset", "openStorePage(retry: false)"}));

    purchase.calls.clear();
    purchase.mayExist = true;
    PurchaseProgressStripView::tryAgain(purchase);
    EXPECT_TRUE(purchase.calls.isEmpty());
}

TEST(PurchaseProgressStrip, viewStacksTheWaitAboveTheEndAndFollowsThePurchase)
{
    FakeAccessibility::Installed accessibility;
    FakeBuyerPurchase purchase;
    // A stop and a wait are set together so that both parts are on screen and their positions can
    // be compared.
    purchase.stage = input(StopOutcome::message(QStringLiteral("Stopped — sign-in took too long"))).stage;
    purchase.stage.waiting = waiting(Waiting::Kind::signIn);
    PurchaseProgressStripView strip(purchase);
    strip.resize(360, 400);
    strip.show();
    // Positions mean something only after the layout has run, so the strip gets a size, is shown,
    // and has its pending events handled before anything is measured.
    QCoreApplication::processEvents();

    QAbstractButton* bring = strip.button(StripButton::bringTabForward);
    QAbstractButton* retry = strip.button(StripButton::tryAgain);
    ASSERT_TRUE(bring && retry);
    // Both points are mapped into the strip because a button's own y is relative to its parent.
    // The smaller y is the higher one on screen.
    EXPECT_LT(bring->mapTo(&strip, QPoint()).y(), retry->mapTo(&strip, QPoint()).y());
    ASSERT_TRUE(strip.button(StripButton::startOver));

    retry->click();
    EXPECT_EQ(purchase.calls, (QStringList{"reset", "openStorePage(retry: false)"}));
    purchase.calls.clear();
    strip.button(StripButton::startOver)->click();
    EXPECT_EQ(purchase.calls, QStringList{"reset"});

    // The run ends with an order: the wait and "Try again" go, once the change is published.
    purchase.stage.waiting.reset();
    purchase.stage.stop = StopOutcome::orderPlaced();
    purchase.publish();
    // From here on the buttons are looked up again: the pointers taken above may belong to widgets
    // that this update has removed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(strip.button(StripButton::tryAgain));
    EXPECT_FALSE(strip.button(StripButton::startOver));
    EXPECT_TRUE(strip.button(StripButton::openTab));
}
