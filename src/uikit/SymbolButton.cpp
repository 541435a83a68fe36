/*
 * A square button that paints a tinted symbol in its centre. Symbol, colour and pixel ratio are
 * read at each paint, so changing the symbol or the appearance needs only an update().
 */
#include "uikit/SymbolButton.h"

#include "uikit/AppAppearance.h"
#include "uikit/ControlStates.h"
#include "uikit/SymbolImage.h"

#include <QPainter>

#include <cmath>

namespace orvane {

namespace {
constexpr qreal kPressedOpacity = 0.7;
constexpr int kPadding = 4;
} // namespace

SymbolButton::SymbolButton(const QString& symbol, const OVColor& color, qreal pixelSize, const QString& help,
                           QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_color(color)
    , m_pixelSize(pixelSize)
{
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    // The button takes focus by Tab but not by a click, so clicking it leaves the keyboard where
    // it was.
    setFocusPolicy(Qt::TabFocus);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

void SymbolButton::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

QSize SymbolButton::sizeHint() const
{
    // The padding goes on both sides: a pixel size of 15.5 gives 16 + 8 = 24.
    const int side = int(std::ceil(m_pixelSize)) + 2 * kPadding;
    return {side, side};
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setOpacity(shownOpacity(this, isDown(), kPressedOpacity));
    const QPixmap pixmap = symbolPixmap(m_symbol, m_color.color(), m_pixelSize, devicePixelRatioF());
    // Centring needs the size in widget units, as the pixmap holds more pixels on a scaled
    // display.
    const QSizeF size = pixmap.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap);
}

} // namespace orvane
