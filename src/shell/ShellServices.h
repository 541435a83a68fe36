#pragma once

#include "account/AccountIdentity.h"
#include "account/AccountLocalWipe.h"
#include "agent/StopAgentProcesses.h"
#include "commerce/CommerceCards.h"
#include "session/RequestOutcome.h"
#include "shell/LaunchReason.h"
#include "sources/SourceSettingsStore.h"

#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QWidget;

namespace orvane {

class AgentProcessManager;
class ChildProcess;
class UpdaterController;

// Every step the application delegate takes outside itself, one hook per neighbour. The live record
// calls the real operations; where the owner of an operation is not built yet its hook does nothing
// (or answers the neutral value), so the launch order stays as it is when the owner arrives.
struct ShellServices {
    // Seconds since 1970.
    std::function<double()> now;
    std::function<QString()> bundlePath;
    std::function<LaunchReason(bool relaunchedForUpdate)> launchReason;
    std::function<bool()> isQASidecar;

    // Steps that can stop the launch.
    std::function<void()> showInstallPrompt;
    std::function<bool(LaunchReason)> resolveSingleInstance; // false: this copy quits
    std::function<bool(LaunchReason)> relocateIfNeeded;      // true: this copy quits to relaunch

    std::function<void()> configureAnalytics;
    std::function<void()> applyAppearance;
    std::function<void()> registerFonts;
    // The one updater controller of the run; `startUpdater` starts it. Absent in tests that need none.
    std::shared_ptr<UpdaterController> updaterController;
    std::function<void()> startUpdater;
    std::function<void()> scheduleUpdateFollowUp;

    // The user id of the stored session (loadSessionSnapshot + jwtSubject), absent when signed out.
    std::function<std::optional<QString>()> sessionUserID;
    std::function<void(const std::optional<QString>& userID, bool onboarded)> migrateLegacyDiscoveryConsent;
    std::function<void()> cleanUpRetiredDeviceKey;
    std::function<void()> cleanUpOverlayState;

    // Pending wipes of deleted accounts.
    std::function<AccountIdentity()> currentAccountIdentity;
    std::function<void(const AccountIdentity&)> forgetPendingWipe;
    std::function<std::optional<DaemonList>()> listAgentDaemons;
    std::function<void(qint32 pid, const QString& executablePath, quint64 startTime, double graceSeconds)>
        terminateStale;
    std::function<void(double seconds)> sleep; // blocks the calling thread
    // True when the entry has to be tried again at the next launch.
    std::function<bool(const StringDictionary& entry)> runAccountLocalWipe;

    // The keyring's clean-ups: they run on the keychain thread and answer nothing.
    std::function<void()> finishPendingLinkCardCleanup;
    std::function<void(const std::optional<QString>& signedInUserID)> finishPendingLoginCodeCleanup;
    // Whether nothing of the shopping agent's set-up is left; answers on the GUI thread.
    std::function<void(std::function<void(bool removed)>)> shoppingAgentTeardown;
    std::function<void()> refreshShoppingAgent;
    // Follows again the signed-in account's purchases that were approved and are not yet over (the order watcher).
    std::function<void()> resumePurchases;

    // Engine state.
    std::function<bool()> isAuthenticated;
    std::function<void()> setLocalAgentStateNotAuthenticated;

    // Agent supervision. `startAgent` records the intent and takes the epoch itself.
    std::function<void()> startAgentWatchdog;
    // Ends what an earlier run of the app, killed before it could stop them, left of the agent's processes.
    std::function<void()> endLeftoverAgentProcesses;
    std::function<void()> startAgent;
    std::function<void()> checkAgentWatchdog;
    // Clears the intent and advances the epoch under the lifecycle gate.
    std::function<void()> endAgentIntent;
    std::function<void()> stopAgent;
    // At quit, after `stopAgent`: a short grace for what was told to stop, then a kill of what still runs.
    std::function<void()> endStoppedAgentAtQuit;
    // Keeps a child that was told to stop until it has exited.
    std::function<void(std::shared_ptr<ChildProcess>)> addExitingChild;
    // The supervisor behind the agent hooks; absent in tests that trace them.
    std::shared_ptr<AgentProcessManager> agentManager;
    // Points the agent hooks at `manager`.
    void useAgentManager(std::shared_ptr<AgentProcessManager> manager);

    std::function<void()> startFeatureMigrationChecks;
    std::function<void()> checkFeatureMigrations;
    // Asks every run-feature child to stop, without waiting; returns them.
    std::function<std::vector<std::shared_ptr<ChildProcess>>()> terminateFeatureProcesses;

    std::function<void()> syncLaunchAtLogin;
    std::function<void()> syncDiscoveryConsent;
    std::function<void()> startTimeZoneReporter;
    // Answers the desktop's buy shortcut where the app serves one (KRunner on Plasma): `open` gets its buy commands.
    std::function<void(std::function<void(const QUrl&)> open)> serveBuyShortcut;

    // Loads the source settings and runs the account-state routing step with them.
    std::function<void(const std::optional<QString>& userID)> routeSourcesAtLaunch;

    // Account changes: "Orvane.authStateChanged" reaches `handler` until `context` is gone.
    std::function<void(QObject* context, std::function<void(const QVariantMap& userInfo)> handler)> observeAuthState;
    // The shared source-settings store: a load whose continuation gets the settings or none, and the reset.
    std::function<void(SourceSettingsStore::Continuation then)> refreshSourceSettings;
    std::function<void()> resetSourceSettings;
    std::function<void()> resetAuthManager;
    // Empties what the windows show of the account that went: the graph, its cache files, the canvas.
    std::function<void()> forgetShownAccount;
    // Finishes a sign-out that was cut short (the process killed half-way), before anything reads the session.
    std::function<void()> finishInterruptedSignOut;
    // Drops the application's time-zone override; applies an account's pinned zone (the system's without one).
    std::function<void()> clearAppTimeZone;
    std::function<void(const std::optional<QString>& account)> applyPinnedTimeZone;
    // Reports this Mac's time zone to the cloud API now.
    std::function<void()> reportTimeZoneNow;

    // Window contents: the setup wizard (its completion runs when it finishes) and the canvas.
    std::function<QWidget*(std::function<void()> completion)> makeWizardView;
    std::function<QWidget*()> makeCanvasView;
    // The main screen's visible frame size, absent without a screen.
    std::function<std::optional<QSize>()> mainScreenVisibleSize;
    // Ends the application, as the menu's Quit does; Ctrl+Q in any window asks for it.
    std::function<void()> quit;

    // URL commands and the purchase search.
    // True when an older running copy took the URLs; this copy then quits.
    std::function<bool(const QList<QUrl>& urls)> forwardURLs;
    std::function<bool()> isConnected;
    // The jot request; the completion runs on the GUI thread with the reply's rack cards.
    std::function<void(const QString& text, const QString& source,
                       std::function<void(RequestOutcome<QList<RackCard>>)> completion)>
        jotRackItem;
    std::function<void(const RackCard& card)> dismissRackCard;
    std::function<void(const QString& name, const QVariantMap& properties)> captureAnalyticsEvent;

    static ShellServices live();
};

} // namespace orvane
