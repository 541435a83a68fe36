/*
 * Paints diagonal bands over a plain ground as a photo placeholder. stripeBands only computes
 * polygons for a frame at the origin; paintPhotoStripe moves the painter to the target rectangle
 * and fills them.
 */
#include "buyer/BuyerPhotoStripe.h"

#include "uikit/OVPalette.h"

#include <QPainter>

namespace orvane {

namespace {
constexpr qreal kStep = 16;
// Half the step, so bands and gaps are equally wide.
constexpr qreal kBand = 8;
} // namespace

QList<QPolygonF> stripeBands(qreal w, qreal h)
{
    QList<QPolygonF> bands;
    // For w = 40 and h = 20, x takes −20, −4, 12 and 28. The last band's top edge runs from 48 to
    // 56, past the frame.
    for (qreal x = -h; x < w; x += kStep)
        bands.append(QPolygonF({{x, h}, {x + h, 0}, {x + h + kBand, 0}, {x + kBand, h}}));
    return bands;
}

void paintPhotoStripe(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(0, 0, rect.width(), rect.height()), OVPalette::panel().color());
    painter.setBrush(OVPalette::tile().color());
    for (const QPolygonF& band : stripeBands(rect.width(), rect.height()))
        painter.drawPolygon(band);
    painter.restore();
}

BuyerPhotoStripe::BuyerPhotoStripe(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void BuyerPhotoStripe::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPhotoStripe(p, rect());
}

} // namespace orvane
