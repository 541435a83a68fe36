/*
 * Draws the status icon from the engine's state and a pending-cards badge, and opens the menu
 * panel from it. New inputs or a change of appearance lead to redraw, which empties two cached
 * icons, refreshes the tray and emits iconChanged; each icon is rebuilt when next asked for. With
 * a system tray, a click toggles the panel as a popup; without one, show opens it directly as a
 * small window. The panel is made at first use and then kept.
 */
#include "shell/StatusItem.h"

#include "config/Configuration.h"
#include "platform/gui/ActivationPolicy.h"
#include "shell/MenuBarView.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPalette.h"
#include "uikit/SymbolImage.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace orvane {

// Offline and running differ only in the "graph" environment, by an outlined or a filled symbol;
// elsewhere both show the same one. The last return is reached only by a value outside the four
// cases.
QString statusSymbolName(EngineStateKind state, const QString& envName)
{
    const bool graph = envName == QLatin1String("graph");
    switch (state) {
    case EngineStateKind::offline:
        return graph ? QStringLiteral("point.3.connected.trianglepath.dotted") : QStringLiteral("brain.head.profile");
    case EngineStateKind::starting:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case EngineStateKind::running:
        return graph ? QStringLiteral("point.3.filled.connected.trianglepath.dotted")
                     : QStringLiteral("brain.head.profile");
    case EngineStateKind::error:
        return QStringLiteral("exclamationmark.triangle.fill");
    }
    return QStringLiteral("questionmark.circle");
}

QPixmap statusImage(const QString& symbolName, bool badge, const QColor& color, qreal devicePixelRatio)
{
    QPixmap base = symbolPixmap(symbolName, color, kStatusSymbolSize, devicePixelRatio);
    // A name without a symbol falls back to the question mark, so the item does not turn blank.
    if (base.isNull())
        base = symbolPixmap(QStringLiteral("questionmark.circle"), color, kStatusSymbolSize, devicePixelRatio);
    QPixmap cart;
    if (badge)
        cart = symbolPixmap(QStringLiteral("cart.fill"), color, kStatusBadgeSize, devicePixelRatio);

    const auto logical = [](const QPixmap& p) { return p.isNull() ? QSizeF() : p.deviceIndependentSize(); };
    const QSizeF baseSize = logical(base);
    const QSizeF cartSize = logical(cart);
    // Widths are in logical units: an 18 wide symbol and a 10 wide cart give 18 + 2 + 10 = 30, or
    // 60 pixels at ratio 2. A null pixmap counts as -1 here, and the floor of 1 keeps the image
    // from having no width.
    const qreal width = std::max<qreal>(1, baseSize.width() + (cart.isNull() ? 0 : 2 + cartSize.width()));

    QPixmap image(
        QSize(int(std::ceil(width * devicePixelRatio)), int(std::ceil(kStatusImageHeight * devicePixelRatio))));
    // Set before the painter is opened, so the drawing positions below are logical units and not
    // pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!base.isNull())
        painter.drawPixmap(QPointF(0, (kStatusImageHeight - baseSize.height()) / 2), base);
    if (!cart.isNull())
        painter.drawPixmap(QPointF(baseSize.width() + 2, (kStatusImageHeight - cartSize.height()) / 2), cart);
    painter.end();
    return image;
}

// The halo is the opposite tone of the glyph and partly transparent, so the symbol stands out even
// where the panel's shade is not the expected one.
TrayColors trayColors(bool panelDark)
{
    if (panelDark)
        return {QColor(0xED, 0xED, 0xEF), QColor(0x0B, 0x0B, 0x0C, 150)};
    return {QColor(0x1E, 0x1C, 0x18), QColor(0xFF, 0xFF, 0xFF, 160)};
}

TrayLayout trayLayout(int size, bool badge)
{
    // One pixel of the square is kept for the outline on each side.
    const qreal inner = size - 2.0;
    // At size 16 the symbol is 14 square at (1, 1). With a badge, 16 * 0.56 = 8.96 rounds to 9,
    // which puts the cart at (6, 6) and its clearance, one pixel wider all round, at (5, 5) with
    // side 11.
    TrayLayout layout;
    layout.symbol = QRectF(1, 1, inner, inner);
    if (!badge)
        return layout;
    // The badge is a little over half the square, so the cart stays a cart at 16 px.
    const qreal side = std::round(size * 0.56);
    layout.badge = QRectF(size - 1 - side, size - 1 - side, side, side);
    layout.badgeClearance = layout.badge->adjusted(-1, -1, 1, 1);
    return layout;
}

namespace {

// The symbol drawn into `rect` over its outline: the symbol in the halo colour, shifted a pixel
// each way, drawn first.
void drawTraySymbol(QPainter& painter, const QString& name, const QRectF& rect, const TrayColors& colors)
{
    const QPixmap halo = symbolPixmap(name, colors.halo, rect.width());
    const QPixmap glyph = symbolPixmap(name, colors.glyph, rect.width());
    if (glyph.isNull())
        return;
    // These one-pixel shifts use up the margin that trayLayout keeps; a larger shift would be cut
    // off at the image's edge.
    for (const QPointF offset : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        painter.drawPixmap(rect.topLeft() + offset, halo);
    painter.drawPixmap(rect.topLeft(), glyph);
}

} // namespace

QImage trayImage(const QString& symbolName, bool badge, bool panelDark, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const TrayColors colors = trayColors(panelDark);
    const TrayLayout layout = trayLayout(size, badge);
    // A tiny rendering is enough to learn whether the name has a symbol.
    const bool known = !symbolPixmap(symbolName, colors.glyph, 4).isNull();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawTraySymbol(painter, known ? symbolName : QStringLiteral("questionmark.circle"), layout.symbol, colors);
    if (layout.badge) {
        // Clear mode erases to transparent whatever the brush colour, cutting a gap between the
        // symbol and the cart. The mode has to go back to SourceOver before the cart is drawn, or
        // the cart would erase too.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(*layout.badgeClearance, 2, 2);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawTraySymbol(painter, QStringLiteral("cart.fill"), *layout.badge, colors);
    }
    painter.end();
    return image;
}

QIcon trayIcon(const QString& symbolName, bool badge, bool panelDark)
{
    QIcon icon;
    // One image is drawn for each size, because a one-pixel outline would blur if a single image
    // were scaled.
    for (const int size : kTrayIconSizes)
        icon.addPixmap(QPixmap::fromImage(trayImage(symbolName, badge, panelDark, size)));
    return icon;
}

StatusItemHost::StatusItemHost(bool trayAvailable, QObject* parent)
    : QObject(parent)
    , m_useTray(trayAvailable)
{
    // The colours are fixed in the drawn pixels, so either signal has to discard the cached icons.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, &StatusItemHost::redraw);
    connect(&AppearanceController::shared(), &AppearanceController::systemStateChanged, this, &StatusItemHost::redraw);
    redraw();
}

StatusItemHost::~StatusItemHost()
{
    // The panel is a top-level window without a parent, so Qt's ownership does not delete it.
    // Deleting null is harmless when none was made.
    delete m_panel.data();
}

bool StatusItemHost::systemTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItemHost::setInputs(const StatusItemInputs& inputs)
{
    // The engine reports every change (each card poll among them); only a different state or badge
    // needs a new image.
    if (inputs == m_inputs)
        return;
    // Stored before redraw, which may draw the tray icon from these inputs at once.
    m_inputs = inputs;
    redraw();
}

void StatusItemHost::redraw()
{
    // Both caches are emptied before the tray is updated; otherwise trayIconShown would hand back
    // the old image.
    m_icon = QIcon();
    m_trayIcon = QIcon();
    if (m_tray)
        m_tray->setIcon(trayIconShown());
    emit iconChanged();
}

QIcon StatusItemHost::icon() const
{
    if (m_icon.isNull()) {
        const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
        m_icon = QIcon(statusImage(statusSymbolName(m_inputs.engineState, envName()), m_inputs.hasPendingCards,
                                   OVPalette::ink().color(), ratio));
    }
    return m_icon;
}

QIcon StatusItemHost::trayIconShown() const
{
    if (m_trayIcon.isNull()) {
        // The shade follows the system's preference, as the icon sits on the desktop's panel,
        // while icon() uses the palette's ink.
        m_trayIcon = trayIcon(statusSymbolName(m_inputs.engineState, envName()), m_inputs.hasPendingCards,
                              AppearanceController::shared().systemPrefersDark());
    }
    return m_trayIcon;
}

void StatusItemHost::show()
{
    if (m_useTray) {
        // The tray icon is created and connected once; later calls only show it again.
        if (!m_tray) {
            m_tray = std::make_unique<QSystemTrayIcon>(trayIconShown());
            m_tray->setToolTip(QString::fromLatin1(kStatusItemDescription));
            connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                // Both the plain click and the context click toggle the panel; other activations,
                // such as a double click, are ignored.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                    togglePanel();
            });
        }
        m_tray->show();
        return;
    }
    showPanel();
}

QWidget* StatusItemHost::makePanel()
{
    // The panel window is the view itself: a popup under the tray icon, or a small window without a tray.
    m_view = m_makeView ? m_makeView() : nullptr;
    // With no view from the factory an empty widget takes its place and m_view stays null, so
    // showPanel skips the refresh.
    QWidget* panel = m_view;
    if (!panel) {
        panel = new QWidget;
        panel->setFixedWidth(OVMetrics::menuPanelWidth);
        panel->setMinimumHeight(120);
    }
    // A null parent makes the widget a window of its own. setParent also hides it, so showPanel
    // has to show it.
    panel->setParent(nullptr, m_useTray ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window);
    markAsMenuBarWindow(panel);
    panel->setObjectName(QStringLiteral("orvane.menuBarPanel"));
    panel->setWindowTitle(QString::fromLatin1(kStatusPanelTitle));
    panel->adjustSize();
    return panel;
}

void StatusItemHost::showPanel()
{
    if (!m_panel)
        m_panel = makePanel();
    // The panel outlives its hiding, so its contents are brought up to date at each showing.
    if (m_view)
        m_view->refreshOnAppear();
    if (m_useTray) {
        // Tray geometry is often empty, so the popup opens by the pointer, kept on screen.
        QPoint at = m_tray && !m_tray->geometry().isEmpty() ? m_tray->geometry().bottomLeft() : QCursor::pos();
        if (QScreen* screen = QGuiApplication::screenAt(at)) {
            const QRect area = screen->availableGeometry();
            // On a screen spanning 0 to 1919, a 300 wide panel asked for at 1800 moves to 1619.
            // The inner max covers a panel wider than the screen, since std::clamp needs its upper
            // bound not to be below the lower.
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_panel->width())));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - m_panel->height())));
        }
        m_panel->move(at);
    }
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void StatusItemHost::togglePanel()
{
    // Hiding keeps the widget, so the next toggle reuses it.
    if (m_panel && m_panel->isVisible())
        m_panel->hide();
    else
        showPanel();
}

} // namespace orvane
