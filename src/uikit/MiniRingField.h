#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QPainter;

namespace orvane {

// The 44 × 44 preview of the relationship rings: three rings and six sample dots in context colours.
class MiniRingField : public QWidget {
    Q_OBJECT
public:
    struct Dot {
        int ring;      // index into ringRadii
        qreal degrees; // y grows downward
        QString context;
    };

    static constexpr qreal size = 44;
    static const QList<qreal>& ringRadii();
    static const QList<Dot>& dots();

    // The centres of the dots for a drawing of `drawingSize`, in table order.
    static QList<QPointF> dotCenters(const QSizeF& drawingSize);
    static void draw(QPainter& painter, const QSizeF& drawingSize);

    explicit MiniRingField(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvane
