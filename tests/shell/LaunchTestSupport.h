/*
 * Provides the fake surroundings in which the shell tests run AppDelegate. services() builds a set
 * of callbacks bound to this object: many append a line to the trace, and those that must answer
 * read the fields above them. Callbacks handed in by the delegate are stored, so a test can fire
 * them later and play the wizard, an account change or a finished request. Set defaults and
 * scheduler before makeDelegate(), which passes them on; the plain answer fields may change
 * afterwards, since they are read at each call.
 */
#pragma once

#include "FakeScheduler.h"
#include "foundation/defaults/Defaults.h"
#include "platform/ChildProcess.h"
#include "platform/gui/ActivationPolicy.h"
#include "shell/AppDelegate.h"
#include "shell/ShellServices.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace orvane {

// Shell services that write every call into a trace and answer from settable fields.
struct TracedShell {
    QStringList trace;
    QString bundlePath = QStringLiteral("/opt/Nembry.app");
    LaunchReason reason = LaunchReason::user;
    // Stays empty until the launchReason hook runs, so a test can tell "asked with false" from
    // "not asked".
    std::optional<bool> passedRelaunchedForUpdate;
    bool qaSidecar = false;
    bool resolve = true;
    bool relocate = false;
    // Independent of userID: a test that wants a fully signed-out shell has to clear both.
    bool authenticated = true;
    std::optional<QString> userID = QStringLiteral("User-1");
    QList<std::optional<DaemonList>> daemonListings; // one per call; the last repeats
    QList<StringDictionary> retryEntries;            // entries the wipe asks to retry
    bool teardownSucceeds = true;
    // No value stands for having no main screen.
    std::optional<QSize> screen = QSize(1920, 1080);
    double nowSeconds = 1'800'000'000;
    // URL commands and the purchase search.
    bool forwards = false;
    // One inner list per call, so a test can see which URLs were handed over together.
    QList<QList<QUrl>> forwarded;
    bool connected = true;
    struct Jot {
        QString text;
        QString source;
        std::function<void(RequestOutcome<QList<RackCard>>)> completion;
    };
    QList<Jot> jots;
    QList<RackCard> dismissed;
    QList<QPair<QString, QVariantMap>> analyticsEvents;

    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();

    // The callbacks capture this object by pointer. Keep it in place and alive for as long as a
    // delegate or a copy of the services may call them; declaring the shell before the delegate
    // gives the right order of destruction.
    ShellServices services()
    {
        ShellServices s;
        // Makes a callback that writes a fixed name. The pointer is kept, not the text, so the
        // name must outlive the callback, as a string literal does.
        auto hook = [this](const char* name) { return [this, name] { trace << QString::fromLatin1(name); }; };
        s.now = [this] { return nowSeconds; };
        s.bundlePath = [this] { return bundlePath; };
        s.launchReason = [this](bool update) {
            passedRelaunchedForUpdate = update;
            trace << QStringLiteral("launchReason");
            return reason;
        };
        // Writes no trace entry, like the clock, the bundle path and the sign-in queries, so
        // reading it more or less often does not disturb the expected lists.
        s.isQASidecar = [this] { return qaSidecar; };
        s.showInstallPrompt = hook("showInstallPrompt");
        s.resolveSingleInstance = [this](LaunchReason) {
            trace << QStringLiteral("resolve");
            return resolve;
        };
        s.relocateIfNeeded = [this](LaunchReason) {
            trace << QStringLiteral("relocate");
            return relocate;
        };
        s.configureAnalytics = hook("configureAnalytics");
        s.applyAppearance = hook("applyAppearance");
        s.registerFonts = hook("registerFonts");
        s.startUpdater = hook("startUpdater");
        s.scheduleUpdateFollowUp = hook("scheduleUpdateFollowUp");
        s.sessionUserID = [this] { return userID; };
        s.migrateLegacyDiscoveryConsent = [this](const std::optional<QString>& id, bool onboarded) {
            trace
                << QStringLiteral("migrateConsent(%1,%2)").arg(id.value_or(QStringLiteral("-")), onboarded ? "1" : "0");
        };
        s.cleanUpRetiredDeviceKey = hook("cleanUpRetiredDeviceKey");
        s.cleanUpOverlayState = hook("cleanUpOverlayState");
        // Reads the same userID as sessionUserID, so the two answers agree at any moment.
        s.currentAccountIdentity = [this] { return AccountIdentity{userID, QStringLiteral("ns"), std::nullopt}; };
        s.forgetPendingWipe = [this](const AccountIdentity&) { trace << QStringLiteral("forgetPending"); };
        s.listAgentDaemons = [this]() -> std::optional<DaemonList> {
            trace << QStringLiteral("listDaemons");
            if (daemonListings.isEmpty())
                return DaemonList();
            // Earlier listings are used up and the last one stays: with A and B queued, the calls
            // give A, B, B. An entry without a value is passed on as such, while an empty queue
            // gives an empty listing.
            return daemonListings.size() > 1 ? daemonListings.takeFirst() : daemonListings.first();
        };
        // The name and the 64-bit argument are left out of the trace; pid 42 with a grace of 1.5
        // gives terminate(42,1.5).
        s.terminateStale = [this](qint32 pid, const QString&, quint64, double grace) {
            trace << QStringLiteral("terminate(%1,%2)").arg(pid).arg(grace);
        };
        // Returns at once, so retry loops with pauses run without delay and the trace still shows
        // the length of each pause.
        s.sleep = [this](double secs) { trace << QStringLiteral("sleep(%1)").arg(secs); };
        s.runAccountLocalWipe = [this](const StringDictionary& entry) {
            trace << QStringLiteral("wipe(%1)").arg(entry.value(QStringLiteral("user_id")));
            // True asks the caller to keep the entry for another try. The match is on the whole
            // dictionary, not just on user_id.
            return retryEntries.contains(entry);
        };
        s.finishPendingLinkCardCleanup = hook("linkCardCleanup");
        s.finishPendingLoginCodeCleanup = [this](const std::optional<QString>&) {
            trace << QStringLiteral("loginCodeCleanup");
        };
        s.shoppingAgentTeardown = [this](std::function<void(bool)> done) {
            trace << QStringLiteral("teardown");
            // Completes before returning, so whatever the delegate does with the result is already
            // done when its call comes back.
            done(teardownSucceeds);
        };
        s.refreshShoppingAgent = hook("refreshShoppingAgent");
        s.resumePurchases = hook("resumePurchases");
        s.isAuthenticated = [this] { return authenticated; };
        s.setLocalAgentStateNotAuthenticated = hook("notAuthenticated");
        s.endLeftoverAgentProcesses = hook("endLeftoverAgentProcesses");
        s.startAgentWatchdog = hook("startWatchdog");
        s.startAgent = hook("startAgent");
        s.checkAgentWatchdog = hook("checkWatchdog");
        s.endAgentIntent = hook("endAgentIntent");
        s.stopAgent = hook("stopAgent");
        s.endStoppedAgentAtQuit = hook("endStoppedAgentAtQuit");
        s.startFeatureMigrationChecks = hook("startPeriodicChecks");
        s.checkFeatureMigrations = hook("checkAndApply");
        s.terminateFeatureProcesses = [this] {
            trace << QStringLiteral("terminateFeatureProcesses");
            // Hands out the same pointers that addExitingChild looks up later, which is what makes
            // the index there meaningful.
            return featureChildren;
        };
        s.addExitingChild = [this](std::shared_ptr<ChildProcess> child) {
            // The trace names a child by its position in featureChildren. A child that is not in
            // the list gives the list's size, so with two children an unknown one shows as
            // addExitingChild(2).
            const auto at = std::find(featureChildren.begin(), featureChildren.end(), child);
            trace << QStringLiteral("addExitingChild(%1)").arg(at - featureChildren.begin());
        };
        s.syncLaunchAtLogin = hook("syncLaunchAtLogin");
        s.syncDiscoveryConsent = hook("syncDiscoveryConsent");
        s.startTimeZoneReporter = hook("startTimeZoneReporter");
        s.serveBuyShortcut = [this](std::function<void(const QUrl&)> open) {
            trace << QStringLiteral("serveBuyShortcut");
            buyShortcut = std::move(open);
        };
        s.routeSourcesAtLaunch = [this](const std::optional<QString>& id) {
            trace << QStringLiteral("routeSources(%1)").arg(id.value_or(QStringLiteral("-")));
        };
        s.observeAuthState = [this](QObject* context, std::function<void(const QVariantMap&)> handler) {
            trace << QStringLiteral("observeAuthState");
            // Nothing is connected to the context here: the handler runs when a test calls
            // authObserver, whatever has become of the context object.
            authObserverContext = context;
            authObserver = std::move(handler);
        };
        s.refreshSourceSettings = [this](SourceSettingsStore::Continuation then) {
            trace << QStringLiteral("refreshSourceSettings");
            // The read stays open until the test runs the stored continuation, which lets it
            // change the account in between. Several reads can be open at once, in call order.
            sourceSettingsReads.append(std::move(then));
        };
        s.resetSourceSettings = hook("resetSourceSettings");
        s.resetAuthManager = hook("resetAuthManager");
        s.forgetShownAccount = hook("forgetShownAccount");
        s.finishInterruptedSignOut = hook("finishInterruptedSignOut");
        s.clearAppTimeZone = hook("clearAppTimeZone");
        s.applyPinnedTimeZone = [this](const std::optional<QString>& account) {
            trace << QStringLiteral("applyPinnedTimeZone(%1)").arg(account.value_or(QStringLiteral("-")));
        };
        s.reportTimeZoneNow = hook("reportTimeZoneNow");
        // A second wizard replaces the stored completion and content. The guarded pointer turns
        // null when the widget is deleted, so a test can check that closing the window freed it.
        s.makeWizardView = [this](std::function<void()> completion) {
            wizardCompletion = std::move(completion);
            auto* content = new QWidget;
            wizardContent = content;
            return content;
        };
        s.makeCanvasView = [] { return new QWidget; };
        s.quit = hook("quit");
        s.mainScreenVisibleSize = [this] { return screen; };
        s.forwardURLs = [this](const QList<QUrl>& urls) {
            // Recorded before the answer, so refused URLs are listed as well.
            forwarded << urls;
            return forwards;
        };
        s.isConnected = [this] { return connected; };
        s.jotRackItem = [this](const QString& text, const QString& source,
                               std::function<void(RequestOutcome<QList<RackCard>>)> completion) {
            // The completion is parked with its text and source; the test decides when, and with
            // which outcome, the request ends.
            jots.append({text, source, std::move(completion)});
        };
        s.dismissRackCard = [this](const RackCard& card) { dismissed << card; };
        s.captureAnalyticsEvent = [this](const QString& name, const QVariantMap& properties) {
            analyticsEvents.append({name, properties});
        };
        return s;
    }

    // Empty until makeWizardView has run; calling it plays the user finishing the wizard.
    std::function<void()> wizardCompletion;
    // The wizard window's content, as the last makeWizardView made it.
    QPointer<QWidget> wizardContent;
    // Account changes.
    std::vector<std::shared_ptr<ChildProcess>> featureChildren; // what terminateFeatureProcesses answers
    // Null until the delegate starts to observe the sign-in state, which the full launch does as
    // its last traced step.
    QObject* authObserverContext = nullptr;
    std::function<void(const QVariantMap&)> authObserver;
    std::function<void(const QUrl&)> buyShortcut;
    QList<SourceSettingsStore::Continuation> sourceSettingsReads; // answered by the test

    std::unique_ptr<AppDelegate> makeDelegate()
    {
        // The policy object is shared by the whole process, so it is put back to accessory here;
        // otherwise a window opened in an earlier test could leave its mark on this one.
        ActivationPolicy::shared().set(ActivationPolicy::Policy::accessory);
        return std::make_unique<AppDelegate>(services(), defaults, scheduler, ActivationPolicy::shared());
    }
};

} // namespace orvane
