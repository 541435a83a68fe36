#pragma once

#include "actions/AppActions.h"
#include "foundation/time/Scheduler.h"
#include "shell/LaunchReason.h"
#include "shell/ShellServices.h"
#include "sources/ShoppingAgentKeys.h"

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace orvane {

class ActivationPolicy;
class UpdaterController;
class Defaults;
class PermissionsManager;
class SettingsSaveNotice;

inline constexpr const char* kDismissedQueueNoticeFilesKey = "dismissedQueueNoticeFiles";

// The application delegate: owns the long-lived services, runs the launch sequence in its fixed
// order, reacts to activation, reopening and termination, and opens the shell's own windows.
class AppDelegate : public AppActions {
    Q_OBJECT

public:
    AppDelegate(ShellServices services, std::shared_ptr<Defaults> defaults, std::shared_ptr<Scheduler> scheduler,
                ActivationPolicy& policy, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The delegate other subsystems reach the shell through; set when it is created.
    static AppDelegate* shared();

    // Members in their fixed order.
    PermissionsManager& permissionsManager() override { return *m_permissionsManager; }
    QWidget* onboardingWindow() const { return m_onboardingWindow; }
    QWidget* graphWindow() const { return m_graphWindow; }
    bool hasCompletedOnboarding() const;
    void setHasCompletedOnboarding(bool done);
    const std::optional<QString>& sourcesRoutedFor() const { return m_sourcesRoutedFor; }
    void setSourcesRoutedFor(std::optional<QString> userID) { m_sourcesRoutedFor = std::move(userID); }
    bool launchAtLoginPref() const;
    void setLaunchAtLoginPref(bool on);
    bool launchAtLogin() const override { return m_launchAtLogin; }
    void setLaunchAtLogin(bool on);
    bool handingOff() const { return m_handingOff; }
    // The software-update controller the launch starts; absent when the services hold none.
    std::shared_ptr<UpdaterController> updaterController() const override { return m_services.updaterController; }
    // The agent supervisor behind the services' agent hooks; absent when the services hold none.
    std::shared_ptr<AgentProcessManager> agentManager() const override { return m_services.agentManager; }
    void setHandingOff(bool on) { m_handingOff = on; }

    std::optional<LaunchReason> launchReason() const { return m_launchReason; }
    bool isTransient() const;

    void applicationDidFinishLaunching();
    // A copy in a transient place: points the user to the installed copy (or how to install one) and quits.
    void showInstallPrompt();
    void applicationDidBecomeActive();
    // The keyring may be used again after its unlock prompt was declined: what went without it at start runs again.
    void keyringReopened();
    void applicationWillTerminate();
    // Always false: there is no default reopen work.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void retryPendingTeardown();

    // Windows.
    void showOnboarding() override;
    void showGraph() override;
    void showGraphWindow();
    void showReconnect();
    void showPurchases() override;
    void onboardingDidComplete();
    void windowWillClose(QWidget* window);
    void handleWindowDidClose(QWidget* window);
    void updateActivationPolicy();
    // The became-key and will-close observers of every window (a launch step).
    void installWindowObservers();

    // Account changes: "Orvane.authStateChanged" with its user info.
    void handleAuthStateChanged(const QVariantMap& userInfo);
    // Loads the source settings and routes them for `userID`: remembered as routed once loaded, and the
    // wizard opened while signed in when the account never recorded its choice.
    void routeSourceSettings(const std::optional<QString>& userID);

    // Launch at login: publishes the login item's state and, after onboarding, follows the preference.
    void syncLaunchAtLogin() override;
    // Flips the registration; the outcome goes to both the published state and the preference.
    void toggleLaunchAtLogin() override;

    // URLs the system asks this copy to open: "nembry" and "orvane" commands. `senderAge`: how long the copy that
    // handed them over had been running, when one did.
    void openURLs(const QList<QUrl>& urls, std::optional<std::chrono::milliseconds> senderAge = std::nullopt);
    // The canvas with its buy box focused.
    void showBuyBox();
    // Sends `text` as a purchase search; `attempt` counts the retries while the server is unreachable.
    void promptPurchaseSearch(const QString& text, const QString& source, int attempt = 0) override;

    static constexpr double kLaunchRoutingDelaySeconds = 2.0;
    static constexpr double kWizardFloatSeconds = 0.5;
    static constexpr double kPolicyAfterCloseSeconds = 0.1;
    static constexpr double kPurchaseSearchRetrySeconds = 1.5;
    static constexpr int kPurchaseSearchLastRetry = 3;
    // A purchase search that came by link waits for a later link, which takes its place: a burst of links starts
    // one purchase request, the latest. Links of a burst come one second start after another, so the wait is
    // half as long again as the copy that handed the link over took, and half a second; within these bounds.
    static constexpr double kLinkSearchSettleSeconds = 1.0;
    static constexpr double kLinkSearchLongestSettleSeconds = 5.0;
    static std::chrono::milliseconds linkSearchSettle(std::optional<std::chrono::milliseconds> senderAge);
    // The one notice every purchase search shows its problems in.
    static inline const QString kPurchaseSearchNoticeKey = QStringLiteral("purchase-search");

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window delegate of the wizard and canvas windows.
    class WindowDelegate : public QObject {
    public:
        explicit WindowDelegate(AppDelegate* owner)
            : m_owner(owner)
        {
        }
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        AppDelegate* m_owner;
    };

    void finishPendingWipes();
    bool noAgentDaemonLeft();
    void launchRouting();
    void signedOut();
    void signedIn();
    QWidget* makeWizardWindow();
    QWidget* makeCanvasWindow();
    void clearWindow(QPointer<QWidget>& slot);
    void showPurchaseSearchAlert(const QString& informativeText);
    // Holds a link's purchase search until no later link has come for a moment.
    void holdLinkPurchaseSearch(const QString& text, std::chrono::milliseconds settle);
    // `link`: the number of the link search it is, which a later link search ends.
    void purchaseSearch(const QString& text, const QString& source, int attempt, std::optional<quint64> link);

    ShellServices m_services;
    std::shared_ptr<Defaults> m_defaults;
    std::shared_ptr<Scheduler> m_scheduler;
    ActivationPolicy& m_policy;

    std::unique_ptr<PermissionsManager> m_permissionsManager;
    // Says when the settings file can't be written and keeps trying.
    std::unique_ptr<SettingsSaveNotice> m_settingsSaveNotice;
    // The same for the purchases' own file, beside the settings.
    std::unique_ptr<SettingsSaveNotice> m_purchasesSaveNotice;
    QPointer<QWidget> m_onboardingWindow;
    QPointer<QWidget> m_graphWindow;
    std::optional<QString> m_sourcesRoutedFor;
    bool m_launchAtLogin = false;
    bool m_handingOff = false;

    std::optional<LaunchReason> m_launchReason;
    // The link search held, then its retries while the server is unreachable; and the number of the latest.
    TimerHandle m_linkSearch;
    quint64 m_linkSearchNumber = 0;
    bool m_observing = false;
    WindowDelegate m_windowDelegate;
};

} // namespace orvane
