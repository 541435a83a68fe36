#include "uikit/SymbolButton.h"

#include "uikit/AppAppearance.h"
#include "uikit/SymbolImage.h"

namespace orvane {

SymbolButton::SymbolButton(const QString& symbol, const OVColor& color, int pixelSize, QWidget* parent)
    : QToolButton(parent)
    , m_symbol(symbol)
    , m_color(color)
    , m_pixelSize(pixelSize)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));
    setIconSize(QSize(pixelSize, pixelSize));
    redraw();
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, &SymbolButton::redraw);
}

void SymbolButton::redraw()
{
    setIcon(QIcon(symbolPixmap(m_symbol, m_color.color(), m_pixelSize, devicePixelRatioF())));
}

} // namespace orvane
