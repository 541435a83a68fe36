/*
 * Shows one purchase step as a small dot, with a halo that swells and fades around an active one.
 * A pure function turns status, motion setting and pulse phase into colours and halo numbers, and
 * painting only follows that result. The first show event may create the looping animation, whose
 * ticks request repaints; a status change away from active destroys it, and the phase then reads
 * 0.
 */
#include "purchases/PurchaseStepDot.h"

#include "platform/Accessibility.h"
#include "uikit/OVPaint.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

namespace orvane {

using Status = PurchaseBlockProgress::Status;

namespace {

// The platform's ease-in-out timing: a cubic Bézier through (0.42, 0) and (0.58, 1).
QEasingCurve easeInOutCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

StepDotLook stepDotLook(Status status, bool reduceMotion, qreal phase)
{
    const OVColor& accent = OVPalette::accent();
    StepDotLook look{std::nullopt, accent, std::nullopt};
    switch (status) {
    case Status::pending:
        look.ring = OVPalette::buyerRule();
        break;
    case Status::active:
    case Status::stopped:
        look.fill = accent;
        break;
    case Status::done:
        look.fill = OVPalette::ink();
        look.ring = OVPalette::ink();
        break;
    }
    // At phase 0.5 the halo has opacity 0.225, width 3 and scale 1.3. At phase 0 the width is 0
    // and at phase 1 the opacity is 0, so paintEvent draws no halo at either end of the loop.
    if (status == Status::active && !reduceMotion)
        look.halo = StepDotLook::Halo{0.45 * (1 - phase), 6 * phase, 1 + 0.6 * phase};
    return look;
}

PurchaseStepDot::PurchaseStepDot(Status status, QWidget* parent)
    : QWidget(parent)
    , m_status(status)
{
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PurchaseStepDot::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    // A pulse that runs keeps running only while the dot stays active; a dot turning active later never starts one.
    if (m_pulse && m_status != Status::active) {
        m_pulse->stop();
        delete m_pulse;
        // isPulsing() and currentLook() test this pointer, so it must not outlast the animation.
        m_pulse = nullptr;
    }
    update();
}

bool PurchaseStepDot::isPulsing() const
{
    return m_pulse && m_pulse->state() == QAbstractAnimation::Running;
}

StepDotLook PurchaseStepDot::currentLook() const
{
    const qreal phase = isPulsing() ? m_pulse->currentValue().toReal() : 0;
    return stepDotLook(m_status, Accessibility::current()->reduceMotion(), phase);
}

void PurchaseStepDot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    // Set before the checks below, so the first show settles it: a dot first shown pending gets no
    // pulse on a later show.
    m_shownOnce = true;
    if (m_status != Status::active || Accessibility::current()->reduceMotion())
        return;
    m_pulse = new QVariantAnimation(this);
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(kPulseMs);
    m_pulse->setEasingCurve(easeInOutCurve());
    m_pulse->setLoopCount(-1); // starts again from the dot each time, never reversing
    connect(m_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_pulse->start();
}

void PurchaseStepDot::paintEvent(QPaintEvent*)
{
    const StepDotLook look = currentLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const qreal radius = kDiameter / 2.0;

    // A stroke of width 0 shows nothing (a Qt pen of width 0 would draw a hairline).
    if (look.halo && look.halo->lineWidth > 0 && look.halo->opacity > 0) {
        painter.save();
        painter.translate(centre);
        // The scale widens the stroke as well as the circle: at phase 0.5 the radius 4.5 becomes
        // 5.85 and the stroke 3 becomes 3.9.
        painter.scale(look.halo->scale, look.halo->scale);
        painter.setPen(QPen(withOpacity(OVPalette::accent().color(), look.halo->opacity), look.halo->lineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(0, 0), radius, radius);
        painter.restore();
    }
    if (look.fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.fill->color());
        painter.drawEllipse(centre, radius, radius);
    }
    // Drawn last, over the fill. Half the stroke lies outside the radius, so the dot reaches 4.5 +
    // 0.75 = 5.25 from the centre.
    painter.setPen(QPen(look.ring.color(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
}

} // namespace orvane
