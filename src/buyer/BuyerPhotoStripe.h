#pragma once

#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace orvane {

// The bands of the stripe placeholder for a w × h frame: from x = −h in steps of 16 while x < w, each the
// band (x, h), (x + h, 0), (x + h + 8, 0), (x + 8, h), rising at 45° from the lower left; the first covers
// the lower-left corner.
QList<QPolygonF> stripeBands(qreal w, qreal h);

// The card ground with the bands over it, antialiased, in `rect`.
void paintPhotoStripe(QPainter& painter, const QRectF& rect);

// The striped placeholder of a product photo; fills the frame it is given.
class BuyerPhotoStripe : public QWidget {
    Q_OBJECT
public:
    explicit BuyerPhotoStripe(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvane
