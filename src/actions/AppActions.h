#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace orvane {

class AgentProcessManager;
class PermissionsManager;
class UpdaterController;

inline constexpr const char* kHasCompletedOnboardingKey = "hasCompletedOnboarding";
inline constexpr const char* kLaunchAtLoginEnabledKey = "launchAtLoginEnabled";

// What the features may ask of the running application. The shell's AppDelegate is the one implementation; the
// features stand below the shell and reach it only through this.
class AppActions : public QObject {
    Q_OBJECT

public:
    ~AppActions() override;

    // The running application's, set when it is made; none in tests that make none.
    static AppActions* shared();

    // The agent supervisor; absent when the application holds none.
    virtual std::shared_ptr<AgentProcessManager> agentManager() const = 0;
    // The software-update controller; absent when the application holds none.
    virtual std::shared_ptr<UpdaterController> updaterController() const = 0;
    virtual PermissionsManager& permissionsManager() = 0;

    virtual bool launchAtLogin() const = 0;
    // Flips the login item's registration; the outcome goes to both the published state and the preference.
    virtual void toggleLaunchAtLogin() = 0;
    // Publishes the login item's state and, after onboarding, follows the preference.
    virtual void syncLaunchAtLogin() = 0;

    virtual void showOnboarding() = 0;
    virtual void showGraph() = 0;
    virtual void showPurchases() = 0;
    // Sends `text` as a purchase search; `attempt` counts the retries while the server is unreachable.
    virtual void promptPurchaseSearch(const QString& text, const QString& source, int attempt = 0) = 0;

signals:
    void launchAtLoginChanged(bool on);

protected:
    explicit AppActions(QObject* parent = nullptr);
};

} // namespace orvane
