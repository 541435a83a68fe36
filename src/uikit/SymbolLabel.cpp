/*
 * A fixed-size label that holds its symbol as a rendered pixmap. Since the colour is baked into
 * that pixmap, each change of symbol, colour or appearance goes through redraw().
 */
#include "uikit/SymbolLabel.h"

#include "uikit/AppAppearance.h"
#include "uikit/SymbolImage.h"

#include <cmath>

namespace orvane {

SymbolLabel::SymbolLabel(const QString& symbol, const OVColor& color, qreal pixelSize, QWidget* parent)
    : QLabel(parent)
    , m_symbol(symbol)
    , m_color(color)
    , m_pixelSize(pixelSize)
{
    // Rounded up so that a fractional size is not clipped: 13.5 gives a side of 14.
    const int side = int(std::ceil(pixelSize));
    setFixedSize(side, side);
    setAlignment(Qt::AlignCenter);
    redraw();
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, &SymbolLabel::redraw);
}

void SymbolLabel::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    redraw();
}

void SymbolLabel::setSymbolColor(const OVColor& color)
{
    m_color = color;
    redraw();
}

void SymbolLabel::redraw()
{
    setPixmap(symbolPixmap(m_symbol, m_color.color(), m_pixelSize, devicePixelRatioF()));
}

} // namespace orvane
