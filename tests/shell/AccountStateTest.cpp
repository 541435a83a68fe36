/*
 * Checks what the app delegate does when the account changes and how it keeps the login item in
 * step with the user's preference. The account tests work on a launched delegate: post() calls the
 * observer that the launch registered and leaves in the trace what that notification caused, and
 * answerSettings() later plays the reply to a source settings read, which the shell holds back
 * until then. The login item tests skip the launch, call the delegate directly over a fake
 * service, and compare the published value, the stored preference and the system log.
 */
#include "CapturingLog.h"
#include "FakeLoginItemService.h"
#include "LaunchTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Whatever ended the session, nothing of the account stays on screen ("forgetShownAccount").
const QStringList kSignOut = {
    "endAgentIntent",     "stopAgent",        "resetSourceSettings",       "resetAuthManager",
    "forgetShownAccount", "clearAppTimeZone", "terminateFeatureProcesses", "notAuthenticated"};
// The whole trace is compared, so the order counts as much as the calls. The refresh of the source
// settings belongs here just for an account not yet routed; a second sign-in of the same account
// leaves it out.
const QStringList kSignIn = {"forgetPending",         "startAgent",           "checkAndApply",
                             "refreshSourceSettings", "syncDiscoveryConsent", "applyPinnedTimeZone(User-1)",
                             "reportTimeZoneNow",     "refreshShoppingAgent", "resumePurchases"};

// A launched delegate whose trace starts empty; the launch registered the auth-state observer.
struct Launched {
    // Declared before the delegate and so destroyed after it, as the delegate works over the
    // shell's services and defaults.
    TracedShell shell;
    std::unique_ptr<AppDelegate> delegate;

    explicit Launched(bool onboarded = true)
    {
        shell.defaults->setBool("hasCompletedOnboarding", onboarded);
        delegate = shell.makeDelegate();
        delegate->applicationDidFinishLaunching();
        shell.trace.clear();
    }

    void post(const QVariantMap& userInfo)
    {
        // Cleared for every notification, so a count taken after post() covers that one alone and
        // does not add up over a test.
        shell.trace.clear();
        shell.authObserver(userInfo);
    }

    void answerSettings(const std::optional<SourceSettings>& settings)
    {
        // The list is emptied before the callbacks run, so a read is answered once, and a read
        // started by a callback waits for the next call instead of changing the list being walked.
        for (const auto& then : std::exchange(shell.sourceSettingsReads, {}))
            then(settings);
    }
};

TEST(AccountState, TheLaunchObservesAuthChangesWithTheDelegateAsContext)
{
    Launched launched;
    EXPECT_EQ(launched.shell.authObserverContext, launched.delegate.get());
    ASSERT_TRUE(launched.shell.authObserver);
}

TEST(AccountState, SignOutAndSignInRunInTheirFixedOrder)
{
    Launched launched;
    auto first = ChildProcess::create(QStringLiteral("/bin/true"), {});
    auto second = ChildProcess::create(QStringLiteral("/bin/true"), {});
    launched.shell.featureChildren = {first, second};
    // Marks the account as routed beforehand. The sign-out has to forget this, or the sign-in
    // below would skip its settings refresh and miss the expected order.
    launched.delegate->setSourcesRoutedFor(QStringLiteral("User-1"));

    launched.post({{"authenticated", false}});
    QStringList signOut = kSignOut;
    // Inserting 1 before "notAuthenticated" and then 0 before 1 gives terminateFeatureProcesses,
    // addExitingChild(0), addExitingChild(1), notAuthenticated: the children are handed over in
    // list order, ahead of the final state.
    signOut.insert(signOut.indexOf("notAuthenticated"), "addExitingChild(1)");
    signOut.insert(signOut.indexOf("addExitingChild(1)"), "addExitingChild(0)");
    EXPECT_EQ(launched.shell.trace, signOut);
    EXPECT_EQ(launched.delegate->sourcesRoutedFor(), std::nullopt);

    launched.post({{"authenticated", true}});
    EXPECT_EQ(launched.shell.trace, kSignIn);
}

TEST(AccountState, TheUserInfoDecidesOnlyWhenItHoldsABool)
{
    // In the rows with a real bool the client says the opposite, which shows which of the two
    // decided. The text "false" and the number 0 would both turn into false through
    // QVariant::toBool(), yet they must count as no answer and leave the decision to the client.
    const struct {
        const char* name;
        QVariantMap userInfo;
        bool clientSignedIn;
        bool signsIn;
    } rows[] = {
        {"false while the client still says signed in", {{"authenticated", false}}, true, false},
        {"true while the client says signed out", {{"authenticated", true}}, false, true},
        {"no key, client signed in", {}, true, true},
        {"no key, client signed out", {}, false, false},
        {"a text is no Bool", {{"authenticated", QStringLiteral("false")}}, true, true},
        {"a number is no Bool", {{"authenticated", 0}}, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Launched launched;
        launched.shell.authenticated = row.clientSignedIn;
        launched.post(row.userInfo);
        // The two sequences start with different calls, so the first entry is enough to tell which
        // one ran.
        EXPECT_EQ(launched.shell.trace.first(), row.signsIn ? kSignIn.first() : kSignOut.first());
    }
}

TEST(AccountState, TheSourceSettingsAreRoutedOncePerAccountSignIn)
{
    Launched launched;
    const auto refreshes = [&] { return launched.shell.trace.count("refreshSourceSettings"); };

    launched.post({{"authenticated", true}});
    EXPECT_EQ(refreshes(), 1);
    // The account becomes routed with the reply, not with the request; a read that fails leaves it
    // unrouted, as the table in the next test shows.
    launched.answerSettings(SourceSettings{true, {}});
    EXPECT_EQ(launched.delegate->sourcesRoutedFor(), QStringLiteral("User-1"));

    launched.post({{"authenticated", true}});
    EXPECT_EQ(refreshes(), 0);

    // Another account signs in over it.
    launched.shell.userID = QStringLiteral("User-2");
    launched.post({{"authenticated", true}});
    EXPECT_EQ(refreshes(), 1);
    launched.answerSettings(SourceSettings{true, {}});
    EXPECT_EQ(launched.delegate->sourcesRoutedFor(), QStringLiteral("User-2"));

    launched.post({{"authenticated", false}});
    launched.post({{"authenticated", true}});
    // User-2 was routed before, but the sign-out in between forgot it, so the same account is
    // asked for again.
    EXPECT_EQ(refreshes(), 1);

    // Nobody signed in by the time the identity is read: nothing to route.
    launched.shell.userID.reset();
    // With no account marked as routed, the zero below cannot be put down to a sign-in that was
    // already handled.
    launched.delegate->setSourcesRoutedFor(std::nullopt);
    launched.post({{"authenticated", true}});
    EXPECT_EQ(refreshes(), 0);
}

TEST(AccountState, TheRoutingOpensTheWizardOnlyForUnrecordedSettingsWhileSignedIn)
{
    // The first value of SourceSettings says whether the settings were ever recorded. In the last
    // row the account signs out between request and reply: it still counts as routed, but no
    // wizard may open for a user who is gone.
    const struct {
        const char* name;
        std::optional<SourceSettings> settings;
        bool signedInAtReply;
        bool routed;
        bool wizard;
    } rows[] = {
        {"load failed", std::nullopt, true, false, false},
        {"recorded", SourceSettings{true, {}}, true, true, false},
        {"never recorded", SourceSettings{false, {}}, true, true, true},
        {"never recorded, signed out meanwhile", SourceSettings{false, {}}, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Launched launched;
        launched.post({{"authenticated", true}});
        launched.shell.authenticated = row.signedInAtReply;
        launched.answerSettings(row.settings);
        EXPECT_EQ(launched.delegate->sourcesRoutedFor().has_value(), row.routed);
        // Moves the fake clock on so that a delayed opening gets its chance; otherwise the rows
        // without a wizard could pass just because they looked too early.
        launched.shell.scheduler->advance(1s);
        EXPECT_EQ(launched.delegate->onboardingWindow() != nullptr, row.wizard);
    }
}

TEST(AccountState, TheRoutingOfAGoneDelegateDoesNothing)
{
    Launched launched;
    launched.post({{"authenticated", true}});
    ASSERT_EQ(launched.shell.sourceSettingsReads.size(), 1);
    // The callback is taken out and called after the delegate is destroyed, with the reply that
    // would otherwise open the wizard. It must therefore not rely on the delegate still being
    // there.
    auto then = launched.shell.sourceSettingsReads.takeFirst();
    launched.delegate.reset();
    then(SourceSettings{false, {}});
    EXPECT_EQ(AppDelegate::shared(), nullptr);
}

TEST(LaunchAtLogin, TheSyncPublishesAndFollowsThePreferenceOnlyAfterOnboarding)
{
    // A null line means that the service is not called at all. The second row shows that the
    // published value follows the service and not the preference: before onboarding, an unwanted
    // but registered item stays registered and is published as on.
    const struct {
        const char* name;
        bool onboarded;
        bool preference;
        bool registered;
        bool after;
        const char* line;
    } rows[] = {
        {"before onboarding, wanted", false, true, false, false, nullptr},
        {"before onboarding, unwanted", false, false, true, true, nullptr},
        {"wanted, not registered", true, true, false, true, "[Orvane] Launch at Login registered successfully"},
        {"unwanted, registered", true, false, true, false, "[Orvane] Launch at Login unregistered (user preference)"},
        {"wanted, registered", true, true, true, true, nullptr},
        {"unwanted, not registered", true, false, false, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeLoginItemService::Installed loginItem;
        loginItem.fake->enabled = row.registered;
        TracedShell shell;
        shell.defaults->setBool("hasCompletedOnboarding", row.onboarded);
        auto delegate = shell.makeDelegate();
        delegate->setLaunchAtLoginPref(row.preference);
        CapturingLog log;

        delegate->syncLaunchAtLogin();
        EXPECT_EQ(delegate->launchAtLogin(), row.after);
        EXPECT_EQ(loginItem.fake->enabled, row.after);
        EXPECT_EQ(loginItem.fake->registerCalls + loginItem.fake->unregisterCalls, row.line ? 1 : 0);
        EXPECT_EQ(log.systemLines(), row.line ? QStringList{row.line} : QStringList{});
        EXPECT_EQ(delegate->launchAtLoginPref(), row.preference);
    }
}

TEST(LaunchAtLogin, FailuresAreLoggedAndChangeNothing)
{
    for (const bool preference : {true, false}) {
        SCOPED_TRACE(preference);
        FakeLoginItemService::Installed loginItem;
        // The item starts opposite to the preference, so the sync has something to change and runs
        // into the failure.
        loginItem.fake->enabled = !preference;
        loginItem.fake->failure = QStringLiteral("denied");
        TracedShell shell;
        shell.defaults->setBool("hasCompletedOnboarding", true);
        auto delegate = shell.makeDelegate();
        delegate->setLaunchAtLoginPref(preference);
        CapturingLog log;

        delegate->syncLaunchAtLogin();
        EXPECT_EQ(delegate->launchAtLogin(), !preference);
        // The toggle is refused as well and leaves the preference as it was. Its log text is the
        // same in both directions, while the sync has one for registering and one for
        // unregistering.
        delegate->toggleLaunchAtLogin();
        EXPECT_EQ(delegate->launchAtLogin(), !preference);
        EXPECT_EQ(delegate->launchAtLoginPref(), preference);
        EXPECT_EQ(log.systemLines(), (QStringList{preference ? "[Orvane] Launch at Login registration failed: denied"
                                                             : "[Orvane] Launch at Login unregister failed: denied",
                                                  "[Orvane] Launch at Login toggle failed: denied"}));
    }
}

TEST(LaunchAtLogin, TheToggleFlipsBothValuesWhateverTheOnboarding)
{
    FakeLoginItemService::Installed loginItem;
    TracedShell shell;
    // The QA sidecar is on and onboarding is not recorded. Either would hold back the sync, but a
    // toggle is the user's own choice and still reaches the service.
    shell.qaSidecar = true;
    auto delegate = shell.makeDelegate();
    QList<bool> published;
    QObject::connect(delegate.get(), &AppDelegate::launchAtLoginChanged, [&](bool on) { published << on; });
    CapturingLog log;

    delegate->toggleLaunchAtLogin();
    EXPECT_TRUE(delegate->launchAtLogin());
    EXPECT_TRUE(delegate->launchAtLoginPref());
    EXPECT_TRUE(loginItem.fake->enabled);
    delegate->toggleLaunchAtLogin();
    EXPECT_FALSE(delegate->launchAtLogin());
    EXPECT_FALSE(delegate->launchAtLoginPref());
    EXPECT_FALSE(loginItem.fake->enabled);
    EXPECT_EQ(published, (QList<bool>{true, false}));
    EXPECT_EQ(log.systemLines(),
              (QStringList{"[Orvane] Launch at Login registered", "[Orvane] Launch at Login unregistered"}));
}

TEST(LaunchAtLogin, TheQASidecarSkipsTheSync)
{
    FakeLoginItemService::Installed loginItem;
    loginItem.fake->enabled = true;
    TracedShell shell;
    shell.qaSidecar = true;
    shell.defaults->setBool("hasCompletedOnboarding", true);
    auto delegate = shell.makeDelegate();
    delegate->setLaunchAtLoginPref(false);
    CapturingLog log;

    delegate->syncLaunchAtLogin();
    // The sync stops before it publishes: the item is registered, yet the value stays off. Without
    // the sidecar this setup would be the "unwanted, registered" case above and would unregister
    // the item.
    EXPECT_FALSE(delegate->launchAtLogin());
    EXPECT_TRUE(loginItem.fake->enabled);
    EXPECT_EQ(log.systemLines(), QStringList{"[QA sidecar] skipped syncLaunchAtLogin()"});
}

} // namespace
