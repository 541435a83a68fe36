#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QSystemTrayIcon;
class QWidget;

namespace orvane {

class MenuBarView;

// The engine's state as the status item shows it.
enum class EngineStateKind { error, offline, starting, running };

// What the status item is drawn from.
struct StatusItemInputs {
    EngineStateKind engineState = EngineStateKind::offline;
    // Restock or rack cards wait for the user.
    bool hasPendingCards = false;

    friend bool operator==(const StatusItemInputs&, const StatusItemInputs&) = default;
};

// The symbol for an engine state; outside the "graph" environment offline and running both show
// the generic symbol.
QString statusSymbolName(EngineStateKind state, const QString& envName);

inline constexpr const char* kStatusItemDescription = "Nembry";
// The panel's title where it is a window of its own (no tray): the canvas window is "Nembry".
inline constexpr const char* kStatusPanelTitle = "Nembry Menu";
inline constexpr qreal kStatusSymbolSize = 13;
inline constexpr qreal kStatusBadgeSize = 10;
inline constexpr int kStatusImageHeight = 18;

// The status item's image: the symbol at 13 px, a cart badge at 10 px 2 px to its right when
// `badge`, 18 px high and at least 1 px wide, everything in `color`. Tray icons are not tinted by
// the desktop, so the colour comes from the appearance.
QPixmap statusImage(const QString& symbolName, bool badge, const QColor& color, qreal devicePixelRatio = 1.0);

// Tray icons are neither tinted by the desktop nor drawn at one size: the desktop asks for the size of
// its panel (16 to 64 px) and shows the image on the panel's colour, which follows the desktop's colour
// scheme, not the app's own appearance choice.
inline constexpr std::array<int, 6> kTrayIconSizes{16, 22, 24, 32, 48, 64};

// The glyph's colour for a light or dark panel, and the thin outline of the other tone that keeps it
// readable on a panel whose colour goes against the scheme.
struct TrayColors {
    QColor glyph;
    QColor halo;
};
TrayColors trayColors(bool panelDark);

// Where the parts go in a square tray image of `size` px: the state symbol fills the square; the
// cart badge sits inside its lower right corner, cleared out of the symbol with a one-pixel gap.
struct TrayLayout {
    QRectF symbol;
    std::optional<QRectF> badge;
    std::optional<QRectF> badgeClearance;
};
TrayLayout trayLayout(int size, bool badge);

// One square tray image, and the icon with every tray size.
QImage trayImage(const QString& symbolName, bool badge, bool panelDark, int size);
QIcon trayIcon(const QString& symbolName, bool badge, bool panelDark);

// The menu-bar item: a tray icon whose click opens the panel in a frameless popup, or, where the
// desktop has no tray, the panel in a small normal window shown at launch and on reopen.
class StatusItemHost : public QObject {
    Q_OBJECT

public:
    explicit StatusItemHost(bool trayAvailable, QObject* parent = nullptr);
    ~StatusItemHost() override;

    static bool systemTrayAvailable();

    bool usesTray() const { return m_useTray; }
    const StatusItemInputs& inputs() const { return m_inputs; }
    // Both images are drawn when first asked for after a change: a start without a tray draws neither.
    QIcon icon() const;
    // The tray's own icon, drawn for the panel (the icon above is the image the panel window shows).
    QIcon trayIconShown() const;
    QWidget* panelWindow() const { return m_panel; }
    // Builds the panel's view when the panel is first shown; without one the panel stays empty.
    void setPanelView(std::function<MenuBarView*()> makeView) { m_makeView = std::move(makeView); }

    // Redraws the icon when `inputs` differ from the shown ones.
    void setInputs(const StatusItemInputs& inputs);
    // Redraws the icon (appearance changes).
    void redraw();

    // Shows the item: the tray icon, or the panel window when there is no tray.
    void show();
    // Opens the panel (tray click, reopen without a tray); the view refreshes as it appears.
    void showPanel();
    void togglePanel();

signals:
    void iconChanged();

private:
    QWidget* makePanel();

    bool m_useTray = false;
    StatusItemInputs m_inputs;
    mutable QIcon m_icon;
    mutable QIcon m_trayIcon;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::function<MenuBarView*()> m_makeView;
    QPointer<QWidget> m_panel;
    QPointer<MenuBarView> m_view;
};

} // namespace orvane
