/*
 * Fills the ShellServices table with callbacks bound to the real singletons, platform calls and
 * free functions, so that code holding the table reaches them only through it. live() makes the
 * updater, the scheduler and the agent manager at once, and the callbacks share them through
 * captured pointers. Targets such as EngineClient::shared() and AppDelegate::shared() are looked
 * up inside the callbacks, at the time of the call. Work on keychain items is posted to the
 * keychain queue, with its inputs mostly read beforehand on the calling thread. useAgentManager()
 * sets the agent callbacks as one group.
 */
#include "shell/ShellServices.h"

#include "NativeHost.h"
#include "account/AccountIdentity.h"
#include "account/AccountLocalWipe.h"
#include "account/AuthManager.h"
#include "account/DiscoveryConsent.h"
#include "account/LinkCardCleanup.h"
#include "account/LoginCodeCleanup.h"
#include "account/SettingsAccountActions.h"
#include "agent/AgentDaemonScanner.h"
#include "agent/AgentProcessManager.h"
#include "agent/FeatureMigrationManager.h"
#include "canvas/CanvasWindowView.h"
#include "checkout/ExecutorOrderWatcher.h"
#include "config/Analytics.h"
#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/time/AppTimeZone.h"
#include "foundation/time/Scheduler.h"
#include "onboarding/SetupWizardView.h"
#include "platform/ChildProcess.h"
#include "platform/DesktopBuyShortcut.h"
#include "platform/Updater.h"
#include "platform/core/Bundle.h"
#include "platform/core/KeychainQueue.h"
#include "platform/core/Paths.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"
#include "settings/TimeZoneReporter.h"
#include "shell/AppDelegate.h"
#include "shell/AppRelocation.h"
#include "shell/QuitQuestion.h"
#include "shell/RetiredCleanups.h"
#include "shell/SingleInstance.h"
#include "shell/UpdateRelaunchMark.h"
#include "sources/ShoppingAgentSetup.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVFonts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

namespace orvane {

// Points the whole group at one manager, so that start, watchdog, stop and quit act on the same
// processes; replacing a single callback would split them. Each callback holds a share of the
// manager, which therefore lives as long as a copy of the table does.
void ShellServices::useAgentManager(std::shared_ptr<AgentProcessManager> manager)
{
    agentManager = manager;
    // start() records the intent and takes the epoch itself. The termination pass and a sign-out clear
    // the intent first, so a start still queued then is dropped.
    startAgentWatchdog = [manager] { manager->startWatchdog(); };
    endLeftoverAgentProcesses = [manager] { manager->endLeftoverProcesses(); };
    startAgent = [manager] { manager->start(); };
    checkAgentWatchdog = [manager] { manager->checkWatchdog(); };
    // Reaches only the lifecycle gate, apart from stop(), so the intent can be withdrawn ahead of
    // the stop itself.
    endAgentIntent = [manager] { manager->lifecycleGate().requestStop(); };
    stopAgent = [manager] { manager->stop(); };
    endStoppedAgentAtQuit = [manager] { manager->endStoppedChildrenAtQuit(); };
    // The child is moved on, so this callback keeps no share of it.
    addExitingChild = [manager](std::shared_ptr<ChildProcess> child) {
        manager->exitingChildren().add(std::move(child));
    };
}

// The table is returned by value, and copies of it still share one updater, one scheduler and one
// agent manager.
ShellServices ShellServices::live()
{
    ShellServices s;
    // Created without starting; the launch starts it for a real bundle only.
    auto updater = std::shared_ptr<UpdaterController>(UpdaterController::live(&UpdateRelaunchMark::shared()));
    auto scheduler = Scheduler::live();

    // Seconds since the epoch with the milliseconds as a fraction: 1500 ms gives 1.5.
    s.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    s.bundlePath = [] { return Bundle::main().bundlePath(); };
    // The "orvane::" is needed here and below wherever a free function has the name of a member:
    // inside this member function the plain name would find the std::function member instead.
    s.launchReason = [](bool relaunchedForUpdate) { return orvane::launchReason(relaunchedForUpdate); };
    s.isQASidecar = [] { return orvane::isQASidecar(); };

    s.showInstallPrompt = [] {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->showInstallPrompt();
    };
    // Without a delegate the answer is true, so the launch is not held back by a check that could
    // not be made.
    s.resolveSingleInstance = [](LaunchReason reason) {
        AppDelegate* delegate = AppDelegate::shared();
        return !delegate || SingleInstance::resolve(reason, *delegate);
    };
    // Without a delegate the answer is false: nothing was relocated.
    s.relocateIfNeeded = [](LaunchReason reason) {
        AppDelegate* delegate = AppDelegate::shared();
        return delegate && AppRelocation::relocateIfNeeded(reason, *delegate);
    };

    s.configureAnalytics = [] { orvane::configureAnalytics(); };
    s.applyAppearance = [] { applyAppAppearance(*Defaults::standard()); };
    s.registerFonts = [] { registerBundledFonts(); };
    // The same controller that startUpdater and scheduleUpdateFollowUp use, so its state is that
    // of the updater that was started.
    s.updaterController = updater;
    s.startUpdater = [updater] { updater->startUpdater(); };
    s.scheduleUpdateFollowUp = [updater, scheduler] { orvane::scheduleUpdateFollowUp(updater->updater(), *scheduler); };

    s.sessionUserID = [] { return currentSessionAccount(); };
    s.migrateLegacyDiscoveryConsent = [](const std::optional<QString>& userID, bool onboarded) {
        orvane::migrateLegacyDiscoveryConsent(userID, onboarded, *Defaults::standard());
    };
    s.cleanUpRetiredDeviceKey = [] {
        orvane::cleanUpRetiredDeviceKey(Defaults::standard(), std::nullopt, &Keychain::deleteItem);
    };
    s.cleanUpOverlayState = [] { orvane::cleanUpOverlayState(Defaults::standard(), Paths::logsDirectory()); };

    s.currentAccountIdentity = [] { return orvane::currentAccountIdentity(); };
    s.forgetPendingWipe = [](const AccountIdentity& live) {
        AccountLocalWipe::forgetPending(live.userID, live.ownerNamespace, *Defaults::standard());
    };
    s.listAgentDaemons = [] { return orvane::listAgentDaemons(); };
    // The path and start time go along with the pid because the system may give a pid to another
    // process once the first has ended; the pid alone does not identify the daemon.
    s.terminateStale = [](qint32 pid, const QString& path, quint64 startTime, double grace) {
        AgentDaemonScanner::terminateStale(pid, ProcessIdentity{path, startTime}, &AgentDaemonScanner::identity,
                                           &AgentDaemonScanner::systemKill, grace);
    };
    // Blocks the calling thread. The value is cut to whole milliseconds: 0.25 sleeps 250 ms,
    // 0.0005 gives 0.
    s.sleep = [](double secondsToSleep) { QThread::msleep(static_cast<unsigned long>(secondsToSleep * 1000)); };
    s.runAccountLocalWipe = [](const StringDictionary& entry) {
        return AccountLocalWipe::run(entry, orvane::configDirectory(),
                                     &AccountLocalWipe::removePurchaseApprovalKeyInTurn, orvane::apiBaseURL());
    };

    const QString tidyUp = QString::fromLatin1(KeychainPurpose::tidyUp);
    // The home folder is a capture of the inner lambda, so it is read when the callback is called,
    // on the caller's thread, and not when the queue reaches the task.
    s.finishPendingLinkCardCleanup = [tidyUp] {
        KeychainQueue::shared().post(tidyUp, [home = agentHomeDirectory()] {
            orvane::finishPendingLinkCardCleanup(*Defaults::standard(), home);
        });
    };
    // The folders, the service and the time are likewise fixed at the call: a task that waits in
    // the queue still works with the moment it was asked for. "now" is a copy of the callback set
    // above, so replacing s.now later does not change the clock used here.
    s.finishPendingLoginCodeCleanup = [tidyUp, now = s.now](const std::optional<QString>& signedInUserID) {
        KeychainQueue::shared().post(tidyUp, [signedInUserID, folder = configDirectory(),
                                              service = agentKeychainService(),
                                              used = NativeHost::Dependencies::usedLoginCodeDirectory(), at = now()] {
            orvane::finishPendingLoginCodeCleanup(signedInUserID, *Defaults::standard(), folder, service, used, at);
        });
    };
    // The teardown runs in the keychain queue's order with the other tidy-up work, and its result
    // is what "answer" receives.
    s.shoppingAgentTeardown = [tidyUp](std::function<void(bool)> answer) {
        KeychainQueue::shared().call<bool>(
            nullptr, tidyUp, [] { return ShoppingAgentSetup::teardown(); }, std::move(answer));
    };
    s.refreshShoppingAgent = [] { ShoppingAgentSetup::refresh(EngineClient::shared()); };
    s.resumePurchases = [] { ExecutorOrderWatcher::shared().resume(); };

    // The shared client is created on first use, on the GUI thread.
    s.isAuthenticated = [] { return EngineClient::shared().isAuthenticated(); };
    s.setLocalAgentStateNotAuthenticated = [] {
        EngineClient::shared().setLocalAgentState(LocalAgentState::notAuthenticated());
    };

    // The supervisor publishes to the shared client and asks it whether the user is signed in.
    AgentProcessManager::Dependencies agentDependencies = AgentProcessManager::Dependencies::live();
    // These three replace the live defaults and must be set before the manager is made, since the
    // dependencies are moved into it.
    agentDependencies.localAgentState = [] { return EngineClient::shared().localAgentState(); };
    agentDependencies.setLocalAgentState = [](const LocalAgentState& state) {
        EngineClient::shared().setLocalAgentState(state);
    };
    agentDependencies.isAuthenticated = [] { return EngineClient::shared().isAuthenticated(); };
    s.useAgentManager(std::make_shared<AgentProcessManager>(std::move(agentDependencies)));

    s.startFeatureMigrationChecks = [] { FeatureMigrationManager::shared().startPeriodicChecks(); };
    s.checkFeatureMigrations = [] { FeatureMigrationManager::shared().checkAndApply(); };
    s.terminateFeatureProcesses = [] { return FeatureMigrationManager::shared().terminateFeatureProcesses(); };

    s.syncLaunchAtLogin = [] {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->syncLaunchAtLogin();
    };
    // Takes a copy of checkFeatureMigrations as it is now, so this must come after that callback
    // is set; a replacement made later in the table is not seen here.
    s.syncDiscoveryConsent = [checkFeatureMigrations = s.checkFeatureMigrations] {
        DiscoveryConsentSync sync = DiscoveryConsentSync::live();
        sync.checkFeatureMigrations = checkFeatureMigrations;
        orvane::syncDiscoveryConsent(sync);
    };
    s.startTimeZoneReporter = [] { TimeZoneReporter::start(); };
    s.serveBuyShortcut = [](std::function<void(const QUrl&)> open) {
        // KRunner belongs to Plasma, so on other desktops nothing is registered and "open" is
        // dropped.
        if (DesktopBuyShortcut::current() != DesktopBuyShortcut::Desktop::plasma)
            return;
        // Lives as long as the application: KRunner may ask at any time.
        auto* runner = new KRunnerBuyRunner(std::move(open), QCoreApplication::instance());
        // A runner that could not be served would otherwise stay with the application for the rest
        // of the run.
        if (!runner->serve())
            delete runner;
    };
    s.routeSourcesAtLaunch = [](const std::optional<QString>& userID) {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->routeSourceSettings(userID);
    };

    s.observeAuthState = [](QObject* context, std::function<void(const QVariantMap&)> handler) {
        NotificationBus::defaultBus().observe(QString::fromLatin1(kAuthStateChangedNotification), context,
                                              std::move(handler));
    };
    s.refreshSourceSettings = [](SourceSettingsStore::Continuation then) {
        SourceSettingsStore::shared().refresh(std::move(then));
    };
    s.resetSourceSettings = [] { SourceSettingsStore::shared().reset(); };
    s.resetAuthManager = [] { AuthManager::shared().resetForAccountChange(); };
    s.forgetShownAccount = [] { SettingsAccountActions::forgetShownAccount(); };
    s.finishInterruptedSignOut = [] {
        (void)SettingsAccountActions::finishInterruptedSignOut(EngineClient::shared(), AppDelegate::shared());
    };
    s.clearAppTimeZone = [] { setAppTimeZone(std::nullopt); };
    s.applyPinnedTimeZone = [](const std::optional<QString>& account) {
        orvane::applyPinnedTimeZone(account, *Defaults::standard());
    };
    s.reportTimeZoneNow = [] { TimeZoneReporter::reportNow(); };

    // This view and the canvas view are made without a parent, so the caller takes ownership of
    // them.
    s.makeWizardView = [](std::function<void()> completion) -> QWidget* {
        return new SetupWizardView(EngineClient::shared(), std::move(completion));
    };
    s.makeCanvasView = []() -> QWidget* { return new CanvasWindowView(); };
    // The available geometry leaves out desktop panels: a 1920x1080 screen with a 40-pixel panel
    // along the bottom gives 1920x1040. With no screen connected there is no size, and the caller
    // has to do without one.
    s.mainScreenVisibleSize = []() -> std::optional<QSize> {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            return screen->availableGeometry().size();
        return std::nullopt;
    };
    // May return with the application still running: with a purchase under way the user is asked
    // first, and Cancel keeps it open. Code that must end the application regardless cannot use
    // this.
    s.quit = [] { quitAfterAsking(); };

    // False without a delegate, which tells the caller that the URLs were not handed over.
    s.forwardURLs = [](const QList<QUrl>& urls) {
        AppDelegate* delegate = AppDelegate::shared();
        return delegate && SingleInstance::forwardURLs(urls, *delegate);
    };
    s.isConnected = [] { return EngineClient::shared().isConnected(); };
    s.jotRackItem = [](const QString& text, const QString& source,
                       std::function<void(RequestOutcome<QList<RackCard>>)> completion) {
        // Narrows the engine's answer to what the table promises: of a successful jot only the
        // cards are passed on, and a failure goes through with its error unchanged. The completion
        // is moved into the inner callback, so it lives as long as the request holds that, and it
        // is called once for each outcome.
        EngineClient::shared().jotRackItem(
            text, source, [completion = std::move(completion)](RequestOutcome<EngineClient::RackJot> outcome) {
                if (outcome)
                    completion(outcome->cards);
                else
                    completion(std::unexpected(outcome.error()));
            });
    };
    s.dismissRackCard = [](const RackCard& card) { EngineClient::shared().dismissRackCard(card); };
    s.captureAnalyticsEvent = [](const QString& name, const QVariantMap& properties) {
        orvane::captureAnalyticsEvent(name, properties);
    };
    return s;
}

} // namespace orvane
