/*
 * Paints a tinted rounded square with a symbol centred on it. The widget itself takes whole
 * pixels, while painting uses the exact size.
 */
#include "purchases/CartGlyphTile.h"

#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"
#include "uikit/SymbolImage.h"

#include <QPainter>

#include <cmath>

namespace orvane {

CartGlyphTile::CartGlyphTile(qreal size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    // Rounding up keeps a fractional tile from being clipped: 26.5 gives a 27 pixel widget.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    // Decoration only: the card around it carries the words.
    setAccessibleName(QString());
}

void CartGlyphTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawer's brown accent, not the kit's rust one.
    const QColor accent = OVPalette::contextGroup().color();
    const QRectF tile(0, 0, m_size, m_size);
    p.fillPath(continuousRoundedRect(tile, cornerRadius(m_size)), withOpacity(accent, kFillOpacity));
    const qreal glyph = symbolSize(m_size);
    const QPixmap cart = symbolPixmap(QStringLiteral("cart"), accent, glyph, devicePixelRatioF());
    if (!cart.isNull()) {
        // Centring needs logical units, since the pixmap is rendered for the screen's pixel ratio.
        // A symbol 10 wide on a 26 tile starts at 8.
        const QSizeF drawn = cart.deviceIndependentSize();
        p.drawPixmap(QPointF((m_size - drawn.width()) / 2, (m_size - drawn.height()) / 2), cart);
    }
}

} // namespace orvane
