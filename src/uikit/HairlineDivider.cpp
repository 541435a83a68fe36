/*
 * Fills its whole rectangle with one colour, asked for at each paint; the fixed height of 1 makes
 * that a line.
 */
#include "uikit/HairlineDivider.h"

#include <QPainter>

namespace orvane {

HairlineDivider::HairlineDivider(const OVColor& color, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HairlineDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_color.color());
}

} // namespace orvane
