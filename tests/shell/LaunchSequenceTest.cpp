/*
 * Drives the launch, activation, reopen and quit handlers of AppDelegate against a TracedShell and
 * checks which services they call and in what order. A test sets the shell's answers and defaults
 * first, then builds the delegate, calls a handler and reads the trace, the windows and the
 * defaults. Work due later runs when the test advances the fake scheduler, so the two-second step
 * needs no real waiting. Clearing the trace between steps ties later entries to the step that made
 * them.
 */
#include "CapturingLog.h"
#include "LaunchTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// The list is compared as a whole, so an added, dropped or moved launch step fails the test. The 1
// in migrateConsent(User-1,1) is the onboarding flag handed to the hook. Services that answer
// without writing to the trace, such as isAuthenticated, cannot appear here.
const QStringList kFullSignedInTrace = {
    "launchReason",
    "resolve",
    "relocate",
    "configureAnalytics",
    "applyAppearance",
    "registerFonts",
    "startUpdater",
    // A sign-out cut short is finished before anything reads the session.
    "finishInterruptedSignOut",
    "migrateConsent(User-1,1)",
    "endLeftoverAgentProcesses",
    "startWatchdog",
    "cleanUpRetiredDeviceKey",
    "cleanUpOverlayState",
    "linkCardCleanup",
    "loginCodeCleanup",
    "startAgent",
    "refreshShoppingAgent",
    "resumePurchases",
    "startPeriodicChecks",
    "checkAndApply",
    "syncLaunchAtLogin",
    "syncDiscoveryConsent",
    "startTimeZoneReporter",
    "serveBuyShortcut",
    "observeAuthState",
};

} // namespace

TEST(LaunchSequence, OnboardedSignedInUserLaunchOpensCanvasAtOnceAndRoutesAt2s)
{
    TracedShell shell;
    shell.defaults->setBool("hasCompletedOnboarding", true);
    // Seeded so that the check after launch proves the key is removed; with no value stored, that
    // check would pass by itself.
    shell.defaults->set("dismissedQueueNoticeFiles", QJsonArray{"a"});
    auto delegate = shell.makeDelegate();
    EXPECT_EQ(AppDelegate::shared(), delegate.get());

    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(shell.trace, kFullSignedInTrace);
    EXPECT_FALSE(shell.defaults->contains("dismissedQueueNoticeFiles"));
    ASSERT_NE(delegate->graphWindow(), nullptr);
    EXPECT_TRUE(delegate->graphWindow()->isVisible());
    EXPECT_EQ(delegate->onboardingWindow(), nullptr);

    // Two steps pin the delay to exactly 2000 ms: after 1999 ms nothing may be traced, and one
    // more millisecond must give the routing entry and nothing else.
    shell.trace.clear();
    shell.scheduler->advance(1999ms);
    EXPECT_TRUE(shell.trace.isEmpty());
    shell.scheduler->advance(1ms);
    EXPECT_EQ(shell.trace, QStringList{"routeSources(User-1)"});
    EXPECT_EQ(delegate->onboardingWindow(), nullptr);
}

// An onboarded, signed-in launch by the user gets the canvas at once and is tested above; all rows
// here expect none. The canvas is checked before and after the two seconds, so one that opens late
// fails too.
TEST(LaunchSequence, FirstWindowByReasonAndAccount)
{
    struct Row {
        const char* name;
        LaunchReason reason;
        bool onboarded;
        bool signedIn;
        bool canvasAtOnce;
        bool wizardAt2s;
        bool routingAt2s;
    };
    const Row rows[] = {
        {"login, onboarded", LaunchReason::login, true, true, false, false, true},
        {"update, onboarded", LaunchReason::update, true, true, false, false, true},
        {"other, onboarded", LaunchReason::other, true, true, false, false, true},
        {"user, not onboarded", LaunchReason::user, false, true, false, true, false},
        {"login, signed out", LaunchReason::login, true, false, false, true, false},
        {"user, signed out", LaunchReason::user, true, false, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TracedShell shell;
        shell.reason = row.reason;
        // userID stays User-1 in all rows. The signed-out rows thus show that a stored id alone
        // does not lead to routing: they get the wizard instead.
        shell.authenticated = row.signedIn;
        shell.defaults->setBool("hasCompletedOnboarding", row.onboarded);
        auto delegate = shell.makeDelegate();
        delegate->applicationDidFinishLaunching();
        EXPECT_EQ(delegate->graphWindow() != nullptr, row.canvasAtOnce);
        EXPECT_EQ(delegate->onboardingWindow(), nullptr);

        shell.trace.clear();
        shell.scheduler->advance(2s);
        EXPECT_EQ(delegate->onboardingWindow() != nullptr, row.wizardAt2s);
        EXPECT_EQ(shell.trace.contains("routeSources(User-1)"), row.routingAt2s);
        EXPECT_EQ(delegate->graphWindow() != nullptr, row.canvasAtOnce);
    }
}

TEST(LaunchSequence, SignedOutSetsNotAuthenticatedAndStartsNoAgent)
{
    TracedShell shell;
    shell.authenticated = false;
    // With no id the traced hook writes a dash, and the onboarding flag was not stored, which
    // gives migrateConsent(-,0).
    shell.userID.reset();
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(shell.trace.contains("notAuthenticated"));
    EXPECT_TRUE(shell.trace.contains("migrateConsent(-,0)"));
    EXPECT_FALSE(shell.trace.contains("startAgent"));
    EXPECT_FALSE(shell.trace.contains("refreshShoppingAgent"));
    EXPECT_FALSE(shell.trace.contains("resumePurchases"));
    // indexOf gives -1 for an absent entry, which would satisfy this comparison if
    // notAuthenticated were absent; the contains check above rules that out.
    EXPECT_LT(shell.trace.indexOf("notAuthenticated"), shell.trace.indexOf("startPeriodicChecks"));
}

TEST(LaunchSequence, StopsOfTheEarlySteps)
{
    {
        SCOPED_TRACE("transient copy");
        TracedShell shell;
        // A bundle under /Volumes counts as a transient copy: the launch still asks for its
        // reason, then shows the install prompt and ends before the single-instance step.
        shell.bundlePath = "/Volumes/Nembry/Nembry.app";
        auto delegate = shell.makeDelegate();
        CapturingLog log;
        delegate->applicationDidFinishLaunching();
        EXPECT_EQ(shell.trace, (QStringList{"launchReason", "showInstallPrompt"}));
        EXPECT_TRUE(log.contains("[Orvane] applicationDidFinishLaunching bundlePath=/Volumes/Nembry/Nembry.app"));
        // Five seconds is past the two-second step, so a wizard scheduled despite the early stop
        // would have opened by now.
        shell.scheduler->advance(5s);
        EXPECT_EQ(delegate->onboardingWindow(), nullptr);
        EXPECT_EQ(shell.scheduler->pendingCount(), 0);
    }
    {
        SCOPED_TRACE("resolve false");
        TracedShell shell;
        shell.resolve = false;
        auto delegate = shell.makeDelegate();
        delegate->applicationDidFinishLaunching();
        // Here a false answer ends the launch, while for relocation below it is a true one. Either
        // way no scheduled work may stay behind.
        EXPECT_EQ(shell.trace, (QStringList{"launchReason", "resolve"}));
        EXPECT_EQ(shell.scheduler->pendingCount(), 0);
    }
    {
        SCOPED_TRACE("relocation true");
        TracedShell shell;
        shell.relocate = true;
        auto delegate = shell.makeDelegate();
        delegate->applicationDidFinishLaunching();
        EXPECT_EQ(shell.trace, (QStringList{"launchReason", "resolve", "relocate"}));
        EXPECT_EQ(shell.scheduler->pendingCount(), 0);
    }
}

TEST(LaunchSequence, UpdaterOnlyForAnAppBundle)
{
    struct Row {
        const char* path;
        LaunchReason reason;
        bool started;
        bool followUp;
    };
    // The suffix must match in case: the .APP path starts no updater, even with the update reason.
    // The follow-up needs both a started updater and the update reason, as the first two rows
    // show.
    const Row rows[] = {
        {"/opt/Nembry.app", LaunchReason::user, true, false},
        {"/opt/Nembry.app", LaunchReason::update, true, true},
        {"/opt/build/bin", LaunchReason::update, false, false},
        {"/opt/Nembry.APP", LaunchReason::update, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        TracedShell shell;
        shell.bundlePath = row.path;
        shell.reason = row.reason;
        auto delegate = shell.makeDelegate();
        delegate->applicationDidFinishLaunching();
        EXPECT_EQ(shell.trace.contains("startUpdater"), row.started);
        EXPECT_EQ(shell.trace.contains("scheduleUpdateFollowUp"), row.followUp);
        if (row.followUp) {
            EXPECT_EQ(shell.trace.indexOf("scheduleUpdateFollowUp"), shell.trace.indexOf("startUpdater") + 1);
        }
    }
}

TEST(LaunchSequence, UpdateMarkTable)
{
    struct Row {
        const char* name;
        std::optional<QJsonValue> mark; // relative to now when a number
        bool counts;
    };
    const double now = 1'800'000'000;
    // The 300 s limit is inclusive: a mark of 1799999700 counts and 1799999699 does not. A mark
    // 200 s ahead of the clock still counts, while zero, a missing key and digits held in a string
    // do not.
    const Row rows[] = {
        {"300 s old", QJsonValue(now - 300), true},
        {"301 s old", QJsonValue(now - 301), false},
        {"200 s in the future", QJsonValue(now + 200), true},
        {"zero", QJsonValue(0.0), false},
        {"missing", std::nullopt, false},
        {"not a number", QJsonValue(QStringLiteral("1800000000")), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TracedShell shell;
        shell.nowSeconds = now;
        if (row.mark)
            shell.defaults->set("updateRelaunchMarkedAt", *row.mark);
        auto delegate = shell.makeDelegate();
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(shell.passedRelaunchedForUpdate.has_value());
        EXPECT_EQ(*shell.passedRelaunchedForUpdate, row.counts);
        // One launch uses up the mark, even when it was too old or of the wrong type, so it cannot
        // affect the next launch.
        EXPECT_FALSE(shell.defaults->contains("updateRelaunchMarkedAt"));
    }
}

TEST(LaunchSequence, QASidecarSkipsAgentStartButRefreshesShoppingAgent)
{
    TracedShell shell;
    shell.qaSidecar = true;
    // The flag gives the teardown retry something to do. Sidecar mode must skip that work and
    // leave the flag set, so the teardown stays pending.
    shell.defaults->setBool("shoppingAgentTeardownPending", true);
    auto delegate = shell.makeDelegate();
    CapturingLog log;
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(log.systemLines().contains("[QA sidecar] skipped start()"));
    EXPECT_TRUE(log.systemLines().contains("[QA sidecar] skipped retryPendingTeardown()"));
    EXPECT_FALSE(shell.trace.contains("startAgent"));
    EXPECT_FALSE(shell.trace.contains("teardown"));
    EXPECT_TRUE(shell.trace.contains("refreshShoppingAgent"));
    EXPECT_EQ(shell.defaults->boolValue("shoppingAgentTeardownPending"), true);
}

TEST(LaunchTeardownRetry, Table)
{
    struct Row {
        const char* name;
        // No value means the key is left out of the defaults, which differs from a stored false.
        // pendingAfter reads the same way: success must delete the key, not write false.
        std::optional<bool> pending;
        std::optional<QString> userID;
        bool enabledForLowerCasedUser;
        bool succeeds;
        bool tearsDown;
        std::optional<bool> pendingAfter;
    };
    const Row rows[] = {
        {"flag absent", std::nullopt, QStringLiteral("User-1"), false, true, false, std::nullopt},
        {"flag false", false, QStringLiteral("User-1"), false, true, false, false},
        {"agent on for the account", true, QStringLiteral("User-1"), true, true, false, true},
        {"success removes the flag", true, QStringLiteral("User-1"), false, true, true, std::nullopt},
        {"failure keeps it set", true, QStringLiteral("User-1"), false, false, true, true},
        {"signed out", true, std::nullopt, false, true, true, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TracedShell shell;
        shell.userID = row.userID;
        shell.teardownSucceeds = row.succeeds;
        if (row.pending)
            shell.defaults->setBool("shoppingAgentTeardownPending", *row.pending);
        // Only the lower-cased id counts.
        shell.defaults->setBool("shoppingAgentEnabled:User-1", true);
        // The key with capitals is already true in all rows. A lookup that did not lower-case the
        // id would find the agent enabled and fail the User-1 rows that expect a teardown.
        if (row.enabledForLowerCasedUser)
            shell.defaults->setBool("shoppingAgentEnabled:user-1", true);
        auto delegate = shell.makeDelegate();
        delegate->retryPendingTeardown();
        EXPECT_EQ(shell.trace.contains("teardown"), row.tearsDown);
        EXPECT_EQ(shell.defaults->boolValue("shoppingAgentTeardownPending"), row.pendingAfter);
    }
}

TEST(LaunchPasses, ActivationReopenAndTermination)
{
    TracedShell shell;
    shell.defaults->setBool("hasCompletedOnboarding", true);
    auto delegate = shell.makeDelegate();

    delegate->applicationDidBecomeActive();
    EXPECT_EQ(shell.trace, (QStringList{"linkCardCleanup", "loginCodeCleanup", "checkAndApply", "checkWatchdog"}));

    shell.trace.clear();
    delegate->applicationWillTerminate();
    EXPECT_EQ(shell.trace,
              (QStringList{"terminateFeatureProcesses", "endAgentIntent", "stopAgent", "endStoppedAgentAtQuit"}));

    EXPECT_FALSE(delegate->applicationShouldHandleReopen(false));
    EXPECT_NE(delegate->graphWindow(), nullptr);
    EXPECT_EQ(delegate->onboardingWindow(), nullptr);

    // Onboarding stays marked complete, so losing the sign-in is enough to make a reopen show the
    // wizard. The return value is false in both cases; the window is what differs.
    shell.authenticated = false;
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(true));
    EXPECT_NE(delegate->onboardingWindow(), nullptr);
}

TEST(LaunchPasses, NothingWhileHandingOffOrTransient)
{
    for (const bool transient : {false, true}) {
        SCOPED_TRACE(transient ? "transient" : "handing off");
        TracedShell shell;
        // Without this flag a teardown retry would have nothing to do, and the empty trace would
        // say nothing about it.
        shell.defaults->setBool("shoppingAgentTeardownPending", true);
        if (transient)
            shell.bundlePath = "/private/var/folders/x/AppTranslocation/y/Nembry.app";
        auto delegate = shell.makeDelegate();
        // Exactly one of the two conditions holds in a pass, so each has to block the handlers by
        // itself.
        delegate->setHandingOff(!transient);
        delegate->applicationDidBecomeActive();
        delegate->applicationWillTerminate();
        EXPECT_FALSE(delegate->applicationShouldHandleReopen(false));
        EXPECT_TRUE(shell.trace.isEmpty()) << shell.trace.join(",").toStdString();
        EXPECT_EQ(delegate->graphWindow(), nullptr);
        EXPECT_EQ(delegate->onboardingWindow(), nullptr);
    }
}

TEST(LaunchPasses, StringDictionaries)
{
    EXPECT_EQ(stringDictionaries(QJsonArray{}), QList<StringDictionary>{});
    const auto two = stringDictionaries(QJsonArray{QJsonObject{{"a", "1"}}, QJsonObject{{"b", "2"}, {"c", "3"}}});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 2);
    EXPECT_EQ(two->at(1).value("c"), "3");
    // One element that is not an object voids the whole result, and so does one value that is not
    // a string; the good first entry is not returned alone. An empty array, by contrast, converts
    // to an empty list.
    EXPECT_FALSE(stringDictionaries(QJsonArray{QJsonObject{{"a", "1"}}, "x"}));
    EXPECT_FALSE(stringDictionaries(QJsonArray{QJsonObject{{"a", 1}}}));
}
