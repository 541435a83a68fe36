/*
 * Paints a filled circle whose colour is looked up from the live flag at each paint, so changing
 * the flag needs only a repaint.
 */
#include "uikit/OVStatusDot.h"

#include <QPainter>

#include <cmath>

namespace orvane {

const OVColor& statusDotColor(bool live)
{
    return live ? OVPalette::live() : OVPalette::inkFaint();
}

OVStatusDot::OVStatusDot(bool live, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_live(live)
    , m_size(size)
{
    // Rounded up so that a fractional circle fits: a size of 7.5 gets a widget 8 wide.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void OVStatusDot::setLive(bool live)
{
    if (m_live == live)
        return;
    m_live = live;
    update();
}

void OVStatusDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(statusDotColor(m_live).color());
    p.drawEllipse(QRectF(0, 0, m_size, m_size));
}

} // namespace orvane
