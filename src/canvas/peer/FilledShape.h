#pragma once

#include "uikit/OVPalette.h"

#include <QPainter>
#include <QWidget>

namespace orvane {

// A fixed-size rounded rectangle filled with one palette colour; a radius of half the size makes a dot.
class FilledShape : public QWidget {
public:
    FilledShape(int size, const OVColor& color, qreal radius)
        : m_color(color)
        , m_radius(radius)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color.color());
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    OVColor m_color;
    qreal m_radius;
};

} // namespace orvane
