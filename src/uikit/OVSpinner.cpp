/*
 * Draws a ring of rounded strokes and moves the brightest one on at each timer tick. The timer
 * starts on the show event and stops on the hide event, so a hidden spinner asks for no repaints.
 * A tick only advances the step and requests a paint; painting works out each stroke's alpha from
 * that step.
 */
#include "uikit/OVSpinner.h"

#include "uikit/OVPalette.h"

#include <QPainter>
#include <QTimer>

namespace orvane {

namespace {

constexpr int kSpokes = 12;

} // namespace

OVSpinner::OVSpinner(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_timer(new QTimer(this))
{
    setFixedSize(size, size);
    // Integer division gives 83 ms, so twelve steps take 996 ms, about one turn a second.
    m_timer->setInterval(1000 / kSpokes);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void OVSpinner::setColor(const OVColor& color)
{
    m_color = color;
    update();
}

void OVSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void OVSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void OVSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = m_size / 2.0;
    QPen pen(m_color ? m_color->color() : OVPalette::inkSecondary().color());
    pen.setWidthF(qMax(1.5, m_size / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is the brightest; the rest fade behind it.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor color = pen.color();
        // Age 0 gives alpha 1.0 and age 11 gives 0.25, so the faintest spoke can still be seen.
        color.setAlphaF(1.0 - 0.75 * age / (kSpokes - 1));
        QPen spoke = pen;
        spoke.setColor(color);
        painter.setPen(spoke);
        painter.save();
        painter.rotate(i * 360.0 / kSpokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

} // namespace orvane
