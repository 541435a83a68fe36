/*
 * Runs the desktop shell from launch to quit. The launch routine goes through its steps in a fixed
 * order, and its early returns leave a copy that must not run without agent, observers or first
 * window. After that, account changes start or stop the agent, and two event filters follow the
 * windows: one on the application picks the activation policy, the other clears the slot of a
 * closed wizard or canvas window. Command links end in a window, a sign-in callback or a purchase
 * search. Searches from links share one counter, so a newer link outdates the older one's timers
 * and replies. Outside work goes mostly through ShellServices, and flags that outlast a run are
 * kept in Defaults.
 */
#include "shell/AppDelegate.h"

#include "buyer/BuyerWindowController.h"
#include "canvas/CanvasKeyRouter.h"
#include "canvas/CanvasState.h"
#include "checkout/ExecutorOrderLedger.h"
#include "commerce/PurchaseSearchRule.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/log/Log.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/Scheduler.h"
#include "platform/ChildProcess.h"
#include "platform/InstalledCopy.h"
#include "platform/LoginItemService.h"
#include "platform/WebAuthSession.h"
#include "platform/gui/ActivationPolicy.h"
#include "platform/gui/AlertPresenter.h"
#include "platform/gui/PermissionsManager.h"
#include "platform/gui/WindowPlacement.h"
#include "settings/SettingsSaveNotice.h"
#include "sheets/BasketPurchaseSheetController.h"
#include "shell/InstallPrompt.h"
#include "shell/ShellLog.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QScreen>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

const QString kBuyAlertMessage = QStringLiteral("Buy with Nembry");
const QString kBuyWhatText = QStringLiteral("Type what you want to buy, e.g. “airpods pro 2”.");
const QString kSignInFirstText = QStringLiteral("Sign in to Nembry from its tray icon first.");
const QString kServerUnreachableText = QStringLiteral("Nembry can’t reach the server right now.");

// Logged both when the process list can't be read and when a process outlives the attempt to end
// it; in either case the wipe stays pending.
const char* const kDeferralLine = "[Orvane] a previous agent process is still running; deleted-account wipe deferred";

// Accepts null, because showOnboarding logs the window before it knows whether there is one.
QString windowDescription(const QWidget* window)
{
    if (!window)
        return QStringLiteral("nil");
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(window->metaObject()->className()), window->windowTitle());
}

} // namespace

// The save notice is built from the members, not from the parameters, which have been moved from
// by then. That works only while m_defaults and m_scheduler are declared before
// m_settingsSaveNotice in the class.
AppDelegate::AppDelegate(ShellServices services, std::shared_ptr<Defaults> defaults,
                         std::shared_ptr<Scheduler> scheduler, ActivationPolicy& policy, QObject* parent)
    : AppActions(parent)
    , m_services(std::move(services))
    , m_defaults(std::move(defaults))
    , m_scheduler(std::move(scheduler))
    , m_policy(policy)
    , m_permissionsManager(std::make_unique<PermissionsManager>())
    , m_settingsSaveNotice(std::make_unique<SettingsSaveNotice>(m_defaults, m_scheduler))
    , m_windowDelegate(this)
{
    // The purchases the user approved keep a file of their own, whose troubles are told as the settings' are.
    if (m_defaults == Defaults::standard()) {
        // When the purchases store is the settings store itself, the first notice already covers
        // it and a second would report the same trouble twice.
        if (std::shared_ptr<Defaults> purchases = ExecutorOrderLedger::purchasesStore(); purchases != m_defaults)
            m_purchasesSaveNotice = std::make_unique<SettingsSaveNotice>(purchases, m_scheduler, nullptr, nullptr,
                                                                         SettingsSaveNotice::Subject::purchases);
    }
    // On this desktop the quit key belongs to no menu: it works from every window.
    const QPointer<AppDelegate> self(this);
    addQuitKeys(this, [self] {
        if (self && self->m_services.quit)
            self->m_services.quit();
    });
}

AppDelegate::~AppDelegate()
{
    // The application object may already be gone at this point, and the filter is on it only if
    // the launch got as far as installWindowObservers.
    if (qApp && m_observing)
        qApp->removeEventFilter(this);
    // Both windows are made without a parent, so nothing else deletes them. The guarded pointers
    // read null if a window has gone already, and the filter object the windows point to is still
    // alive here.
    delete m_onboardingWindow.data();
    delete m_graphWindow.data();
}

// Null when no actions are set or when they are of another class.
AppDelegate* AppDelegate::shared()
{
    // The application's actions are its delegate's; set as it is made, cleared as it goes.
    return qobject_cast<AppDelegate*>(AppActions::shared());
}

// An unset value reads as false, so a first run goes to the wizard.
bool AppDelegate::hasCompletedOnboarding() const
{
    return m_defaults->boolValue(QString::fromLatin1(kHasCompletedOnboardingKey)).value_or(false);
}

void AppDelegate::setHasCompletedOnboarding(bool done)
{
    m_defaults->setBool(QString::fromLatin1(kHasCompletedOnboardingKey), done);
}

// An unset value reads as true: launching at login is on until the user turns it off, though
// syncLaunchAtLogin registers nothing before onboarding is done.
bool AppDelegate::launchAtLoginPref() const
{
    return m_defaults->boolValue(QString::fromLatin1(kLaunchAtLoginEnabledKey)).value_or(true);
}

void AppDelegate::setLaunchAtLoginPref(bool on)
{
    m_defaults->setBool(QString::fromLatin1(kLaunchAtLoginEnabledKey), on);
}

// Holds what the system has registered, as far as is known, and not the saved preference. The
// signal goes out only on a real change, so setting the same state again is silent.
void AppDelegate::setLaunchAtLogin(bool on)
{
    if (m_launchAtLogin == on)
        return;
    m_launchAtLogin = on;
    emit launchAtLoginChanged(on);
}

// Asked again by the later entry points, since a copy that stopped at the install prompt still
// receives activation, links and quit without having set anything up.
bool AppDelegate::isTransient() const
{
    return isRunningFromTransientLocation(m_services.bundlePath());
}

void AppDelegate::applicationDidFinishLaunching()
{
    // 1. The update relaunch mark is read once and never survives the launch.
    const QString markKey = QString::fromLatin1(kUpdateRelaunchMarkedAtKey);
    const std::optional<double> mark = m_defaults->doubleValue(markKey);
    // Removed before the early returns below, so even a launch that ends at the install prompt
    // uses the mark up.
    m_defaults->remove(markKey);
    const bool relaunchedForUpdate = isRecentUpdateRelaunchMark(mark, m_services.now());

    // 2, 3.
    const LaunchReason reason = m_services.launchReason(relaunchedForUpdate);
    // Also tells keyringReopened that the launch has begun.
    m_launchReason = reason;
    qCInfo(lcLaunch, "launch reason: %s", qUtf8Printable(launchReasonText(reason)));
    const QString bundlePath = m_services.bundlePath();
    systemLog(QStringLiteral("[Orvane] applicationDidFinishLaunching bundlePath=") + bundlePath);

    // 4-6: steps that may end this copy's launch.
    if (isRunningFromTransientLocation(bundlePath)) {
        m_services.showInstallPrompt();
        return;
    }
    // Leaving here or at the relocation below means no analytics, no updater, no agent, no account
    // observer and no window filter in this process.
    if (!m_services.resolveSingleInstance(reason))
        return;
    if (m_services.relocateIfNeeded(reason))
        return;

    // 7.
    m_services.configureAnalytics();
    m_services.applyAppearance();
    m_services.registerFonts();

    // 8. A bare executable (development) has no updater.
    if (QFileInfo(bundlePath).suffix() == QLatin1String("app")) {
        m_services.startUpdater();
        if (reason == LaunchReason::update)
            m_services.scheduleUpdateFollowUp();
    }

    // A sign-out cut short is finished before anything reads the session.
    m_services.finishInterruptedSignOut();

    // 9.
    const std::optional<QString> userID = m_services.sessionUserID();
    m_services.migrateLegacyDiscoveryConsent(userID, hasCompletedOnboarding());

    // 10. Whatever an earlier run killed outright left of the agent goes before anything new runs.
    if (m_services.endLeftoverAgentProcesses)
        m_services.endLeftoverAgentProcesses();
    m_services.startAgentWatchdog();
    m_services.cleanUpRetiredDeviceKey();
    m_services.cleanUpOverlayState();
    m_defaults->remove(QString::fromLatin1(kDismissedQueueNoticeFilesKey));

    // 11-14. The wipe runs before the agent starts so it cannot write into a deleted account.
    finishPendingWipes();
    m_services.finishPendingLinkCardCleanup();
    m_services.finishPendingLoginCodeCleanup(m_services.sessionUserID());
    retryPendingTeardown();

    // 15.
    if (m_services.isAuthenticated()) {
        // The sidecar skips only the agent's start; the refresh and the purchases below still run
        // for it.
        if (m_services.isQASidecar())
            systemLog(QStringLiteral("[QA sidecar] skipped start()"));
        else
            m_services.startAgent();
        m_services.refreshShoppingAgent();
        m_services.resumePurchases();
    } else {
        m_services.setLocalAgentStateNotAuthenticated();
    }

    // 16, 17.
    m_services.startFeatureMigrationChecks();
    m_services.checkFeatureMigrations();
    m_services.syncLaunchAtLogin();
    m_services.syncDiscoveryConsent();
    m_services.startTimeZoneReporter();
    const QPointer<AppDelegate> receiver(this);
    // The shortcut takes the same path as any other link, including the transient check and the
    // forwarding in openURLs.
    m_services.serveBuyShortcut([receiver](const QUrl& url) {
        if (receiver)
            receiver->openURLs({url});
    });

    // 18. Account changes; window became-key and will-close of every window reach the delegate through one filter.
    m_services.observeAuthState(this, [this](const QVariantMap& userInfo) { handleAuthStateChanged(userInfo); });
    // Installed before the first window is made, so that window's activation is seen as well.
    installWindowObservers();

    // 19. The first window.
    const QPointer<AppDelegate> self(this);
    // An onboarded, signed-in user gets delayed source routing, and the canvas at once only if the
    // user started the app; other launch reasons open no window here. Everyone else gets the
    // wizard after the same delay, whatever the reason.
    if (hasCompletedOnboarding() && m_services.isAuthenticated()) {
        m_scheduler
            ->after(seconds(kLaunchRoutingDelaySeconds), this,
                    [self] {
                        if (self)
                            self->launchRouting();
                    })
            .detach();
        if (reason == LaunchReason::user)
            showGraph();
    } else {
        m_scheduler
            ->after(seconds(kLaunchRoutingDelaySeconds), this,
                    [self] {
                        if (self)
                            self->showOnboarding();
                    })
            .detach();
    }
}

void AppDelegate::launchRouting()
{
    const AccountIdentity identity = m_services.currentAccountIdentity();
    m_services.routeSourcesAtLaunch(identity.userID);
}

void AppDelegate::handleAuthStateChanged(const QVariantMap& userInfo)
{
    const QVariant value = userInfo.value(QStringLiteral("authenticated"));
    // The flag counts only if it really is a boolean; a missing or differently typed value falls
    // back to asking the service.
    const bool authenticated = value.typeId() == QMetaType::Bool ? value.toBool() : m_services.isAuthenticated();
    if (authenticated)
        signedIn();
    else
        signedOut();
}

void AppDelegate::signedOut()
{
    // The intent goes first, so a start still queued for the old account is dropped.
    m_services.endAgentIntent();
    m_services.stopAgent();
    m_services.resetSourceSettings();
    m_services.resetAuthManager();
    // Whatever ended the session (the user, the servers), nothing of the account stays on screen.
    m_services.forgetShownAccount();
    // With the routed account forgotten, the next sign-in asks for source settings again, even if
    // it is the same account.
    m_sourcesRoutedFor.reset();
    m_services.clearAppTimeZone();
    // These children may still be running when the call returns, so they are handed on instead of
    // being dropped as they are at quit.
    for (const std::shared_ptr<ChildProcess>& child : m_services.terminateFeatureProcesses())
        m_services.addExitingChild(child);
    m_services.setLocalAgentStateNotAuthenticated();
}

void AppDelegate::signedIn()
{
    const AccountIdentity identity = m_services.currentAccountIdentity();
    // Someone who signs back in to an account keeps its local data, so the wipe recorded for it is
    // dropped before the agent starts working there.
    m_services.forgetPendingWipe(identity);
    m_services.startAgent();
    m_services.checkFeatureMigrations();
    // Repeated notices for an account already routed do not ask again. An account without an id is
    // not routed at all.
    if (identity.userID && m_sourcesRoutedFor != identity.userID)
        routeSourceSettings(identity.userID);
    m_services.syncDiscoveryConsent();
    m_services.applyPinnedTimeZone(m_services.sessionUserID());
    m_services.reportTimeZoneNow();
    m_services.refreshShoppingAgent();
    m_services.resumePurchases();
}

// Marks the account as routed only when settings arrive. A failed reply leaves the mark as it was,
// so the next sign-in notice tries again.
void AppDelegate::routeSourceSettings(const std::optional<QString>& userID)
{
    const QPointer<AppDelegate> self(this);
    m_services.refreshSourceSettings([self, userID](const std::optional<SourceSettings>& settings) {
        if (!self || !settings)
            return;
        self->m_sourcesRoutedFor = userID;
        // The user may have signed out while the reply was on its way, so the session is checked
        // again before the wizard is opened.
        if (self->m_services.isAuthenticated() && !settings->recorded)
            self->showOnboarding();
    });
}

// Brings the system's login item in line with the saved preference, and the shown state in line
// with the system. It changes the registration only when the two disagree.
void AppDelegate::syncLaunchAtLogin()
{
    if (m_services.isQASidecar()) {
        systemLog(QStringLiteral("[QA sidecar] skipped syncLaunchAtLogin()"));
        return;
    }
    const std::shared_ptr<LoginItemService> loginItem = LoginItemService::current();
    const bool registered = loginItem->isEnabled();
    // Set before the onboarding check, so the shown state is right even when nothing may be
    // registered yet.
    setLaunchAtLogin(registered);
    // Nothing is registered before the user finished onboarding.
    if (!hasCompletedOnboarding())
        return;
    const bool wanted = launchAtLoginPref();
    // With no saved preference and no login item, wanted is true and registered is false, so the
    // item is registered. With the preference off and an item present, it is removed. A failure is
    // only logged: the shown state keeps what the system reported and the next sync tries again.
    if (wanted && !registered) {
        if (const auto done = loginItem->registerItem()) {
            setLaunchAtLogin(true);
            systemLog(QStringLiteral("[Orvane] Launch at Login registered successfully"));
        } else {
            systemLog(QStringLiteral("[Orvane] Launch at Login registration failed: ") + done.error());
        }
    } else if (!wanted && registered) {
        if (const auto done = loginItem->unregisterItem()) {
            setLaunchAtLogin(false);
            systemLog(QStringLiteral("[Orvane] Launch at Login unregistered (user preference)"));
        } else {
            systemLog(QStringLiteral("[Orvane] Launch at Login unregister failed: ") + done.error());
        }
    }
}

// Turns over the shown state, not the saved preference. The preference is written only after the
// system has accepted the change, so a failure leaves both as they were and a later sync does not
// work against the user.
void AppDelegate::toggleLaunchAtLogin()
{
    const std::shared_ptr<LoginItemService> loginItem = LoginItemService::current();
    const bool turnOn = !m_launchAtLogin;
    const auto done = turnOn ? loginItem->registerItem() : loginItem->unregisterItem();
    if (!done) {
        systemLog(QStringLiteral("[Orvane] Launch at Login toggle failed: ") + done.error());
        return;
    }
    setLaunchAtLogin(turnOn);
    setLaunchAtLoginPref(turnOn);
    systemLog(turnOn ? QStringLiteral("[Orvane] Launch at Login registered")
                     : QStringLiteral("[Orvane] Launch at Login unregistered"));
}

// Runs the local wipes left over from earlier runs, but only once no agent process remains,
// because a live one could write the data back. Each early return after the list is read leaves
// the stored entries in place for a later launch.
void AppDelegate::finishPendingWipes()
{
    const QString key = QString::fromLatin1(kAccountLocalWipePendingKey);
    if (!m_defaults->value(key).isArray())
        return;

    // The signed-in account is taken off the list first, so data in use is not wiped. The list is
    // then read anew, since this call may have changed it.
    const AccountIdentity identity = m_services.currentAccountIdentity();
    m_services.forgetPendingWipe(identity);

    // A list that doesn't parse as string dictionaries counts as empty: nothing is wiped and the
    // stored value is left alone.
    const QList<StringDictionary> entries = stringDictionaries(m_defaults->value(key).toArray())
                                                .value_or(QList<StringDictionary>());
    if (entries.isEmpty())
        return;

    // No value means the processes could not be listed, which is not the same as an empty list and
    // must not let the wipe go ahead.
    const std::optional<DaemonList> daemons = m_services.listAgentDaemons();
    if (!daemons) {
        systemLog(QString::fromLatin1(kDeferralLine));
        return;
    }
    // Only processes with the agent's file name are ended. Others in the list are left running,
    // yet they still count in noAgentDaemonLeft and put the wipe off. The path and start time go
    // along because a process id alone can be reused.
    for (const auto& daemon : *daemons) {
        if (QFileInfo(daemon.identity.executablePath).fileName()
            == QLatin1String(AgentDaemonScanner::kAgentExecutableName))
            m_services.terminateStale(daemon.pid, daemon.identity.executablePath, daemon.identity.startTime, 2.0);
    }
    if (!noAgentDaemonLeft()) {
        systemLog(QString::fromLatin1(kDeferralLine));
        return;
    }

    QList<StringDictionary> retained;
    // A true result means the entry has to be kept, not that the wipe succeeded. Of three entries
    // with one returning true, that one is written back; if none does, the key is removed.
    for (const StringDictionary& entry : entries) {
        if (m_services.runAccountLocalWipe(entry))
            retained.append(entry);
    }
    if (retained.isEmpty())
        m_defaults->remove(key);
    else
        m_defaults->set(key, jsonArray(retained));
}

// Looks up to four times with 0.2 s between looks, so an ending process has about 0.6 s to go. A
// failed listing counts as a process still there, which errs on the side of putting the wipe off.
bool AppDelegate::noAgentDaemonLeft()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<DaemonList> daemons = m_services.listAgentDaemons();
        if (daemons && daemons->isEmpty())
            return true;
        m_services.sleep(0.2);
    }
    const std::optional<DaemonList> last = m_services.listAgentDaemons();
    return last && last->isEmpty();
}

// Repeats a teardown that was recorded as unfinished; it runs at launch and again on each
// activation until the flag is cleared.
void AppDelegate::retryPendingTeardown()
{
    if (m_services.isQASidecar()) {
        systemLog(QStringLiteral("[QA sidecar] skipped retryPendingTeardown()"));
        return;
    }
    const QString key = QString::fromLatin1(kShoppingAgentTeardownPendingKey);
    if (!m_defaults->boolValue(key).value_or(false))
        return;
    // If the signed-in user has the shopping agent enabled, tearing it down would take away
    // something in use. The flag stays set, so the question comes up again later.
    if (const std::optional<QString> userID = m_services.sessionUserID()) {
        const QString enabledKey = QString::fromLatin1(kShoppingAgentEnabledKeyPrefix) + userID->toLower();
        if (m_defaults->boolValue(enabledKey).value_or(false))
            return;
    }
    // Captures the defaults and not the delegate, so the outcome is still recorded if the delegate
    // has gone by then. A failure sets the flag again for the next try.
    m_services.shoppingAgentTeardown([defaults = m_defaults, key](bool removed) {
        if (removed)
            defaults->remove(key);
        else
            defaults->setBool(key, true);
    });
}

void AppDelegate::showInstallPrompt()
{
    InstallPrompt::show(this, InstallPrompt::Environment::live());
}

// Gives the clean-ups that could not finish at launch another chance. The account wipe is not
// among them, since the agent may be running by now.
void AppDelegate::applicationDidBecomeActive()
{
    if (isTransient() || m_handingOff)
        return;
    m_services.finishPendingLinkCardCleanup();
    m_services.finishPendingLoginCodeCleanup(m_services.sessionUserID());
    retryPendingTeardown();
    m_services.checkFeatureMigrations();
    m_services.checkAgentWatchdog();
}

void AppDelegate::keyringReopened()
{
    // Without a launch reason the launch has not got that far, and it will make the two calls
    // below itself.
    if (isTransient() || m_handingOff || !m_launchReason || !m_services.isAuthenticated())
        return;
    // The host state and the untold runs the declined keyring kept from them; both take what is theirs only once.
    m_services.refreshShoppingAgent();
    m_services.resumePurchases();
}

void AppDelegate::applicationWillTerminate()
{
    if (isTransient() || m_handingOff)
        return;
    // The run-feature children are asked to stop; nothing waits for them while the application quits.
    m_services.terminateFeatureProcesses();
    m_services.endAgentIntent();
    m_services.stopAgent();
    // Tested first because this service may be left unset, like the leftover clean-up at launch.
    if (m_services.endStoppedAgentAtQuit)
        m_services.endStoppedAgentAtQuit();
}

// Picks the window to show by itself and returns false on every path, so the caller has nothing
// left to do. An open wizard wins over the canvas even for an onboarded user, so a set-up under
// way is not covered.
bool AppDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/)
{
    if (isTransient() || m_handingOff)
        return false;
    const bool wizardVisible = m_onboardingWindow && m_onboardingWindow->isVisible();
    if (hasCompletedOnboarding() && m_services.isAuthenticated() && !wizardVisible)
        showGraph();
    else
        showOnboarding();
    return false;
}

// MARK: windows

void AppDelegate::showOnboarding()
{
    const bool visible = m_onboardingWindow && m_onboardingWindow->isVisible();
    systemLog(QStringLiteral("[Orvane] showOnboarding() called, onboardingWindow=")
              + windowDescription(m_onboardingWindow) + QStringLiteral(" visible=")
              + (visible ? QStringLiteral("true") : QStringLiteral("false")));
    m_policy.set(ActivationPolicy::Policy::regular);
    // Only a visible wizard is brought forward. One that is hidden or closed but not yet deleted
    // is thrown away below and a fresh one is made.
    if (visible) {
        systemLog(QStringLiteral("[Orvane] showOnboarding: reusing existing window"));
        m_onboardingWindow->raise();
        m_onboardingWindow->activateWindow();
        m_policy.activateIgnoringOtherApps(m_onboardingWindow);
        return;
    }
    clearWindow(m_onboardingWindow);
    systemLog(QStringLiteral("[Orvane] showOnboarding: creating new wizard window"));
    QWidget* window = makeWizardWindow();
    m_onboardingWindow = window;

    // The wizard floats above other windows only while it opens. The level goes back in place: the widget's own
    // setWindowFlags() hides and shows the window again, which the set-up takes for being closed and reopened (a
    // sign-in in flight was dropped, the steps routed anew).
    const QPointer<QWidget> weak(window);
    m_scheduler
        ->after(seconds(kWizardFloatSeconds), window,
                [weak] {
                    if (!weak)
                        return;
                    // The flag is taken off the native window first, if there is one, and then
                    // recorded on the widget. overrideWindowFlags changes only the widget's own
                    // record, so the window is neither hidden nor shown again.
                    const Qt::WindowFlags flags = weak->windowFlags() & ~Qt::WindowStaysOnTopHint;
                    if (QWindow* handle = weak->windowHandle())
                        handle->setFlags(flags);
                    weak->overrideWindowFlags(flags);
                })
        .detach();
}

// Returns the window already shown and activated; the caller keeps the pointer. Without content
// from the service, an empty window is shown.
QWidget* AppDelegate::makeWizardWindow()
{
    const QPointer<AppDelegate> self(this);
    QWidget* content = m_services.makeWizardView([self] {
        if (self)
            self->onboardingDidComplete();
    });
    // CustomizeWindowHint limits the frame to the title and close button named here, which suits a
    // window of fixed size.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                            | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("orvane.wizard"));
    window->setWindowTitle(QStringLiteral("Nembry Setup"));
    window->setFixedSize(OVMetrics::wizardWindowSize);
    // Lets windowWillClose learn of the user closing the wizard, so that its slot is cleared.
    window->installEventFilter(&m_windowDelegate);
    if (content) {
        content->setParent(window);
        content->setGeometry(QRect(QPoint(0, 0), OVMetrics::wizardWindowSize));
    }
    if (m_services.mainScreenVisibleSize())
        placeWindowFrom(window);
    addCloseKeys(window, false);
    // The slot in the delegate is still null while this runs, so code reached from showing the
    // window can't find the wizard through m_onboardingWindow.
    window->show();
    m_policy.activateIgnoringOtherApps(window);
    return window;
}

void AppDelegate::onboardingDidComplete()
{
    // Written before the window closes, so whatever the closing sets off already sees onboarding
    // as done.
    setHasCompletedOnboarding(true);
    if (m_onboardingWindow)
        m_onboardingWindow->close();
    // Closing has queued a clearing of its own through windowWillClose. Emptying the slot now
    // makes that later one find no match and do nothing.
    clearWindow(m_onboardingWindow);
    systemLog(QStringLiteral("[Orvane] Setup wizard completed"));
}

void AppDelegate::showGraph()
{
    showGraphWindow();
}

void AppDelegate::showGraphWindow()
{
    m_policy.set(ActivationPolicy::Policy::regular);
    // A minimized window counts as open, so it is restored instead of being replaced by a new
    // canvas.
    if (m_graphWindow && (m_graphWindow->isVisible() || m_graphWindow->isMinimized())) {
        // Only the minimized bit is taken away, so a window that was maximized comes back
        // maximized.
        if (m_graphWindow->isMinimized())
            m_graphWindow->setWindowState(m_graphWindow->windowState() & ~Qt::WindowMinimized);
        m_graphWindow->show();
        m_graphWindow->raise();
        m_graphWindow->activateWindow();
        m_policy.activateIgnoringOtherApps(m_graphWindow);
        return;
    }
    clearWindow(m_graphWindow);
    m_graphWindow = makeCanvasWindow();
}

QWidget* AppDelegate::makeCanvasWindow()
{
    const std::optional<QSize> screen = m_services.mainScreenVisibleSize();
    const QSize visible = screen.value_or(OVMetrics::canvasWindowIdealSize);
    // Without a screen the window opens at its ideal size.
    const QSize size = screen ? OVMetrics::openingWindowSize(OVMetrics::canvasWindowIdealSize,
                                                             OVMetrics::canvasWindowMinSize, visible)
                              : OVMetrics::canvasWindowIdealSize;

    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(kCanvasWindowName);
    window->setWindowTitle(QStringLiteral("Nembry"));
    window->setMinimumSize(OVMetrics::canvasWindowMinSize);
    window->resize(size);
    window->setAutoFillBackground(true);
    // A colour set on the window outlives application palette changes, so it is set again on each
    // appearance change.
    const auto paintBackground = [window, background = adaptiveColor(0xF3EFE7, 0x0B0B0C, 1)] {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, background.color());
        window->setPalette(palette);
    };
    paintBackground();
    // The window is the connection's context, so the connection ends with it and the captured
    // pointer is not used after deletion.
    connect(&AppearanceController::shared(), &AppearanceController::changed, window, paintBackground);
    window->installEventFilter(&m_windowDelegate);
    // Escape stays with the canvas (it unpins the person shown); Ctrl+W closes the window.
    addCloseKeys(window, false);
    if (QWidget* content = m_services.makeCanvasView()) {
        // A layout, so the content follows the window's size.
        auto* fill = new QVBoxLayout(window);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(content);
        // The layout does its work when the window is shown; this gives the content its final size
        // before that.
        content->resize(size);
    }
    // Sized for the screen above; centred on the one the user works on.
    if (QScreen* on = screenForWindowFrom(QApplication::activeWindow()))
        window->move(centredFrame(size, on->availableGeometry()).topLeft());
    window->show();
    window->raise();
    window->activateWindow();
    m_policy.activateIgnoringOtherApps(window);
    return window;
}

void AppDelegate::showReconnect()
{
    // The state is set before the window is asked for, so a newly made canvas opens on it and an
    // open one changes in place.
    CanvasState& state = CanvasState::shared();
    state.setLens(CanvasLens::fading);
    state.setContent(CanvasState::Content::canvas);
    state.setPaletteOpen(false);
    showGraphWindow();
}

void AppDelegate::showBuyBox()
{
    // Here the window comes first, because the focus request is meant for a canvas that is already
    // up.
    showGraphWindow();
    CanvasState::shared().focusBuyBar();
}

void AppDelegate::showPurchases()
{
    CanvasState::shared().openPurchases();
    showGraph();
}

// Takes the slot by reference and empties it at once, so the next show makes a new window while
// the old one waits for its deletion. An empty slot is fine.
void AppDelegate::clearWindow(QPointer<QWidget>& slot)
{
    if (QWidget* old = slot.data()) {
        // Removed first, so a late close event of the old window no longer reaches the delegate.
        old->removeEventFilter(&m_windowDelegate);
        old->hide();
        // Deletion waits for the event loop because the caller may be running inside the window's
        // own code, as when the wizard's content reports that it is complete.
        old->deleteLater();
    }
    slot = nullptr;
}

// Runs inside the close event, so the clearing is put off to the next turn of the event loop, when
// the window has finished closing.
void AppDelegate::windowWillClose(QWidget* window)
{
    if (!window)
        return;
    const QPointer<AppDelegate> self(this);
    const QPointer<QWidget> closing(window);
    m_scheduler
        ->after(std::chrono::milliseconds(0), this,
                [self, closing] {
                    if (!self || !closing)
                        return;
                    // The slot is compared with the window that closed. If a new one was opened in
                    // the meantime, the slot holds that one and is left alone.
                    if (self->m_onboardingWindow == closing)
                        self->clearWindow(self->m_onboardingWindow);
                    if (self->m_graphWindow == closing)
                        self->clearWindow(self->m_graphWindow);
                })
        .detach();
}

void AppDelegate::handleWindowDidClose(QWidget* /*window*/)
{
    // Later, so the closing window has left the visible set.
    const QPointer<AppDelegate> self(this);
    m_scheduler
        ->after(seconds(kPolicyAfterCloseSeconds), this,
                [self] {
                    if (self)
                        self->updateActivationPolicy();
                })
        .detach();
}

// Makes the application a regular one while a window is open and an accessory otherwise. It is
// called for every window activation and, a little later, for every close.
void AppDelegate::updateActivationPolicy()
{
    const auto wanted = anyApplicationWindowOpen() ? ActivationPolicy::Policy::regular
                                                   : ActivationPolicy::Policy::accessory;
    // Without this return each window activation would activate the application again.
    if (m_policy.current() == wanted)
        return;
    m_policy.set(wanted);
    if (wanted == ActivationPolicy::Policy::regular)
        m_policy.activateIgnoringOtherApps();
}

void AppDelegate::installWindowObservers()
{
    if (qApp && !m_observing) {
        qApp->installEventFilter(this);
        m_observing = true;
    }
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application: sees the became-key and will-close of every window, and the clicks that bring
    // one forward.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType())
        m_policy.noteChosen(static_cast<QWidget*>(watched)->window());
    if (event->type() == QEvent::Close || event->type() == QEvent::WindowActivate) {
        // The filter also sees events for the native window behind a widget. The cast gives null
        // for those, so one close is not counted twice.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow()) {
            if (event->type() == QEvent::Close)
                handleWindowDidClose(widget);
            else
                updateActivationPolicy();
        }
    }
    // The base filter returns false, so events are only watched and still reach their receivers.
    return QObject::eventFilter(watched, event);
}

// A filter object of its own, because the delegate itself already filters the whole application.
// This one is put on the wizard and canvas windows and clears their slots, while the other only
// works out the activation policy.
bool AppDelegate::WindowDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close)
        m_owner->windowWillClose(qobject_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

// MARK: URL commands and purchase search

void AppDelegate::openURLs(const QList<QUrl>& urls, std::optional<std::chrono::milliseconds> senderAge)
{
    if (isTransient())
        return;
    // A true result means the whole list was taken over elsewhere, so nothing of it is handled
    // here as well.
    if (m_services.forwardURLs(urls))
        return;
    for (const QUrl& url : urls) {
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("nembry") && scheme != QLatin1String("orvane"))
            continue;
        // The host part of the link is the command. With host buy and q=airpods%20pro, the command
        // is buy, the text is "airpods pro" and the log shows 11 characters.
        const QString command = url.host().toLower();
        // Only the item named exactly "q" counts; its text is never logged.
        const QString text = trimmed(QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded));
        systemLog(QStringLiteral("[Orvane] URL open: command=") + command + QStringLiteral(" queryChars=")
                  + QString::number(graphemeCount(text)));
        // A link without q opens the buy box only for an onboarded, signed-in user. For others,
        // and for a q that is present but empty, the empty text goes on to purchaseSearch, which
        // answers with the notice on what to type.
        if (command == QLatin1String("buy")) {
            // The desktop's shortcut sends the command without any text: it opens the box to type it in.
            if (!QUrlQuery(url).hasQueryItem(QStringLiteral("q")) && hasCompletedOnboarding()
                && m_services.isAuthenticated())
                showBuyBox();
            else
                holdLinkPurchaseSearch(text, linkSearchSettle(senderAge));
        } else if (command == QLatin1String("graph"))
            showGraph();
        else if (command == QLatin1String("reconnect"))
            showReconnect();
        else if (command == QLatin1String("gmail-oauth")) {
            // The browser brings the sign-in's callback here; only the sign-in waiting for its state takes it.
            if (!WebAuthSession::deliver(url))
                systemLog(QStringLiteral("[Orvane] URL open: dropped a gmail-oauth callback outside a sign-in"));
        } else
            systemLog(QStringLiteral("[Orvane] URL open: unknown command ") + command);
    }
}

void AppDelegate::showPurchaseSearchAlert(const QString& informativeText)
{
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.messageText = kBuyAlertMessage;
    alert.informativeText = informativeText;
    alert.buttons = {QStringLiteral("OK")};
    // A notice, not a modal alert: it may come from a link or a server's reply, and a burst of them shows one.
    systemLog(QStringLiteral("[Orvane] purchase search notice shown"));
    AlertPresenter::current()->showNotice(kPurchaseSearchNoticeKey, alert);
}

std::chrono::milliseconds AppDelegate::linkSearchSettle(std::optional<std::chrono::milliseconds> senderAge)
{
    const auto least = seconds(kLinkSearchSettleSeconds);
    if (!senderAge)
        return least;
    // Waits one and a half times the sender's age plus half the least wait, kept between the two
    // limits. If the least were 1000 ms, an age of 2000 ms would give 3000 + 500 = 3500 ms before
    // the upper limit, and an age of 200 ms would give 800, raised to 1000. The longest wait must
    // not be set below the least, as std::clamp requires.
    return std::clamp(*senderAge * 3 / 2 + least / 2, least, seconds(kLinkSearchLongestSettleSeconds));
}

void AppDelegate::holdLinkPurchaseSearch(const QString& text, std::chrono::milliseconds settle)
{
    // Counted up at once, not when the timer fires, so a reply still on its way for an earlier
    // link is outdated from this moment.
    const quint64 number = ++m_linkSearchNumber;
    const QPointer<AppDelegate> self(this);
    // Replaces the search held before, or ends the retries of the one started before.
    m_linkSearch = m_scheduler->after(settle, this, [self, text, number] {
        if (self)
            self->purchaseSearch(text, QStringLiteral("spotlight"), 0, number);
    });
}

// Carries no link number, so no later link outdates this search or replaces its retries.
void AppDelegate::promptPurchaseSearch(const QString& text, const QString& source, int attempt)
{
    purchaseSearch(text, source, attempt, std::nullopt);
}

// Checks the text, the session and the connection in that order, then sends the search and opens
// what comes back. Each retry starts here again, so signing out during the wait ends in the
// sign-in notice.
void AppDelegate::purchaseSearch(const QString& text, const QString& source, int attempt, std::optional<quint64> link)
{
    // Drops a timer or retry whose link has been followed by a newer one, without any notice.
    if (link && *link != m_linkSearchNumber)
        return;
    if (text.isEmpty()) {
        showPurchaseSearchAlert(kBuyWhatText);
        return;
    }
    // A search that comes by link is held to the buy bar's rule; nothing is cut to fit.
    if (const auto problem = entryProblem(text, purchaseSearchRule())) {
        showPurchaseSearchAlert(*problem);
        return;
    }
    if (!m_services.isAuthenticated()) {
        showPurchaseSearchAlert(kSignInFirstText);
        return;
    }
    const QPointer<AppDelegate> self(this);
    if (!m_services.isConnected()) {
        // With a last retry of 2, attempts 0, 1 and 2 each set a timer, and attempt 3 shows the
        // notice if there is still no connection.
        if (attempt <= kPurchaseSearchLastRetry) {
            TimerHandle retry = m_scheduler->after(seconds(kPurchaseSearchRetrySeconds), this,
                                                   [self, text, source, attempt, link] {
                                                       if (self)
                                                           self->purchaseSearch(text, source, attempt + 1, link);
                                                   });
            // A link's retry is kept in the shared slot, where the next link replaces it. Any
            // other retry is let run without a handle.
            if (link)
                m_linkSearch = retry;
            else
                retry.detach();
        } else {
            showPurchaseSearchAlert(kServerUnreachableText);
        }
        return;
    }

    // The trailing space matters: "Buy milk" stays as it is, "airpods pro 2" becomes "buy airpods
    // pro 2", and "buyer guide" still gets the prefix. The messages and the buyer window below use
    // the text as it was typed.
    const QString query = text.toLower().startsWith(QLatin1String("buy ")) ? text : QStringLiteral("buy ") + text;
    m_services.captureAnalyticsEvent(QStringLiteral("purchase_search_opened"), {{QStringLiteral("source"), source}});
    // Copied out of the services, so the reply and the basket's items can dismiss cards without
    // reaching through the delegate, which may be gone by then.
    const auto dismiss = m_services.dismissRackCard;
    m_services.jotRackItem(query, source, [self, text, source, dismiss, link](RequestOutcome<QList<RackCard>> outcome) {
        // A later link's search has taken this one's place: its reply changes nothing on screen.
        const bool outdated = self && link && *link != self->m_linkSearchNumber;
        // Failures are handled before the outdated check, so they are logged even when a newer
        // link or a destroyed delegate keeps them off the screen.
        if (!outcome) {
            // Another account (or none) is signed in now: nothing failed, so nothing is said.
            if (isSessionChanged(outcome.error()))
                return;
            systemLog(QStringLiteral("[Orvane] purchase search jot failed: ") + description(outcome.error()));
            if (self && !outdated)
                self->showPurchaseSearchAlert(QStringLiteral("Couldn’t start a purchase search for “") + text
                                              + QStringLiteral("”."));
            return;
        }
        if (!self || outdated)
            return;
        const QList<RackCard>& cards = *outcome;
        // Several cards go to the basket sheet, titled for example "3 things on your list", and a
        // single one goes straight to the buyer window. An empty list opens nothing.
        if (cards.size() > 1) {
            QList<BasketItem> items;
            // Each item holds its own copy of the card, since the list belongs to the reply and
            // does not outlive this call.
            for (const RackCard& card : cards)
                items.append(BasketItem{card.asSuggestion(), [dismiss, card] { dismiss(card); }});
            BasketPurchaseSheetController::shared()->show(items, QString::number(cards.size())
                                                                     + QStringLiteral(" things on your list"));
        } else if (cards.size() == 1) {
            BuyerWindowController::shared()->open(cards.first().asSuggestion(), text, source);
        }
    });
}

} // namespace orvane
