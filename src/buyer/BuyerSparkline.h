#pragma once

#include "commerce/BuyerPriceHistory.h"

#include <QList>
#include <QWidget>

namespace orvane {

// A pick's price history as a thin line over a baseline. It fills the frame it is given.
class BuyerSparkline : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kBaselineOffset = 8; // above the bottom
    static constexpr qreal kLineInset = 6;
    static constexpr qreal kLineHeightLoss = 10;

    explicit BuyerSparkline(const QList<BuyerPricePoint>& points, QWidget* parent = nullptr);

    const QList<BuyerPricePoint>& points() const { return m_points; }
    void setPoints(const QList<BuyerPricePoint>& points);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<BuyerPricePoint> m_points;
};

} // namespace orvane
