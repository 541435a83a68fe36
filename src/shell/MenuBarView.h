#pragma once

#include "commerce/CommerceCards.h"
#include "engine/EngineStatus.h"
#include "engine/SourceSettings.h"
#include "foundation/queue/OncePerTurn.h"
#include "graph/Relationship.h"
#include "session/AuthSessionStore.h"
#include "shell/MenuCard.h"
#include "shell/MenuRow.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QShortcut;
class QVBoxLayout;

namespace orvane {

class ActivationPolicy;
class AppDelegate;
class AuthManager;
class Clock;
class EngineClient;
class GraphViewModel;
class HairlineDivider;
class IdleUpdateInstall;
class KeychainQueue;
class KeyringNotice;
class OVLabel;
class OVStatusDot;
class Scheduler;
class SettingsRouter;
class SourceSettingsStore;
class StatusRowButton;

// The panel that drops down from the menu-bar item: one status line about syncing, what waits for a locked keyring, a
// card that opens the canvas, a card for purchases while there is something to buy, and the Restart, Settings and Quit
// rows.
// It owns no data: it redraws from the five objects it observes and refreshes some of them each time it
// appears.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    // What the status line is decided from, gathered from the observed objects.
    struct StatusReadings {
        std::optional<SourceSettings> settings; // absent until the store has loaded them
        std::optional<bool> anyGmailSyncing;    // absent until the Gmail accounts were read
        bool fullDiskAccess = true;             // the last probe
        bool isConnected = false;
        std::optional<QString> featureMigrationStatus;
        std::optional<QString> error;
        bool isAuthenticated = false;
        SessionEnd signedOutReason = SessionEnd::signedOut;
        bool hasStatus = false;
        QList<SourceStatus> connectedSources;
        std::optional<QDateTime> lastHealthCheckTime;
        QDateTime now;
    };

    // The status inputs in the order they are gathered.
    struct StatusInputs {
        std::optional<SourceSettings> settings;
        QList<SourceStatus> switchedOnSources;
        bool noSourcesOn = false;
        bool fullDiskAccessSatisfied = true;
        QString fullDiskAccessText;
        bool isConnected = false;
        std::optional<QString> featureMigrationStatus;
        bool hasError = false;
        bool isAuthenticated = false;
        SessionEnd signedOutReason = SessionEnd::signedOut;
        bool hasStatus = false;
        std::optional<QDateTime> lastHealthCheckTime;
        QDateTime now;
    };

    struct StatusLine {
        QString text;
        bool live = false;
        bool operator==(const StatusLine&) const = default;
    };

    struct CanvasStats {
        qint64 people = 0;
        qint64 fading = 0;
        // The people of the graph those were kept of, when more than `people`; else 0.
        qint64 inGraph = 0;
        bool operator==(const CanvasStats&) const = default;
    };

    // Everything the panel reads and calls outside itself.
    struct Deps {
        EngineClient* engine = nullptr;
        GraphViewModel* graph = nullptr;
        SourceSettingsStore* sourceSwitches = nullptr;
        AuthManager* auth = nullptr;
        IdleUpdateInstall* updates = nullptr;
        // What waits for a locked keyring; none shows nothing of it.
        KeychainQueue* keyring = nullptr;
        SettingsRouter* router = nullptr;
        ActivationPolicy* policy = nullptr;
        std::shared_ptr<Scheduler> scheduler;
        std::shared_ptr<Clock> clock;
        QLocale locale;
        // Whether the protected stores under the user's home can be read.
        std::function<bool()> probeFullDiskAccess;
        std::function<void()> openFullDiskAccessSettings;
        std::function<void()> showGraph;
        std::function<void()> showPurchases;
        std::function<void()> openSettings;
        // The set-up, where the user signs in.
        std::function<void()> showOnboarding;
        std::function<void()> quit;

        // The shared objects, the delegate's windows and permissions, and `openSettings` for the Settings window.
        static Deps live(EngineClient& engine, AppDelegate& delegate, std::function<void()> openSettings);
    };

    static constexpr double kGraphRefreshAfterSeconds = 600;
    static constexpr double kSettingsActivationDelaySeconds = 0.1;
    static constexpr const char* kFullDiskAccessPrefix = "Needs Full Disk Access to read ";
    static constexpr const char* kNoSourcesOn = "No sources are on";
    static constexpr const char* kFullDiskAccessTooltip = "Nembry can't read this source's files on this computer";
    static constexpr const char* kSourcesTooltip = "Open Settings › Sources";
    static constexpr const char* kSignInTooltip = "Sign in to Nembry";

    explicit MenuBarView(Deps deps, QWidget* parent = nullptr);
    ~MenuBarView() override;

    // --- Rules, pure. ---
    // Connected-source ids that are not catalog keys, to the switch key that controls them.
    static const QHash<QString, QString>& sourceSwitchAliases();
    static StatusInputs gatherStatus(const StatusReadings& readings);
    static StatusLine statusLine(const StatusInputs& inputs);
    // "just now", "5m ago", "2h ago", "3d ago"; absent without a time.
    static std::optional<QString> relativeAge(const std::optional<QDateTime>& since, const QDateTime& now);
    // The sources whose switch is on, in order; all of them while no recorded choice is loaded.
    static QList<SourceStatus> switchedOnSources(const QList<SourceStatus>& sources,
                                                 const std::optional<SourceSettings>& settings);
    static bool isSourceSwitchedOn(const QString& id, const QMap<QString, bool>& sources);
    static QString fullDiskAccessText(const std::optional<SourceSettings>& settings);
    static QString canvasSubtitle(const std::optional<CanvasStats>& stats, const QLocale& locale);
    // Absent for no rows; otherwise people and fading counted over the rows merged per person.
    static std::optional<CanvasStats> canvasStats(const QList<Relationship>& rows, const QDateTime& now);
    // The same from rows already folded per person (the graph model's `people`).
    static std::optional<CanvasStats> canvasStatsOfPeople(const QList<Relationship>& people, const QDateTime& now,
                                                          qint64 inGraph = 0);
    static std::optional<std::pair<QString, QString>> purchasesSummary(const QList<RestockCard>& restocks,
                                                                       const QList<RackCard>& racks,
                                                                       const QDateTime& now);
    // Empty and idle, never asked, or last asked 600 s or more ago.
    static bool graphNeedsRefresh(bool relationshipsEmpty, bool loading,
                                  const std::optional<QDateTime>& lastRefreshRequestedAt, const QDateTime& now);

    // --- The view. ---
    StatusReadings currentReadings() const;
    StatusLine currentStatus() const;
    std::optional<std::pair<QString, QString>> purchasesSummary() const;
    const std::optional<CanvasStats>& canvasStats() const { return m_canvasStats; }
    bool fullDiskAccess() const { return m_fullDiskAccess; }

    // Each time the panel opens: stats, the Full Disk Access probe, and for a signed-in user the source
    // settings, the connected-source status and a stale graph.
    void refreshOnAppear();
    void updateCanvasStats(const QList<Relationship>& rows);
    void openSourcesSettings();
    void activateForSettings();
    // Rebuilds the parts that follow the observed objects.
    void refresh();

    // Widgets, for tests and screens.
    StatusRowButton* statusRow() const { return m_statusRow; }
    KeyringNotice* keyringNotice() const { return m_keyringNotice; }
    MenuCard* canvasCard() const { return m_canvasCard; }
    MenuCard* purchasesCard() const { return m_purchasesCard; }
    MenuRow* restartRow() const { return m_restartRow; }
    MenuRow* settingsRow() const { return m_settingsRow; }
    MenuRow* quitRow() const { return m_quitRow; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void graphChanged();
    QDateTime now() const;

    Deps m_deps;
    std::optional<CanvasStats> m_canvasStats;
    bool m_fullDiskAccess = true;
    QList<Relationship> m_statsRows;
    // The graph's `peopleInGraph` as the stats were made.
    qint64 m_statsInGraph = 0;
    OncePerTurn m_refreshTurn{this, [this] { refresh(); }};

    StatusRowButton* m_statusRow = nullptr;
    KeyringNotice* m_keyringNotice = nullptr;
    QVBoxLayout* m_cards = nullptr;
    MenuCard* m_canvasCard = nullptr;
    QPointer<MenuCard> m_purchasesCard;
    std::optional<std::pair<QString, QString>> m_shownSummary;
    QVBoxLayout* m_rows = nullptr;
    QPointer<MenuRow> m_restartRow;
    std::optional<QString> m_shownVersion;
    MenuRow* m_settingsRow = nullptr;
    MenuRow* m_quitRow = nullptr;
};

// The status line's row: the dot and the sentence; a button (with its tooltip) while the sentence
// names something the user can fix.
class StatusRowButton : public QWidget {
    Q_OBJECT
public:
    explicit StatusRowButton(QWidget* parent = nullptr);

    void setStatus(const MenuBarView::StatusLine& status, std::function<void()> action, const QString& toolTip = {});
    QString text() const;
    bool isLive() const;
    bool isClickable() const { return bool(m_action); }
    QColor textColor() const;
    void click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    OVStatusDot* m_dot = nullptr;
    OVLabel* m_label = nullptr;
    std::function<void()> m_action;
};

} // namespace orvane
