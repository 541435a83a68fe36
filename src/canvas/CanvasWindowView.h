#pragma once

#include "canvas/BuyBar.h"
#include "canvas/CanvasRefreshController.h"
#include "canvas/CanvasSlots.h"
#include "canvas/CanvasState.h"
#include "canvas/panel/CanvasRightPanel.h"
#include "canvas/panel/CommandPaletteView.h"
#include "canvas/panel/LensPill.h"
#include "canvas/peer/PeerDetailView.h"
#include "engine/SourceSettings.h"
#include "foundation/queue/OncePerTurn.h"
#include "graph/Relationship.h"
#include "settings/SettingsPage.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

class QGraphicsOpacityEffect;
class QGridLayout;
class QScrollArea;
class QStackedWidget;

namespace orvane {

class AuthManager;
class AccuracyFlagStore;
class CanvasFieldView;
class FeedbackVocabularyStore;
class CanvasWorldModel;
class Clock;
class EngineClient;
class ExpertiseFlagStore;
class AvatarView;
class FactFlagStore;
class FactsPage;
class GraphViewModel;
class NetworkScoreModel;
class NotificationBus;
class PurchasesDrawerView;
class RailButton;
class Scheduler;
class SourceSettingsStore;
class YouPage;

// The person whose detail panel is open. Selecting the same person keeps the sheet.
struct PeerSelection {
    Relationship relationship;
    bool beginTypingTier = false;

    // `peer_id` "|" `channel`.
    QString id() const { return relationship.peer_id + QLatin1Char('|') + relationship.channel; }
};

// What lies over the rings and what the open palette dims; one function of the inputs.
struct CanvasLayout {
    enum class Corner { fullFirstRun, compactFirstRun, scoreCard };

    struct Inputs {
        bool peopleEmpty = true;
        bool ready = false;
        bool loading = false;
        bool paletteOpen = false;
        bool purchasesOpen = false;
        CanvasState::Content content = CanvasState::Content::canvas;
        // Nobody is signed in: the full first-run corner says so, whatever the field still holds.
        bool signedOut = false;
    };

    Corner corner = Corner::fullFirstRun;
    bool fieldFirstRun = true;
    bool spinner = false;
    bool drawer = false;
    bool rightPanel = true;
    // Opacity while the palette is open (1 otherwise).
    double drawerOpacity = 1.0;
    double pageOpacity = 1.0;
    double cornerOpacity = 1.0;
    double lensBandOpacity = 1.0;
    double rightPanelOpacity = 1.0;
    bool lensBandTakesMouse = true;

    bool operator==(const CanvasLayout&) const = default;

    static CanvasLayout of(const Inputs& in);
};

// True only when the switches were read, Gmail is known not to sync, and no recorded switch is on.
bool canvasSourcesAllOff(const std::optional<SourceSettings>& settings, std::optional<bool> anyGmailSyncing);
QString canvasAvatarToolTip(const std::optional<QString>& email);
// "Sync now  Ctrl+R", plus " · checked <age>" once a health check has run.
QString canvasSyncToolTip(const std::optional<QDateTime>& lastHealthCheck, const QDateTime& now);
// The buy bar's hand-off: the application's purchase search, only while the application delegate exists.
void canvasPurchaseSearch(const QString& text, const QString& source);

// The root of the canvas window: top bar, rail, optional drawer, centre page, right panel, palette
// and person sheet. It owns the per-person data through its refresh controller.
class CanvasWindowView : public QWidget {
    Q_OBJECT

public:
    struct Models {
        CanvasState* state = nullptr;
        GraphViewModel* graph = nullptr;
        CanvasWorldModel* world = nullptr;
        EngineClient* engine = nullptr;
        SourceSettingsStore* sourceSwitches = nullptr;
        AuthManager* auth = nullptr;
        NetworkScoreModel* score = nullptr;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Scheduler> scheduler;
        std::optional<CanvasRefreshController::Ports> ports;
        // The account's full name as written.
        std::function<QString()> fullName;
        // Opens the Settings window.
        std::function<void()> openSettingsAction;
        // While nobody is signed in: why (the engine's published reason); none while signed in. An empty hook is
        // never signed out.
        std::function<std::optional<SessionEnd>()> signedOut;
        // Opens the set-up, where the user signs in.
        std::function<void()> signIn;
        std::function<void(SettingsPage)> setSettingsPage;
        std::function<void()> checkFeatureMigrations;
        // The purchase search of the buy bar; does nothing without an application delegate.
        std::function<void(const QString& text, const QString& source)> purchaseSearch;
        // The right panel's ring check; null ones are the shared stores.
        AccuracyFlagStore* accuracyFlags = nullptr;
        FeedbackVocabularyStore* vocabulary = nullptr;
        // The person sheet's summary checks (null: the shared store) and its rows' flags (null: rows without one).
        SummaryFlagStore* summaryFlags = nullptr;
        ExpertiseFlags* sheetExpertiseFlags = nullptr;
        RecommendationFlags* sheetRecommendationFlags = nullptr;
        // The facts page's flags; the shared store when null.
        FactFlagStore* factFlags = nullptr;
        // The You page's flags and the bus whose auth-state notifications reload it; null: the shared ones.
        ExpertiseFlagStore* expertiseFlags = nullptr;
        NotificationBus* notifications = nullptr;

        // The shared instances.
        static Models shared();
    };

    explicit CanvasWindowView(Models models = Models::shared(), QWidget* parent = nullptr);
    ~CanvasWindowView() override;

    CanvasRefreshController& refresher() { return *m_refresh; }
    const QList<Relationship>& aggregated() const { return m_refresh->aggregated(); }
    const QHash<QString, Relationship>& byID() const { return m_refresh->byID(); }
    const LensClassifier::Counts& lensCounts() const { return m_refresh->lensCounts(); }
    const std::optional<Relationship>& goingQuiet() const { return m_refresh->goingQuiet(); }
    const std::optional<PeerSelection>& selected() const { return m_selected; }
    bool syncing() const { return m_refresh->syncing(); }
    qreal lensBand() const { return m_lensBand; }

    std::optional<QSet<QString>> paletteMatches() const;
    bool sourcesAllOff() const;
    bool ready() const;
    CanvasLayout layout() const;
    PeerDetailView* sheet() const { return m_sheet; }

    // The views the window holds, for tests and screens.
    CanvasFieldView* fieldSlot() const { return m_field; }
    BuyBar* buyBarSlot() const { return m_buyBar; }
    LensPill* lensPillSlot() const { return m_lensPill; }
    CanvasRightPanel* rightPanelSlot() const { return m_rightPanel; }
    // The open palette; none while it is closed.
    CommandPaletteView* paletteSlot() const { return m_palette; }
    PurchasesDrawerView* drawer() const { return m_drawer; }
    QWidget* cornerCard() const { return m_cornerCard; }
    QWidget* spinner() const { return m_spinner; }
    FactsPage* factsPage() const { return m_facts; }
    // The centre page the rail's "You" shows.
    YouPage* youPage() const { return m_you; }
    // The rendered layout; equals layout() once the queued render ran.
    const CanvasLayout& rendered() const { return m_rendered; }

    // Actions handed to the contained views.
    void pin(const std::optional<QString>& peerId);
    void openPeer(const Relationship& person, bool beginTypingTier);
    void closePeerDetail();
    void showCanvas(bool openPalette);
    void pickFromPalette(const Relationship& person);
    void closePalette();
    void closePurchases();
    void dismissGoingQuiet(const Relationship& person);
    void refreshRelationships();
    void openSettings();
    void openSettings(std::optional<SettingsPage> page);
    void openSources();
    void syncNow();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int kLensPillBottom = 16;
    // Opening and closing the palette (and the dimming that comes with it) eases over 0.12 s.
    static constexpr std::chrono::milliseconds kPaletteFade{120};

    void build();
    // The account's avatar in the toolbar, made again when who it shows changed (CanvasAccountAvatar.cpp).
    void showAccountAvatar();
    void connectReactions();
    // Coalesces rebuilds to one per event-loop turn.
    void scheduleRender();
    void render();
    // The parts' inputs (CanvasWindowSlots.cpp).
    void renderCorner(const CanvasLayout& layout);
    void renderSlots();
    void placePalette();
    // A fresh palette each time it opens.
    void paletteOpenChanged();
    PaletteInputs paletteInputs();
    BuyBarInputs buyBarInputs();
    LensPillInputs lensPillInputs();
    QWidget* buildPage(QWidget* content);
    void setLensBand(qreal height);

    Models m_models;
    CanvasRefreshController* m_refresh = nullptr;
    std::optional<PeerSelection> m_selected;
    qreal m_lensBand = 0;
    bool m_appeared = false;
    OncePerTurn m_renderTurn{this, [this] { render(); }};

    QStackedWidget* m_pages = nullptr;
    AvatarView* m_avatar = nullptr;
    std::optional<QString> m_avatarName;
    QWidget* m_drawerRule = nullptr;
    QWidget* m_rightRule = nullptr;
    QGridLayout* m_stack = nullptr;
    QWidget* m_lensBandLayer = nullptr;
    QWidget* m_cornerCard = nullptr;
    // What the corner card was built for: its kind, nothingOn and the band height.
    std::optional<std::tuple<CanvasLayout::Corner, bool, qreal, std::optional<SessionEnd>>> m_cornerKey;
    // The sign-in state the window last drew.
    std::optional<std::optional<SessionEnd>> m_drawnSignIn;
    bool m_drawnServersSilent = false;
    std::optional<SessionEnd> signedOut() const;
    QWidget* m_spinner = nullptr;
    QScrollArea* m_factsPage = nullptr;
    QScrollArea* m_youPage = nullptr;
    QList<RailButton*> m_rail; // canvas, purchases, facts, you
    RailButton* m_syncButton = nullptr;
    CanvasFieldView* m_field = nullptr;
    BuyBar* m_buyBar = nullptr;
    LensPill* m_lensPill = nullptr;
    CanvasRightPanel* m_rightPanel = nullptr;
    QPointer<CommandPaletteView> m_palette;
    PurchasesDrawerView* m_drawer = nullptr;
    FactsPage* m_facts = nullptr;
    YouPage* m_you = nullptr;
    CanvasLayout m_rendered;
    QPointer<PeerDetailView> m_sheet;
};

} // namespace orvane
