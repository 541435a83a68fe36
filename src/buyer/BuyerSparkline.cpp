/*
 * Paints a price history from the stored points. Coordinates are worked out anew on each paint, so
 * a resize needs no bookkeeping and setPoints() only has to store and repaint.
 */
#include "buyer/BuyerSparkline.h"

#include "buyer/BuyerPriceText.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVPalette.h"

#include <QPainter>
#include <QPainterPath>

namespace orvane {

BuyerSparkline::BuyerSparkline(const QList<BuyerPricePoint>& points, QWidget* parent)
    : QWidget(parent)
    , m_points(points)
{
    setAccessibleName(QStringLiteral("Price history"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Colours are read while painting, so a repaint is enough to follow an appearance change.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

void BuyerSparkline::setPoints(const QList<BuyerPricePoint>& points)
{
    m_points = points;
    update();
}

void BuyerSparkline::paintEvent(QPaintEvent*)
{
    const qreal w = width();
    const qreal h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(QPen(OVPalette::buyerRule().color(), 1));
    // At a height of 60 the baseline lies at y = 52.
    p.drawLine(QPointF(0, h - kBaselineOffset), QPointF(w, h - kBaselineOffset));

    // The same height of 60 leaves 50 for the line.
    const QList<QPointF> line = sparklinePoints(m_points, w, h - kLineHeightLoss, kLineInset);
    // Without points to join, the baseline stands alone.
    if (line.isEmpty())
        return;
    QPainterPath path(line.first());
    for (qsizetype i = 1; i < line.size(); ++i)
        path.lineTo(line[i]);
    p.setPen(QPen(OVPalette::ink().color(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

} // namespace orvane
