/*
 * Draws three concentric rings, six coloured dots on them and a filled centre. The geometry comes
 * from two constant tables, and dotCenters() turns it into points that draw() paints, so the
 * static functions work without a widget. The drawing size sets only the centre; radii and dot
 * sizes do not scale with it.
 */
#include "uikit/MiniRingField.h"

#include "uikit/OVPalette.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace orvane {

const QList<qreal>& MiniRingField::ringRadii()
{
    static const QList<qreal> radii{7, 13, 19};
    return radii;
}

const QList<MiniRingField::Dot>& MiniRingField::dots()
{
    static const QList<Dot> table{
        {0, -50, QStringLiteral("personal")},      {0, 140, QStringLiteral("professional")},
        {1, 20, QStringLiteral("group")},          {1, 200, QStringLiteral("personal")},
        {2, -110, QStringLiteral("professional")}, {2, 70, QStringLiteral("mixed")},
    };
    return table;
}

QList<QPointF> MiniRingField::dotCenters(const QSizeF& drawingSize)
{
    const QPointF centre(drawingSize.width() / 2, drawingSize.height() / 2);
    QList<QPointF> out;
    for (const Dot& dot : dots()) {
        const qreal r = ringRadii().at(dot.ring);
        const qreal a = dot.degrees * std::numbers::pi / 180;
        // In a 44 × 44 drawing the dot at 20 degrees on ring 1 (radius 13) lies at 22 + 12.2 and
        // 22 + 4.4, about (34.2, 26.4): right of the centre and slightly below it.
        out.append(centre + QPointF(std::cos(a) * r, std::sin(a) * r));
    }
    return out;
}

void MiniRingField::draw(QPainter& painter, const QSizeF& drawingSize)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(drawingSize.width() / 2, drawingSize.height() / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(OVPalette::rule().color(), 1.0));
    for (qreal r : ringRadii())
        painter.drawEllipse(centre, r, r);
    painter.setPen(Qt::NoPen);
    const QList<QPointF> centres = dotCenters(drawingSize);
    for (qsizetype i = 0; i < centres.size(); ++i) {
        // dotCenters() adds one point per table entry in table order, so the same index fits both
        // lists.
        painter.setBrush(contextColor(dots().at(i).context).color());
        painter.drawEllipse(centres.at(i), 2.0, 2.0);
    }
    painter.setBrush(OVPalette::inkFill().color());
    painter.drawEllipse(centre, 2.5, 2.5);
    painter.restore();
}

MiniRingField::MiniRingField(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(int(size), int(size));
    setAttribute(Qt::WA_TranslucentBackground);
}

void MiniRingField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    draw(p, QSizeF(width(), height()));
}

} // namespace orvane
