#pragma once

#include "agent/LinkVerificationPrompt.h"
#include "engine/LinkWalletStatus.h"
#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "graph/SourceHealth.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class NotificationBus;
class PermissionsManager;
class SourcesTabState;

// What keeps the Sources page's status fresh: the refresh with its local reads and cloud requests, the health reply,
// and the page's rhythm (a refresh and the sections' loads on showing, a refresh every minute while shown, the
// sections' loads on a sign-in change). GUI thread only.
class SourcesTabModel : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::function<std::optional<LinkVerificationPrompt>()> linkWalletPrompt;
        std::function<std::optional<QString>()> currentUserID;
        // None: the Keychain gave no answer. Runs on the keychain thread.
        std::function<std::optional<bool>(const std::optional<QString>& userID)> linkGrantExists;
        std::function<std::optional<QString>(const std::optional<QString>& userID)> storedLinkWalletDeviceID;
        std::function<bool(const std::optional<QString>& userID, const QString& folder)> linkAuthorizationUncertain;
        std::function<QStringList(const QString& folder)> quarantinedFiles;
        std::function<QString()> configDirectory;
        std::function<QString()> homeDirectory;
        // The application delegate's permissions manager; none without a delegate.
        std::function<PermissionsManager*()> permissionsManager;
        std::function<void()> refreshSwitches;
        std::function<void()> refreshAuthStatus;
        // Each completes once on the GUI thread; none on failure.
        std::function<void(std::function<void(std::optional<QList<SourceHealth>>)>)> fetchHealth;
        std::function<void(std::function<void(std::optional<LinkWalletStatus>)>)> fetchLinkWalletStatus;
        std::function<QString()> envName;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Scheduler> scheduler;
        NotificationBus* bus = nullptr;
        // Calls `ended` in `context` when the Link connection child is gone; none: not watched.
        std::function<QMetaObject::Connection(QObject* context, std::function<void()> ended)> watchLinkChild;

        // Through the state's engine, account manager and switch store.
        static Deps live(SourcesTabState& state);
    };

    // The loads of the page's other sections; each section fills its own.
    struct SectionLoads {
        std::function<void(bool force)> loadShippingProfile;
        std::function<void()> loadShoppingAgentState;
        std::function<void(bool force)> loadTextingState;
    };

    static constexpr std::chrono::seconds kRefreshInterval{60};
    static constexpr const char* kAuthStateChanged = "Orvane.authStateChanged";
    static constexpr const char* kHeartbeatFileName = "agent_heartbeat.json";
    // Environments without a Link wallet.
    static constexpr const char* kGraphEnvName = "graph";

    SourcesTabModel(SourcesTabState& state, Deps deps, QObject* parent = nullptr);
    ~SourcesTabModel() override;

    SourcesTabState& state() const { return m_state; }
    const SectionLoads& sectionLoads() const { return m_loads; }
    void setSectionLoads(SectionLoads loads) { m_loads = std::move(loads); }

    // Re-reads every local status now and starts the loads whose answers come later.
    void refresh();
    // A health reply: the list, or none for a failure.
    void applyHealth(const std::optional<QList<SourceHealth>>& sources);
    void refreshTabsHeartbeat();
    // The banner's text.
    QString unreachableMessage() const;

    // The page came on screen: a refresh, the sections' loads, then the minute's
    // refresh and the sign-in changes until it goes.
    void appeared();
    void disappeared();
    bool isShown() const { return m_shown; }

signals:
    // Before each refresh's reads, for observers (the page's benchmarks and tests).
    void refreshing();

private:
    void tick();
    void authStateChanged();
    void loadSections(bool forceTexting);

    SourcesTabState& m_state;
    Deps m_deps;
    SectionLoads m_loads;
    bool m_shown = false;
    TimerHandle m_timer;
    quint64 m_observer = 0;
    QMetaObject::Connection m_linkChildWatch;
    // The signed-in user the last refresh read; set once a refresh has run.
    std::optional<std::optional<QString>> m_refreshedFor;
};

} // namespace orvane
