/*
 * Runs the sources page's model over fakes and checks the state it writes. The tests change plain
 * values held by a rig, trigger a refresh, a posted notification or an advance of fake time, then
 * compare the logged calls in order and the resulting fields. Health and Link status requests are
 * held as callbacks and answered by hand, so a test decides what happens between request and
 * reply, such as a switch of account. The results arrive at different moments: a Link status
 * within the reply call, a health reply after an event loop turn, and the Link grant once the
 * keychain queue has drained.
 */
#include "sources/SourcesTabModel.h"
#include "sources/SourcesTabLook.h"
#include "sources/SourcesTabState.h"

#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "platform/FullDiskAccess.h"
#include "platform/gui/PermissionsManager.h"
#include "settings/PurchaseSharingCardModel.h"
#include "sources/SourceSettingsStore.h"

#include "DrainKeychainQueue.h"
#include "FakeClock.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "commerce/CommerceSharingSettings.h"
#include "engine/LinkWalletStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using F = SourcesTabFields;

// Rig clocks start at this moment, and file times and health ages are set relative to it, so the
// expected texts don't depend on the real date.
const QDateTime kTabModelNow = QDateTime::fromString(QStringLiteral("2026-03-10T12:00:00Z"), Qt::ISODate);

// Ignores the path it is asked about and returns a flag that a test can flip after the permissions
// manager has been built over it.
struct FixedDiskAccess final : FullDiskAccess {
    bool granted = false;
    bool isGranted(const QString&) override { return granted; }
};

// The page's model over fakes that write down each load and request in order; cloud replies are answered by hand.
struct TabModelRig {
    // Declared first, so it is constructed before the engine, the auth manager and the model, and
    // destroyed after them.
    TempHome home;
    QTemporaryDir config;
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    AuthManager auth{[](auto) {}};
    // Reads and saves are swallowed without an answer, so the page runs here with no switch
    // settings loaded.
    SourceSettingsStore switches{[](auto) {}, [](auto, auto) {}, [] {}};
    SourcesTabState state{engine, auth, switches, {}};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kTabModelNow);
    // Built over the clock the model also reads, so timers and ages move together. It must stay
    // below the clock, which its initializer uses.
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    NotificationBus bus;

    // The values from here to the environment name are read by the Deps callbacks at call time, so
    // a test can change them between refreshes without building a new model.
    std::optional<QString> userID = QStringLiteral("user-a");
    // Three answers are possible: present, absent, and empty for a Keychain that gave no answer,
    // which the model treats differently from absent.
    std::optional<bool> grant = false;
    std::optional<QString> deviceID;
    bool uncertain = false;
    // Null stands for having no application delegate, in which case the page reports disk access
    // as granted.
    PermissionsManager* permissions = nullptr;
    QString env = QStringLiteral("prod");

    // One log for the signal, the requests and the section loads, so that their order relative to
    // one another can be compared.
    QStringList calls;
    QList<std::function<void(std::optional<QList<SourceHealth>>)>> healthReplies;
    QList<std::function<void(std::optional<LinkWalletStatus>)>> linkReplies;
    // Declared last, so it is destroyed first, while the state, bus and scheduler it was given
    // still exist.
    std::unique_ptr<SourcesTabModel> model;

    // The callbacks capture this rig's address, so a rig has to stay where it was built; helpers
    // take it by reference.
    TabModelRig()
    {
        SourcesTabModel::Deps deps;
        deps.linkWalletPrompt = [] { return std::optional<LinkVerificationPrompt>(); };
        deps.currentUserID = [this] { return userID; };
        deps.linkGrantExists = [this](const auto&) { return grant; };
        deps.storedLinkWalletDeviceID = [this](const auto&) { return deviceID; };
        deps.linkAuthorizationUncertain = [this](const auto&, const QString&) { return uncertain; };
        deps.quarantinedFiles = [](const QString&) { return QStringList(); };
        // The agent's heartbeat file is looked up in this directory, which is how a test supplies
        // one.
        deps.configDirectory = [this] { return config.path(); };
        deps.homeDirectory = [] { return QStringLiteral("/home/pia"); };
        deps.permissionsManager = [this] { return permissions; };
        deps.refreshSwitches = [this] { calls << QStringLiteral("switches"); };
        deps.refreshAuthStatus = [this] { calls << QStringLiteral("auth"); };
        deps.fetchHealth = [this](auto done) {
            calls << QStringLiteral("health");
            healthReplies.append(std::move(done));
        };
        deps.fetchLinkWalletStatus = [this](auto done) {
            calls << QStringLiteral("linkStatus");
            linkReplies.append(std::move(done));
        };
        deps.envName = [this] { return env; };
        deps.clock = clock;
        deps.scheduler = scheduler;
        deps.bus = &bus;
        model = std::make_unique<SourcesTabModel>(state, deps);
        // The number in the log is the force flag, as bool formats to 0 or 1: a forced texting
        // load reads "texting(1)".
        model->setSectionLoads({[this](bool force) { calls << QStringLiteral("shipping(%1)").arg(force); },
                                [this] { calls << QStringLiteral("agent"); },
                                [this](bool force) { calls << QStringLiteral("texting(%1)").arg(force); }});
        // Logged beside the loads, which lets the tests require that the signal comes before the
        // first request.
        QObject::connect(model.get(), &SourcesTabModel::refreshing, [this] { calls << QStringLiteral("refresh"); });
    }

    const SourcesTabFields& fields() const { return state.fields(); }

    // Empties the log as it returns it, so the next check sees just the calls made since this one.
    QStringList takeCalls() { return std::exchange(calls, {}); }
};

SourceHealth healthOf(const char* source, qint64 count)
{
    SourceHealth health;
    health.source = QString::fromUtf8(source);
    health.connected = true;
    health.messages_count = count;
    return health;
}

TEST(SourcesTabRefresh, ReadsTheLocalStatusAtOnceAndStartsTheLoads)
{
    TabModelRig rig;
    // Signed out: none of the Link flags, whatever the stores say.
    rig.userID.reset();
    // All three stores say yes, so the false flags below can come from nothing but the missing
    // user.
    rig.grant = true;
    rig.deviceID = QStringLiteral("device-1");
    rig.uncertain = true;
    rig.model->refresh();
    EXPECT_FALSE(rig.fields().hasLocalLinkGrant);
    EXPECT_FALSE(rig.fields().hasLocalLinkDeviceID);
    EXPECT_FALSE(rig.fields().linkAuthorizationUncertain);
    // The health request always goes; the Link status too outside the graph environment.
    EXPECT_EQ(rig.takeCalls(), (QStringList{"refresh", "switches", "auth", "health", "linkStatus"}));

    // Signed in, with a Keychain that gives no answer: the grant may be there. The grant is read on the keychain
    // thread: the page shows it once the answer is back.
    rig.userID = QStringLiteral("user-a");
    rig.grant.reset();
    rig.model->refresh();
    // These two flags are already set when refresh returns, while the grant has to wait for the
    // queue to drain.
    EXPECT_TRUE(rig.fields().hasLocalLinkDeviceID);
    EXPECT_TRUE(rig.fields().linkAuthorizationUncertain);
    ASSERT_TRUE(drainKeychainQueue());
    EXPECT_TRUE(rig.fields().hasLocalLinkGrant);
    // A definite no clears the flag, unlike the missing answer just before.
    rig.grant = false;
    rig.model->refresh();
    ASSERT_TRUE(drainKeychainQueue());
    EXPECT_FALSE(rig.fields().hasLocalLinkGrant);

    // No application delegate: granted. The delegate's manager answers otherwise.
    EXPECT_TRUE(rig.fields().fullDiskAccess);
    auto access = std::make_shared<FixedDiskAccess>();
    // Keeps the live dependencies and replaces the disk access alone, whose flag stays in the
    // test's hands through the shared pointer.
    PermissionsManager::Dependencies permissionDeps = PermissionsManager::Dependencies::live();
    permissionDeps.fullDiskAccess = [access] { return access; };
    PermissionsManager permissions(permissionDeps);
    rig.permissions = &permissions;
    rig.model->refresh();
    EXPECT_FALSE(rig.fields().fullDiskAccess);
    access->granted = true;
    rig.model->refresh();
    EXPECT_TRUE(rig.fields().fullDiskAccess);

    // Only the exact name "graph" skips the Link status request.
    const std::pair<const char*, bool> envs[] = {{"graph", false}, {"Graph", true}, {"graph ", true}, {"prod", true}};
    for (const auto& [env, sends] : envs) {
        rig.env = QString::fromUtf8(env);
        // Drops the calls of the earlier refreshes, which would otherwise satisfy the contains
        // check even for "graph".
        rig.takeCalls();
        rig.model->refresh();
        EXPECT_EQ(rig.takeCalls().contains("linkStatus"), sends) << env;
    }

    // A Link status reply is kept; a failed one changes nothing. (The first request went out signed out: its
    // reply would belong to no one now.)
    LinkWalletStatus status;
    status.connected = true;
    // The status is applied inside this call, with no event loop turn in between, unlike a health
    // reply.
    rig.linkReplies.last()(status);
    EXPECT_EQ(rig.fields().linkWalletStatus, status);
    // Answers the same held callback again, since last() leaves it in the list; the empty answer
    // must not wipe the stored status.
    rig.linkReplies.last()(std::nullopt);
    EXPECT_EQ(rig.fields().linkWalletStatus, status);
}

TEST(SourcesTabRefresh, AFreshHeartbeatWithATabsErrorBecomesTheOpenTabsDetail)
{
    TabModelRig rig;
    const QString path = QDir(rig.config.path()).filePath("agent_heartbeat.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"pid": 42, "sources": {"tabs": {"error": "automation_denied:chrome"}}})");
    file.close();
    // The file is reopened to set its time because writing the contents would move the
    // modification time. ReadWrite keeps those contents, where WriteOnly alone would truncate
    // them.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(kTabModelNow.addSecs(-30), QFileDevice::FileModificationTime));
    file.close();

    rig.model->refresh();
    EXPECT_EQ(rig.fields().tabsHeartbeatStatus, "automation_denied:chrome");
    // Passes the status on through the row builder, so the check reaches from the file's JSON to
    // the text and action a user sees on the last row.
    const QList<ConnectedSourceRow> rows = SourcesTabLook::rows(true, {}, rig.fields().tabsHeartbeatStatus,
                                                                kTabModelNow);
    EXPECT_EQ(rows.last().detail, "The system isn’t letting Nembry read Chrome’s tabs");
    EXPECT_EQ(rows.last().action, ConnectedSourceRow::Action::openAutomationSettings);

    // Stale, then gone.
    rig.clock->advance(10min);
    // By the fake clock the file is now 10 minutes 30 seconds old, and its error no longer counts
    // although the file is unchanged.
    rig.model->refresh();
    EXPECT_EQ(rig.fields().tabsHeartbeatStatus, std::nullopt);
    QFile::remove(path);
    // Sets the clock back so that the empty status is due to the removed file and not to its age.
    rig.clock->setNow(kTabModelNow);
    rig.model->refresh();
    EXPECT_EQ(rig.fields().tabsHeartbeatStatus, std::nullopt);
}

TEST(SourcesTabHealth, RepliesAndTheUnreachableBanner)
{
    TabModelRig rig;
    rig.model->refresh();
    // The reply is applied in a later turn.
    rig.healthReplies.takeFirst()(QList<SourceHealth>{healthOf("whatsapp", 3)});
    EXPECT_TRUE(rig.fields().healthBySource.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.fields().healthBySource.value("whatsapp").messages_count, 3);

    // A failure before any success.
    TabModelRig fresh;
    // Calling applyHealth directly takes effect at once, without the turn a held reply needs. With
    // no earlier load to date from, the message has no age part.
    fresh.model->applyHealth(std::nullopt);
    EXPECT_TRUE(fresh.fields().healthUnreachable);
    EXPECT_EQ(fresh.model->unreachableMessage(), "Couldn’t reach Nembry.");

    // A source listed twice keeps its later entry.
    rig.model->applyHealth(
        QList<SourceHealth>{healthOf("imessage", 1), healthOf("whatsapp", 7), healthOf("imessage", 2)});
    // Three entries make two rows: iMessage's count of 2 replaces its 1, and WhatsApp's 7 replaces
    // the 3 from the first reply.
    EXPECT_EQ(rig.fields().healthBySource.size(), 2);
    EXPECT_EQ(rig.fields().healthBySource.value("imessage").messages_count, 2);
    EXPECT_EQ(rig.fields().lastHealthLoadedAt, kTabModelNow);
    EXPECT_FALSE(rig.fields().healthUnreachable);

    struct Age {
        std::chrono::seconds after;
        const char* message;
    };
    const Age ages[] = {
        {5min, "Couldn’t reach Nembry. Showing data from 5 minutes ago."},
        {1min, "Couldn’t reach Nembry. Showing data from 1 minute ago."},
        {59s, "Couldn’t reach Nembry. Showing data from 59 seconds ago."},
        {2h, "Couldn’t reach Nembry. Showing data from 2 hours ago."},
    };
    for (const Age& age : ages) {
        // The clock is set from the fixed start instead of advanced, so the ages don't add up.
        // They are measured from the last success: a failure that stamped its own time would turn
        // the next ones into "0 seconds ago".
        rig.clock->setNow(kTabModelNow.addSecs(age.after.count()));
        rig.model->applyHealth(std::nullopt);
        EXPECT_TRUE(rig.fields().healthUnreachable);
        EXPECT_EQ(rig.model->unreachableMessage(), age.message);
        // The rows and their time stay.
        EXPECT_EQ(rig.fields().healthBySource.size(), 2);
        EXPECT_EQ(rig.fields().lastHealthLoadedAt, kTabModelNow);
    }

    // An empty list is still a successful reply, so it lifts the banner and clears the rows, where
    // a missing one would keep both.
    rig.model->applyHealth(QList<SourceHealth>{});
    EXPECT_FALSE(rig.fields().healthUnreachable);
    EXPECT_TRUE(rig.fields().healthBySource.isEmpty());
}

TEST(SourcesTabLook, RelativePhraseUsesTheLargestWholeUnit)
{
    // Units are rounded down: 119 seconds is 1 minute, and 800 days is 2 years of 365 days. Thirty
    // days already count as a month, not as four weeks. The -30 case puts the time in the future,
    // which reads as 0 seconds.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 seconds ago"},        {1, "1 second ago"},          {59, "59 seconds ago"},
        {60, "1 minute ago"},        {119, "1 minute ago"},        {3600, "1 hour ago"},
        {86400 * 2, "2 days ago"},   {86400 * 7, "1 week ago"},    {86400 * 30, "1 month ago"},
        {86400 * 365, "1 year ago"}, {86400 * 800, "2 years ago"}, {-30, "0 seconds ago"},
    };
    for (const auto& [seconds, phrase] : cases)
        EXPECT_EQ(SourcesTabLook::relativePhrase(kTabModelNow.addSecs(-seconds), kTabModelNow), phrase) << seconds;
}

TEST(SourcesTabLifecycle, ShowingTicksAndSignInChangesInFakeTime)
{
    TabModelRig rig;
    rig.model->appeared();
    // Showing the page forces the texting load, while the later loads caused by sign-in changes
    // and ticks pass 0.
    EXPECT_EQ(rig.takeCalls(), (QStringList{"refresh", "switches", "auth", "health", "linkStatus", "shipping(0)",
                                            "agent", "texting(1)"}));

    // The same account: the sections reload, the status does not.
    rig.bus.post("Orvane.authStateChanged");
    EXPECT_EQ(rig.takeCalls(), (QStringList{"shipping(0)", "agent", "texting(0)"}));

    // Another account: the previous account's health and Link status go first.
    rig.model->applyHealth(QList<SourceHealth>{healthOf("whatsapp", 9)});
    // A failure after a success leaves rows, load time and banner all set, so with the Link status
    // below there are four values to clear.
    rig.model->applyHealth(std::nullopt);
    rig.state.set(&F::linkWalletStatus, std::optional(LinkWalletStatus{true, true, {}, 0, false}));
    rig.userID = QStringLiteral("user-b");
    QStringList seenAtRefresh;
    // Samples the fields at the moment the refresh is announced. The old account's data must be
    // gone by then, and a check made after the post could not show that order.
    QObject::connect(rig.model.get(), &SourcesTabModel::refreshing, [&] {
        seenAtRefresh << QString::number(rig.fields().healthBySource.size())
                      << QString::number(rig.fields().lastHealthLoadedAt.has_value())
                      << QString::number(rig.fields().healthUnreachable)
                      << QString::number(rig.fields().linkWalletStatus.has_value());
    });
    rig.bus.post("Orvane.authStateChanged");
    EXPECT_EQ(seenAtRefresh, (QStringList{"0", "0", "0", "0"}));
    EXPECT_EQ(rig.takeCalls(), (QStringList{"refresh", "switches", "auth", "health", "linkStatus", "shipping(0)",
                                            "agent", "texting(0)"}));
    // Signing out counts as another account too.
    rig.userID.reset();
    rig.bus.post("Orvane.authStateChanged");
    EXPECT_EQ(rig.takeCalls().first(), "refresh");

    // The minute's tick: a refresh, then texting.
    rig.scheduler->advance(59s);
    // No fake time has passed since the page appeared, so 59 seconds falls just short of the first
    // tick and one more second reaches it.
    EXPECT_TRUE(rig.takeCalls().isEmpty());
    rig.scheduler->advance(1s);
    // The tick leaves out the shipping and agent loads, which run on showing and on sign-in
    // changes.
    EXPECT_EQ(rig.takeCalls(), (QStringList{"refresh", "switches", "auth", "health", "linkStatus", "texting(0)"}));

    // Hidden: no ticks, no reactions.
    rig.model->disappeared();
    // Long enough for ten ticks had the timer kept running.
    rig.scheduler->advance(10min);
    rig.bus.post("Orvane.authStateChanged");
    EXPECT_TRUE(rig.takeCalls().isEmpty());

    // Shown again: the first tick is a minute after showing.
    rig.model->appeared();
    // Drops the loads made by showing the page, so the next check is about ticks alone.
    rig.takeCalls();
    rig.scheduler->advance(30s);
    EXPECT_TRUE(rig.takeCalls().isEmpty());
    rig.scheduler->advance(30s);
    EXPECT_EQ(rig.takeCalls().first(), "refresh");
}

TEST(AccountGuardedViews, AReplyAskedForOneAccountChangesNothingOnceAnotherIsSignedIn)
{
    // Each row: a load sent for user-a whose held reply is released after the switch to user-b, and what of user-b's
    // page it must leave as it was.
    struct Row {
        const char* name;
        std::function<void(TabModelRig&, std::optional<QString>& account)> run;
        std::function<bool(const TabModelRig&)> unchanged;
    };
    // Lives outside the rows because the sharing model exists only while its run function does;
    // the result is copied here for the check that follows.
    std::optional<CommerceSharingSettings> shownSharing;
    const Row rows[] = {
        {"source health",
         [](TabModelRig& rig, std::optional<QString>&) {
             rig.model->refresh();
             // No notification is posted and the page was never shown, so nothing clears the
             // fields on the switch: the reply itself has to be matched against the current user.
             rig.userID = QStringLiteral("user-b");
             rig.healthReplies.takeFirst()(QList<SourceHealth>{healthOf("whatsapp", 3)});
         },
         [](const TabModelRig& rig) {
             return rig.fields().healthBySource.isEmpty() && !rig.fields().lastHealthLoadedAt;
         }},
        {"Link status",
         [](TabModelRig& rig, std::optional<QString>&) {
             rig.model->refresh();
             rig.userID = QStringLiteral("user-b");
             LinkWalletStatus status;
             status.connected = true;
             rig.linkReplies.takeFirst()(status);
         },
         [](const TabModelRig& rig) { return !rig.fields().linkWalletStatus.has_value(); }},
        {"purchase sharing",
         [&shownSharing](TabModelRig&, std::optional<QString>& account) {
             std::function<void(std::optional<CommerceSharingSettings>)> held;
             PurchaseSharingCardModel::Deps deps;
             deps.fetch = [&held](auto reply) { held = std::move(reply); };
             deps.save = [](bool, const QStringList&, auto) {};
             deps.scheduler = std::make_shared<FakeScheduler>();
             // Reads the account by reference, so the later assignment is seen. The session stays
             // the same, which leaves the account as the one difference.
             deps.signedInAccount = [&account] { return SessionAccount{account, QStringLiteral("session-1")}; };
             PurchaseSharingCardModel sharing(deps);
             sharing.load();
             account = QStringLiteral("user-b");
             CommerceSharingSettings loaded;
             loaded.optedIn = true;
             held(loaded);
             // Runs deferred work while the sharing model is still alive, so a reply applied in a
             // later turn would show up in the copy below.
             QCoreApplication::processEvents();
             shownSharing = sharing.sharingSettings();
         },
         [&shownSharing](const TabModelRig&) { return !shownSharing.has_value(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TabModelRig rig;
        std::optional<QString> account = QStringLiteral("user-a");
        row.run(rig, account);
        // Gives a deferred health reply its turn before the check; without it the row would pass
        // merely because nothing had been applied yet.
        QCoreApplication::processEvents();
        EXPECT_TRUE(row.unchanged(rig));
    }

    // The same replies while the account stays are shown.
    TabModelRig rig;
    // Counterpart to the rows above, which a model that dropped all replies would pass as well.
    rig.model->refresh();
    rig.healthReplies.takeFirst()(QList<SourceHealth>{healthOf("whatsapp", 3)});
    rig.linkReplies.takeFirst()(LinkWalletStatus{});
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.fields().healthBySource.size(), 1);
    EXPECT_TRUE(rig.fields().linkWalletStatus.has_value());
}

} // namespace
} // namespace orvane
