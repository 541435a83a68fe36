#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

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
inline constexpr qreal kStatusSymbolSize = 13;
inline constexpr qreal kStatusBadgeSize = 10;
inline constexpr int kStatusImageHeight = 18;

// The status item's image: the symbol at 13 px, a cart badge at 10 px 2 px to its right when
// `badge`, 18 px high and at least 1 px wide, everything in `color`. Tray icons are not tinted by
// the desktop, so the colour comes from the appearance.
QPixmap statusImage(const QString& symbolName, bool badge, const QColor& color, qreal devicePixelRatio = 1.0);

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
    QIcon icon() const { return m_icon; }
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
    QIcon m_icon;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::function<MenuBarView*()> m_makeView;
    QPointer<QWidget> m_panel;
    QPointer<MenuBarView> m_view;
};

} // namespace orvane
