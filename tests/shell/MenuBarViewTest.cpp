/*
 * Tests the menu-bar panel on three levels. The static functions that turn readings into text are
 * fed plain values measured against a fixed clock. The view itself runs over fakes and a local
 * HTTP server: a test builds a PanelFixture, loads whatever graph it needs, calls makeView and
 * then drives the panel with refreshOnAppear, clicks and keys. The panel's callbacks append names
 * to one list, from which the tests read what was opened and in what order. The last test builds
 * the whole application over its shared objects instead.
 */
#include "shell/MenuBarView.h"

#include "engine/EngineClient.h"
#include "foundation/time/Scheduler.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/IdleUpdateInstall.h"
#include "settings/SettingsRouter.h"
#include "shell/KeyringNotice.h"
#include "shell/OrvaneApp.h"
#include "shell/ShellServices.h"
#include "uikit/OVPalette.h"

#include "FakeHttpServer.h"
#include "FakeMenuBarModels.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "WindowClick.h"
#include "engine/SourceSettings.h"
#include "graph/Relationship.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Ages are counted back from this fixed instant, so a text such as "1m ago" does not depend on the
// machine's clock.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// Leaving out the error gives a healthy source. The error text only marks trouble: a source with
// "locked" reads "needs attention" on the status line, without the word itself.
SourceStatus source(const QString& id, const QString& name, std::optional<QString> error = std::nullopt)
{
    return SourceStatus{id, name, true, std::move(error)};
}

// The leading true marks the switches as recorded. Cases for unrecorded settings build
// SourceSettings{false, ...} themselves, since switches are then not taken at their word.
SourceSettings recorded(QMap<QString, bool> sources)
{
    return SourceSettings{true, std::move(sources)};
}

// Connected, signed in, a status, Messages on and no Gmail syncing: "Everything synced".
MenuBarView::StatusReadings healthy()
{
    MenuBarView::StatusReadings r;
    r.settings = recorded({{"imessage", true}});
    r.anyGmailSyncing = false;
    r.fullDiskAccess = true;
    r.isConnected = true;
    r.isAuthenticated = true;
    r.hasStatus = true;
    // 90 s is cut down to one whole minute, which is where the "1m ago" suffix in the table comes
    // from.
    r.lastHealthCheckTime = kNow.addSecs(-90);
    r.now = kNow;
    return r;
}

} // namespace

// Some cases set several competing readings at once and so pin the order: offline beats signed
// out, migration and error, and migration beats error. The others change one condition and check
// that its own text comes out.
TEST(MenuBarStatusLine, FirstMatchingRowDecides)
{
    using R = MenuBarView::StatusReadings;
    struct Case {
        const char* name;
        // Applied to a new healthy() value for each case, so a case lists only what differs and
        // leaves nothing behind for the next.
        std::function<void(R&)> adjust;
        QString text;
        // In this table true goes only with "Everything synced"; the problem, waiting and
        // migration texts all expect false.
        bool live;
    };
    const Case cases[] = {
        {"offline wins over everything",
         [](R& r) {
             // Three other conditions are set besides the lost connection, so "Offline" can come
             // out only if the connection is looked at before them.
             r.isConnected = false;
             r.isAuthenticated = false;
             r.error = "x";
             r.featureMigrationStatus = "Moving";
         },
         "Offline", false},
        {"empty migration text ignored",
         [](R& r) {
             // An empty string is present but counts as no migration, so the line moves on to the
             // error.
             r.featureMigrationStatus = "";
             r.error = "x";
         },
         "Server error — retrying · 1m ago", false},
        {"migration text verbatim, no suffix, even with an error",
         [](R& r) {
             r.featureMigrationStatus = "Updating features 2/5";
             r.error = "x";
         },
         "Updating features 2/5", false},
        {"error without a check time",
         [](R& r) {
             r.error = "x";
             // Without a check time there is no age to give, and the separator dot goes with it.
             r.lastHealthCheckTime.reset();
         },
         "Server error — retrying", false},
        {"signed out", [](R& r) { r.isAuthenticated = false; }, "Sign in to start syncing", false},
        {"the servers ended the session",
         [](R& r) {
             r.isAuthenticated = false;
             // The reason only rewords the signed-out text; the case above leaves it at its
             // default and gets the plain invitation to sign in.
             r.signedOutReason = SessionEnd::refused;
         },
         "Session ended \u2014 sign in again", false},
        {"the saved sign-in could not be read",
         [](R& r) {
             r.isAuthenticated = false;
             r.signedOutReason = SessionEnd::unreadable;
         },
         "Saved sign-in unreadable \u2014 sign in again", false},
        {"recorded, every switch off, Gmail read and idle",
         [](R& r) {
             r.settings = recorded({{"imessage", false}});
         },
         "No sources are on", false},
        {"never recorded, Gmail idle",
         [](R& r) {
             // The true for imessage does not count while the first field is false, so nothing is
             // on. The missing disk access does not take over the line either.
             r.settings = SourceSettings{false, {{"imessage", true}}};
             r.fullDiskAccess = false;
         },
         "No sources are on", false},
        {"a Gmail account syncing falls through",
         [](R& r) {
             // No switch is on here, yet a syncing Gmail account counts as a source, so the
             // no-sources text would be wrong.
             r.settings = recorded({});
             r.anyGmailSyncing = true;
         },
         "Everything synced · 1m ago", true},
        {"Gmail state unknown falls through",
         [](R& r) {
             r.settings = recorded({});
             // Unset is not the same as false: "No sources are on" needs a known answer that Gmail
             // is idle, so a reading not yet made must not produce it.
             r.anyGmailSyncing.reset();
         },
         "Everything synced · 1m ago", true},
        {"settings not loaded: no-sources rule off, disk access names Messages",
         [](R& r) {
             // Absent settings are not treated like recorded ones with nothing on: the missing
             // access is still reported, with Messages as the name used.
             r.settings.reset();
             r.fullDiskAccess = false;
         },
         "Needs Full Disk Access to read Messages", false},
        {"Messages on names Messages",
         [](R& r) {
             r.settings = recorded({{"imessage", true}, {"ios_calls", true}});
             r.fullDiskAccess = false;
         },
         "Needs Full Disk Access to read Messages", false},
        {"first switched-on disk-access key named by the catalog",
         [](R& r) {
             // contacts is on and comes before ios_calls in the QMap's key order, yet Call History
             // is named, because contacts is not among the keys that need disk access.
             r.settings = recorded({{"imessage", false}, {"contacts", true}, {"ios_calls", true}});
             r.fullDiskAccess = false;
         },
         "Needs Full Disk Access to read Call History", false},
        {"no disk-access source on: access not needed",
         [](R& r) {
             r.settings = recorded({{"tabs", true}});
             r.fullDiskAccess = false;
         },
         "Everything synced · 1m ago", true},
        {"Gmail syncing with nothing recorded: access not needed",
         [](R& r) {
             r.settings = SourceSettings{false, {}};
             r.anyGmailSyncing = true;
             r.fullDiskAccess = false;
         },
         "Everything synced · 1m ago", true},
        {"no status yet", [](R& r) { r.hasStatus = false; }, "Checking sources…", false},
        {"first switched-on source with an error",
         [](R& r) {
             // gmail has no error and is passed over, imessage is the first with one, and zzz_new
             // shows that a later error does not replace it.
             r.connectedSources = {source("gmail", "Gmail"), source("imessage", "Messages", "locked"),
                                   source("zzz_new", "New Thing", "bad")};
         },
         "Messages needs attention · 1m ago", false},
        {"an error on a switched-off source is not shown",
         [](R& r) { r.connectedSources = {source("ios_calls", "Call History", "locked")}; },
         "Everything synced · 1m ago", true},
        {"otherwise synced", [](R&) {}, "Everything synced · 1m ago", true},
    };
    for (const Case& c : cases) {
        MenuBarView::StatusReadings r = healthy();
        c.adjust(r);
        // Each case passes through both steps, so a wrong text can come from gatherStatus as well
        // as from statusLine.
        const MenuBarView::StatusLine line = MenuBarView::statusLine(MenuBarView::gatherStatus(r));
        EXPECT_EQ(line.text, c.text) << c.name;
        EXPECT_EQ(line.live, c.live) << c.name;
    }
}

// The values sit on both sides of each change of unit: 59 and 60 s, 3599 and 3600 s, 86399 and
// 86400 s. 259200 s is three times 86400, hence "3d ago". No time at all gives no text.
TEST(MenuBarStatusLine, RelativeAge)
{
    struct Case {
        std::optional<qint64> secondsAgo;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {59, "just now"},   {60, "1m ago"},    {90, "1m ago"},     {3599, "59m ago"},  {3600, "1h ago"},
        {86399, "23h ago"}, {86400, "1d ago"}, {259200, "3d ago"}, {-500, "just now"}, {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The sign is turned round to make an age a past instant, so -500 becomes a time 500 s
        // ahead of kNow, which must still read "just now".
        const std::optional<QDateTime> since = c.secondsAgo ? std::optional(kNow.addSecs(-*c.secondsAgo))
                                                            : std::nullopt;
        EXPECT_EQ(MenuBarView::relativeAge(since, kNow), c.text) << c.secondsAgo.value_or(-1);
    }
    // Elapsed time is cut to whole seconds: 59.999 s is still under a minute.
    EXPECT_EQ(MenuBarView::relativeAge(kNow.addMSecs(-59'999), kNow), "just now");
    // 3600.999 s is cut to 3600 s, exactly one hour.
    EXPECT_EQ(MenuBarView::relativeAge(kNow.addMSecs(-3'600'999), kNow), "1h ago");
}

// Source ids and switch keys are not the same names: safari_history and chrome_history hang on
// "browser", whatsapp_calls on "whatsapp". Looking a source up by its own id would give wrong
// answers for these.
TEST(MenuBarStatusLine, SwitchedOnSources)
{
    const QList<SourceStatus> all{source("safari_history", "Safari", "locked"), source("mystery", "Mystery"),
                                  source("gmail", "Gmail"), source("imessage", "Messages")};
    // Comparing ids in list order checks both what is kept and that the order is unchanged.
    const auto ids = [](const QList<SourceStatus>& list) {
        QStringList out;
        for (const SourceStatus& s : list)
            out << s.id;
        return out;
    };
    struct Case {
        const char* name;
        // Absent settings and unrecorded ones both leave the list whole; switches filter only once
        // they have been recorded.
        std::optional<SourceSettings> settings;
        QStringList kept;
    };
    const Case cases[] = {
        // An unknown id and an entry without a switch key stay; a key missing from the map is off.
        {"browser off", recorded({{"browser", false}}), {"mystery", "gmail"}},
        {"browser on",
         recorded({{"browser", true}, {"imessage", true}}),
         {"safari_history", "mystery", "gmail", "imessage"}},
        {"settings absent", std::nullopt, ids(all)},
        {"not recorded", SourceSettings{false, {}}, ids(all)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(MenuBarView::switchedOnSources(all, c.settings)), c.kept) << c.name;

    EXPECT_TRUE(MenuBarView::isSourceSwitchedOn("chrome_history", {{"browser", true}}));
    // An entry under the source's own id has no effect, because the switch looked up is
    // "whatsapp".
    EXPECT_FALSE(MenuBarView::isSourceSwitchedOn("whatsapp_calls", {{"whatsapp_calls", true}}));
    EXPECT_TRUE(MenuBarView::isSourceSwitchedOn("whatsapp_calls", {{"whatsapp", true}}));
}

TEST(MenuBarCanvas, SubtitleUsesTheLocaleForGrouping)
{
    // Named outright so that "1,204" gets its comma on a machine whose own locale groups digits
    // differently.
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    using S = MenuBarView::CanvasStats;
    // One and zero have wordings of their own: 1 gives "person" and 0 gives "none" instead of a
    // number.
    EXPECT_EQ(MenuBarView::canvasSubtitle(S{1, 0}, en), "1 person · none going quiet");
    EXPECT_EQ(MenuBarView::canvasSubtitle(S{1204, 37}, en), "1,204 people · 37 going quiet");
    EXPECT_EQ(MenuBarView::canvasSubtitle(S{2, 1}, en), "2 people · 1 going quiet");
    EXPECT_EQ(MenuBarView::canvasSubtitle(std::nullopt, en), "Open your graph");
    // Of a graph larger than the people kept.
    EXPECT_EQ(MenuBarView::canvasSubtitle(S{25000, 37, 180000}, en), "Closest 25,000 of 180,000");
    Relationship quiet;
    quiet.peer_id = QStringLiteral("p1");
    quiet.tier = 2;
    quiet.last_interaction_ts = kNow.addDays(-30).toString(Qt::ISODate);
    // The last argument is the size of the whole graph. 4 is more than the one person kept and is
    // stored; 1 in the next check is not, and becomes 0, which leaves the ordinary subtitle in
    // use.
    EXPECT_EQ(MenuBarView::canvasStatsOfPeople({quiet}, kNow, 4), (S{1, 1, 4}));
    EXPECT_EQ(MenuBarView::canvasStatsOfPeople({quiet}, kNow, 1), (S{1, 1, 0}));
}

namespace {

// With the default tier, 30 days of silence counts as going quiet in these tests, while 1 or 2
// days do not.
Relationship row(const QString& peer, const QString& channel, qint64 daysAgo, qint64 tier = 2)
{
    Relationship r;
    r.peer_id = peer;
    r.channel = channel;
    r.tier = tier;
    r.last_interaction_ts = kNow.addDays(-daysAgo).toString(Qt::ISODate);
    return r;
}

// The panel over fakes of the five objects it observes, recording what it calls; the engine client talks to a
// fake server that answers the health check.
struct HealthServer {
    FakeHttpServer server;
    HealthServer()
    {
        // Set before an engine client exists. A panel still reads "Offline" until a test calls
        // checkHealth and waits for this answer.
        server.setHandler("GET", "/health", [](const auto&) {
            return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}});
        });
    }
};

// HealthServer has to stay the first base: bases are built in the order listed, and
// FakeMenuBarModels is given server.baseURL().
struct PanelFixture : HealthServer, FakeMenuBarModels {
    int probes = 0;
    // Read at each probe, so a test may change it after makeView and the next refreshOnAppear
    // picks it up.
    bool diskAccess = true;
    QStringList calls;
    // Declared last so that it is destroyed first, before the fields its callbacks use and before
    // the models and server in the bases.
    std::unique_ptr<MenuBarView> view;

    explicit PanelFixture(bool signedIn)
        : FakeMenuBarModels(kNow, server.baseURL(), signedIn)
    {
        // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a constructor.
        EXPECT_EQ(engine->isAuthenticated(), signedIn);
    }

    // Kept apart from the constructor so that a test can load a graph or leave a request open
    // before the view exists. A second call destroys the earlier view, and references to it with
    // it.
    MenuBarView& makeView()
    {
        MenuBarView::Deps d = deps();
        // The callbacks hold the fixture's address, so the fixture must stay where it is for as
        // long as the view lives.
        d.probeFullDiskAccess = [this] {
            ++probes;
            return diskAccess;
        };
        d.openFullDiskAccessSettings = [this] { calls << "diskAccessSettings"; };
        d.showGraph = [this] { calls << "showGraph"; };
        d.showPurchases = [this] { calls << "showPurchases"; };
        d.openSettings = [this] { calls << "openSettings"; };
        d.showOnboarding = [this] { calls << "showOnboarding"; };
        d.quit = [this] { calls << "quit"; };
        view = std::make_unique<MenuBarView>(d);
        return *view;
    }
};

} // namespace

TEST(MenuBarAppear, SignedOutProbesAndCountsButFetchesNothing)
{
    PanelFixture f(false);
    // Three rows make two people: p1 has one row per channel but counts once, last heard from 30
    // days ago and so quiet; p2 was in touch yesterday. 4000 s is past the 600 s limit, so no
    // fetch below is due to being signed out, not to a fresh graph.
    ASSERT_TRUE(f.loadGraph(kNow.addSecs(-4000),
                            {row("p1", "imessage", 30), row("p1", "email", 40), row("p2", "imessage", 1)}));
    MenuBarView& view = f.makeView();
    f.diskAccess = false;
    view.refreshOnAppear();
    EXPECT_EQ(f.probes, 1);
    EXPECT_FALSE(view.fullDiskAccess());
    EXPECT_EQ(view.canvasStats(), (MenuBarView::CanvasStats{2, 1}));
    EXPECT_EQ(view.canvasCard()->subtitle(), "2 people · 1 going quiet");
    EXPECT_TRUE(f.settingsReads.isEmpty());
    EXPECT_EQ(f.statusRequests, 0);
    EXPECT_TRUE(f.graphFetches.isEmpty());
}

TEST(MenuBarAppear, SignedInReadsSettingsOnceAndRefreshesStatus)
{
    PanelFixture f(true);
    MenuBarView& view = f.makeView();
    view.refreshOnAppear();
    // The list holds the reply callbacks of reads still open: its size is the number waiting, and
    // a test answers a read by taking one out and calling it.
    ASSERT_EQ(f.settingsReads.size(), 1);
    EXPECT_TRUE(f.store.fetching());
    EXPECT_EQ(f.statusRequests, 1);
    // Never asked: the empty graph is refreshed.
    EXPECT_EQ(f.graphFetches.size(), 1);

    // A read already running is not doubled; the status is asked again.
    view.refreshOnAppear();
    EXPECT_EQ(f.settingsReads.size(), 1);
    EXPECT_EQ(f.statusRequests, 2);

    // Nobody waits on the panel's read: a refresh queued meanwhile is answered by it, once.
    int answered = 0;
    // An answer with settings adds 1 and one without adds 100, so a total of 1 shows that the
    // callback ran once and carried settings.
    f.store.refresh([&](const std::optional<SourceSettings>& s) { answered += s ? 1 : 100; });
    EXPECT_EQ(f.settingsReads.size(), 1);
    f.settingsReads.takeFirst()(recorded({{"imessage", true}}));
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(f.store.fetching());
    EXPECT_EQ(f.store.settings(), recorded({{"imessage", true}}));

    // A reply for an account that was reset since changes nothing.
    view.refreshOnAppear();
    ASSERT_EQ(f.settingsReads.size(), 1);
    // The reset comes while the read is open. Afterwards the store must be empty, holding neither
    // the late false nor the true stored earlier.
    f.store.reset();
    f.settingsReads.takeFirst()(recorded({{"imessage", false}}));
    EXPECT_FALSE(f.store.settings());
}

// The limit is 600 s since the last request, inclusive: 599 waits and 600 asks again. It holds
// when there are rows or a load is open; an empty, idle graph is asked for again after only 10 s.
TEST(MenuBarAppear, GraphRefreshedOnlyWhenStale)
{
    struct Case {
        const char* name;
        bool rows;
        bool loading;
        qint64 askedSecondsAgo;
        // Whether the panel asked, as against how many requests left. The two part in the loading
        // case at 600 s, which asks but sends nothing yet.
        bool refreshed;
        int sent; // a refresh asked while a request is under way waits for it
    };
    const Case cases[] = {
        {"rows, asked 599 s ago", true, false, 599, false, 0},
        {"rows, asked 600 s ago", true, false, 600, true, 1},
        {"empty and still loading, 599 s", false, true, 599, false, 0},
        {"empty and still loading, 600 s", false, true, 600, true, 0},
        {"empty and idle", false, false, 10, true, 1},
    };
    for (const Case& c : cases) {
        PanelFixture f(true);
        const QDateTime asked = kNow.addSecs(-c.askedSecondsAgo);
        if (c.rows)
            ASSERT_TRUE(f.loadGraph(asked, {row("p1", "imessage", 3)}));
        else if (c.loading)
            f.graph.refresh(asked); // left unanswered
        else
            ASSERT_TRUE(f.loadGraph(asked, {}));
        // The set-up can leave a fetch of its own in the list, such as the unanswered one, so only
        // the growth is compared.
        const qsizetype before = f.graphFetches.size();
        f.makeView().refreshOnAppear();
        EXPECT_EQ(f.graphFetches.size() - before, c.sent) << c.name;
        if (c.refreshed) {
            EXPECT_EQ(f.graph.lastRefreshRequestedAt(), kNow) << c.name;
        }
    }
    // With no earlier request there is no age to hold against the limit, so the answer is yes
    // whichever way the second flag stands.
    EXPECT_TRUE(MenuBarView::graphNeedsRefresh(false, false, std::nullopt, kNow));
    EXPECT_TRUE(MenuBarView::graphNeedsRefresh(false, true, std::nullopt, kNow));
}

TEST(MenuBarCanvas, StatsFollowTheGraphAndClearWhenEmptied)
{
    PanelFixture f(false);
    // refreshOnAppear is not called in this test, so the subtitle can change only because the view
    // follows the graph.
    MenuBarView& view = f.makeView();
    EXPECT_EQ(view.canvasCard()->subtitle(), "Open your graph");
    ASSERT_TRUE(f.loadGraph(kNow, {row("p1", "imessage", 2)}));
    EXPECT_EQ(view.canvasCard()->subtitle(), "1 person · none going quiet");
    f.graph.reset();
    // An emptied graph gives no stats at all rather than zeros, which is what brings the
    // invitation text back.
    EXPECT_FALSE(view.canvasStats());
    EXPECT_EQ(view.canvasCard()->subtitle(), "Open your graph");
}

// The purchases card and the restart row exist only while there is something to show. Their
// getters return null otherwise, so they are asked again after each change instead of being kept.
TEST(MenuBarRows, CardsRowsAndShortcuts)
{
    PanelFixture f(false);
    MenuBarView& view = f.makeView();
    EXPECT_EQ(view.purchasesCard(), nullptr);
    EXPECT_EQ(view.restartRow(), nullptr);
    // Native text differs by platform, with the Command sign on macOS and "Ctrl+1" elsewhere, so
    // the expected label is built rather than typed.
    EXPECT_EQ(view.canvasCard()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1).toString(QKeySequence::NativeText));
    EXPECT_EQ(view.settingsRow()->title(), "Settings…");
    EXPECT_EQ(view.quitRow()->title(), "Quit Nembry");

    RackCard jotted;
    jotted.suggestionId = "rk-1";
    jotted.productQuery = "dish soap";
    f.engine->setPendingRackCards({jotted});
    // Lets posted work run before the card is looked up; the same step follows each later change
    // to the cards and updates.
    QApplication::processEvents();
    ASSERT_NE(view.purchasesCard(), nullptr);
    EXPECT_EQ(view.purchasesCard()->title(), "1 thing to buy");
    EXPECT_EQ(view.purchasesCard()->subtitle(), "dish soap");
    // This click puts "showPurchases" at the head of the recorded calls, where the comparison
    // after the key presses expects it.
    view.purchasesCard()->click();
    f.engine->setPendingRackCards({});
    QApplication::processEvents();
    EXPECT_EQ(view.purchasesCard(), nullptr);

    int installs = 0;
    // The held update brings a version for the row's title and an action for its click, here a
    // counter.
    f.updates->hold("2.4.0", [&] { ++installs; });
    QApplication::processEvents();
    ASSERT_NE(view.restartRow(), nullptr);
    EXPECT_EQ(view.restartRow()->title(), "Restart to Update (2.4.0)");
    EXPECT_FALSE(view.restartRow()->shortcut());
    view.restartRow()->click();
    EXPECT_EQ(installs, 1);
    f.updates->release();
    QApplication::processEvents();
    EXPECT_EQ(view.restartRow(), nullptr);

    // The keys act while the panel is shown.
    view.show();
    view.activateWindow();
    // Activation is asynchronous, and shortcuts are delivered only to an active window, so keys
    // sent too early would be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_1, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(f.calls, (QStringList{"showPurchases", "showGraph", "openSettings", "quit"}));
    // Settings: the policy turns regular at once, the window comes to the front 0.1 s later.
    EXPECT_EQ(f.policy.current(), ActivationPolicy::Policy::regular);
    EXPECT_EQ(f.policy.activationCount(), 0);
    // The fake clock stops 1 ms short of the delay, then goes the last step, so a window coming
    // forward too early is caught as well.
    f.scheduler->advance(std::chrono::milliseconds(99));
    EXPECT_EQ(f.policy.activationCount(), 0);
    f.scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(f.policy.activationCount(), 1);
}

// The panel as the menu-bar item shows it: Open Canvas brings the canvas forward and the panel steps aside, also
// when the canvas is open already.
TEST(MenuBarRows, OpenCanvasClosesThePanel)
{
    PanelFixture f(true);
    MenuBarView& view = f.makeView();
    markAsMenuBarWindow(&view);
    // Each round shows the hidden panel again, and the count has to equal the round number: one
    // click, one call.
    for (int press = 1; press <= 2; ++press) {
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        clickInWindow(view.canvasCard());
        EXPECT_EQ(f.calls.count("showGraph"), press);
        EXPECT_FALSE(view.isVisible()) << press;
    }
}

// One view goes through three states in turn: offline, disk access missing, no source on. The
// order matters, as the settings read opened in the second state is answered only to reach the
// third.
TEST(MenuBarRows, StatusRowButtons)
{
    PanelFixture f(true);
    MenuBarView& view = f.makeView();
    // Offline: the plain row, not live, in ink.
    EXPECT_EQ(view.statusRow()->text(), "Offline");
    EXPECT_FALSE(view.statusRow()->isLive());
    EXPECT_FALSE(view.statusRow()->isClickable());
    EXPECT_TRUE(view.statusRow()->toolTip().isEmpty());
    EXPECT_EQ(view.statusRow()->textColor(), OVPalette::ink().color());

    f.engine->checkHealth();
    ASSERT_TRUE(waitUntil([&] { return f.engine->isConnected(); }));
    f.diskAccess = false;
    view.refreshOnAppear();
    // The settings read is still open, so the settings are absent and the line names Messages.
    EXPECT_EQ(view.statusRow()->text(), "Needs Full Disk Access to read Messages");
    ASSERT_TRUE(view.statusRow()->isClickable());
    EXPECT_EQ(view.statusRow()->toolTip(), "Nembry can't read this source's files on this computer");
    // Pressed 2 px from the right edge instead of in the middle, to check that the row acts over
    // its whole width.
    QTest::mouseClick(view.statusRow(), Qt::LeftButton, {}, QPoint(view.statusRow()->width() - 2, 4));
    EXPECT_EQ(f.calls, QStringList{"diskAccessSettings"});

    // Settings recorded with every switch off, Gmail read with nothing syncing.
    f.settingsReads.takeFirst()(recorded({{"imessage", false}}));
    // An empty account list is a known "nothing syncing". Without it Gmail's state would be
    // unknown and the no-sources text would not appear.
    f.auth.applyStatus(QJsonObject{{"gmail", QJsonObject{{"accounts", QJsonArray{}}}}});
    QApplication::processEvents();
    EXPECT_EQ(view.statusRow()->text(), "No sources are on");
    ASSERT_TRUE(view.statusRow()->isClickable());
    EXPECT_EQ(view.statusRow()->toolTip(), "Open Settings › Sources");
    view.statusRow()->click();
    EXPECT_EQ(f.router.page(), SettingsPage::sources);
    EXPECT_EQ(f.policy.current(), ActivationPolicy::Policy::regular);
    // No scheduler step is needed here: this click brings the application forward at once, while
    // the Settings shortcut does so after 100 ms.
    EXPECT_EQ(f.policy.activationCount(), 1);
    EXPECT_EQ(f.calls, (QStringList{"diskAccessSettings", "openSettings"}));
}

// Signed out, the status line is the way to sign in: a click anywhere on the row opens the set-up.
TEST(MenuBarRows, SignedOutTheStatusRowOpensTheSetUp)
{
    PanelFixture f(false);
    MenuBarView& view = f.makeView();
    // The connection has to be up first, since "Offline" would win over the sign-in text.
    f.engine->checkHealth();
    ASSERT_TRUE(waitUntil([&] { return f.engine->isConnected(); }));
    view.refreshOnAppear();
    EXPECT_EQ(view.statusRow()->text(), "Sign in to start syncing");
    ASSERT_TRUE(view.statusRow()->isClickable());
    EXPECT_EQ(view.statusRow()->toolTip(), "Sign in to Nembry");
    QTest::mouseClick(view.statusRow(), Qt::LeftButton, {}, QPoint(view.statusRow()->width() - 2, 4));
    EXPECT_EQ(f.calls, QStringList{"showOnboarding"});
}

// The keyring's notice wraps at the panel's width; the panel grows to every line of it, shown or opened later.
TEST(MenuBarRows, TheKeyringNoticeShowsEveryLine)
{
    PanelFixture f(true);
    MenuBarView& view = f.makeView();
    const QStringList waiting{QString::fromLatin1(KeychainPurpose::followPurchases),
                              QString::fromLatin1(KeychainPurpose::checkOutInChrome),
                              QString::fromLatin1(KeychainPurpose::linkWallet)};
    KeyringNotice* notice = view.keyringNotice();
    // Covers both orders: a notice set on a hidden panel that is then opened, and one set while
    // the panel is up. Clearing and hiding at the end gives the second round a clean start.
    for (const bool shownFirst : {false, true}) {
        if (shownFirst)
            view.show();
        notice->showLook(KeyringNotice::lookFor(KeychainQueue::Lock::declined, waiting));
        view.refreshOnAppear();
        view.show();
        QApplication::processEvents();
        // heightForWidth is the height the wrapped text needs at this width, so anything less
        // would cut lines off. The next check catches a notice reaching past the panel's edge.
        EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << shownFirst;
        EXPECT_TRUE(view.rect().contains(notice->geometry())) << shownFirst;
        notice->showLook(std::nullopt);
        view.hide();
    }
}

TEST(MenuBarLooks, HoverAndPress)
{
    EXPECT_FALSE(menuRowLook(false).fill);
    EXPECT_EQ(menuRowLook(true).fill, OVPalette::pressedFill());
    EXPECT_EQ(menuRowLook(true).radius, 8);

    struct Case {
        bool hovering, pressed;
        bool outline, fill;
    };
    // The outline follows hovering alone and the fill pressing alone; the last pair, pressed
    // without hovering, gives a fill with no outline.
    for (const Case c : {Case{false, false, false, false}, Case{true, false, true, false}, Case{true, true, true, true},
                         Case{false, true, false, true}}) {
        const MenuCardLook look = menuCardLook(c.hovering, c.pressed);
        EXPECT_EQ(look.radius, 10);
        EXPECT_EQ(look.outline.has_value(), c.outline);
        EXPECT_EQ(look.pressFill.has_value(), c.fill);
        if (c.outline) {
            EXPECT_EQ(*look.outline, OVPalette::ruleStrong());
        }
        if (c.fill) {
            EXPECT_EQ(*look.pressFill, OVPalette::pressedFill());
        }
    }
    // The scale is the second number over the first, 90 / 100 = 0.9, but never above 1 when there
    // is room to spare. For 50 the lower limit is returned.
    EXPECT_EQ(menuCardTextScale(100, 200), 1.0);
    EXPECT_DOUBLE_EQ(menuCardTextScale(100, 90), 0.9);
    EXPECT_EQ(menuCardTextScale(100, 50), kMenuCardMinimumScale);
}

// The application's own wiring: the status item's panel is this view over the shared objects, its Settings
// row opens the Settings window and Ctrl+1 the canvas window.
TEST(MenuBarLive, OrvaneAppShowsThePanelView)
{
    // Declared before the application so that it outlives it, as the application is given its
    // defaults.
    TempHome home;
    // The policy is shared by the whole process and may carry a value from an earlier test.
    ActivationPolicy::shared().set(ActivationPolicy::Policy::accessory);
    OrvaneApp app(ShellServices::live(), home.defaults(), Scheduler::live(), false, &EngineClient::shared());
    ASSERT_NE(app.statusItem(), nullptr);
    app.statusItem()->showPanel();
    auto* view = qobject_cast<MenuBarView*>(app.statusItem()->panelWindow());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(isApplicationWindow(view));
    EXPECT_EQ(view->width(), 300);

    view->settingsRow()->click();
    ASSERT_NE(app.settingsWindow(), nullptr);
    EXPECT_TRUE(app.settingsWindow()->isVisible());

    // The Settings window has just opened, so the panel is made active again before the key is
    // sent.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    QTest::keyClick(view, Qt::Key_1, Qt::ControlModifier);
    // The canvas window may not exist yet right after the key, so the pointer is checked before
    // its visibility.
    ASSERT_TRUE(
        waitUntil([&] { return app.appDelegate().graphWindow() && app.appDelegate().graphWindow()->isVisible(); }));
}
