/*
 * Paints a checkbox as a sliding switch, blending its off and on looks by one position between 0
 * and 1. QCheckBox holds the checked state; its toggled signal starts the animation, whose values
 * update the position that painting reads. Focus events record whether the keyboard brought the
 * focus, which decides the ring.
 */
#include "uikit/OVToggle.h"

#include "uikit/ControlStates.h"
#include "uikit/OVPaint.h"

#include <QFocusEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace orvane {

namespace {
constexpr qreal kKnob = 14;
constexpr qreal kKnobInset = 3;
} // namespace

ToggleLook toggleLook(bool on)
{
    const QRectF track(QPointF(0, 0), kToggleSize);
    // On puts the knob at 34 - 3 - 14 = 17 and off at 3, leaving the same gap at either end.
    const qreal x = on ? track.width() - kKnobInset - kKnob : kKnobInset;
    return ToggleLook{
        .track = on ? OVPalette::inkFill() : OVPalette::track(),
        .knob = on ? OVPalette::onInkFill() : OVPalette::inkSecondary(),
        .trackRect = track,
        .knobRect = QRectF(x, kKnobInset, kKnob, kKnob),
    };
}

OVToggle::OVToggle(const QString& accessibleLabel, QWidget* parent)
    : QCheckBox(accessibleLabel, parent)
{
    setAccessibleName(accessibleLabel);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(150);
    m_animation->setEasingCurve(easeOutCurve());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_position = v.toReal();
        update();
    });
    // setChecked emits toggled as a click does, so changes made in code move the face too; with
    // signals blocked the face would keep its old position.
    connect(this, &QCheckBox::toggled, this, &OVToggle::animateTo);
}

QSize OVToggle::sizeHint() const
{
    return kToggleSize.toSize();
}

void OVToggle::animateTo(bool on)
{
    m_animation->stop();
    // While hidden there is no slide to see, so the face goes straight to its end position.
    if (!isVisible()) {
        m_position = on ? 1 : 0;
        update();
        return;
    }
    // Starts from the current position, so a toggle in mid-slide turns back without a jump.
    m_animation->setStartValue(m_position);
    m_animation->setEndValue(on ? 1.0 : 0.0);
    m_animation->start();
}

bool OVToggle::hitButton(const QPoint& pos) const
{
    // The whole widget takes clicks, since the style's own checkbox area need not match the drawn
    // track.
    return rect().contains(pos);
}

void OVToggle::paintEvent(QPaintEvent*)
{
    const ToggleLook off = toggleLook(false);
    const ToggleLook on = toggleLook(true);
    const qreal t = m_position;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(shownOpacity(this));
    const QRectF track = off.trackRect;
    p.setPen(Qt::NoPen);
    p.setBrush(mixColors(off.track.color(), on.track.color(), t));
    p.drawPath(capsule(track));
    const QRectF knob(off.knobRect.x() + (on.knobRect.x() - off.knobRect.x()) * t, off.knobRect.y(),
                      off.knobRect.width(), off.knobRect.height());
    p.setBrush(mixColors(off.knob.color(), on.knob.color(), t));
    p.drawEllipse(knob);
    if (m_keyboardFocus && hasFocus())
        paintFocusRing(p, track, 0, true);
}

void OVToggle::focusInEvent(QFocusEvent* event)
{
    m_keyboardFocus = isKeyboardFocusReason(event->reason());
    QCheckBox::focusInEvent(event);
}

void OVToggle::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QCheckBox::focusOutEvent(event);
}

} // namespace orvane
