/*
 * Fades widgets through a graphics effect that an animation, a direct child of the widget, drives
 * step by step. Fade-ins and opacity changes share that effect; a fade-out hides the widget at
 * once and animates a grabbed picture of it in the parent. A new fade replaces the one its owner
 * had, so whatever it continues from must be read before animate() is called. The animation's
 * "target" property tells a later call where the running fade is heading, and settleFade puts the
 * end state in place.
 */
#include "uikit/FadeTransition.h"

#include "platform/Accessibility.h"
#include "uikit/DrawnOpacity.h"
#include "uikit/OVPaint.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>
#include <functional>

namespace orvane {

namespace {

const QLatin1String kFadeAnimation("orvane.fade");
const QLatin1String kFadingPicture("orvane.fadingPicture");

// What a fade changes in the effect that draws its widget.
class FadeLook {
public:
    virtual ~FadeLook() = default;
    virtual void setFadeLook(qreal opacity, qreal offset) = 0;
    virtual qreal fadeOpacity() const = 0;
};

// Moves the painter sideways, inside the widget's own bounds, for the duration of a draw.
class SlidPainter {
public:
    SlidPainter(QPainter* painter, const QRectF& bounds, qreal offset)
        : m_painter(painter)
    {
        m_painter->save();
        if (offset != 0) {
            // The clip is set before the translation so that it stays at the widget's place; the
            // other way round it would travel with the drawing and the slide would spill out.
            m_painter->setClipRect(bounds, Qt::IntersectClip);
            m_painter->translate(offset, 0);
        }
    }
    ~SlidPainter() { m_painter->restore(); }
    SlidPainter(const SlidPainter&) = delete;
    SlidPainter& operator=(const SlidPainter&) = delete;

private:
    QPainter* m_painter;
};

// An opacity effect that can also draw its widget moved sideways.
class SlidingOpacityEffect final : public QGraphicsOpacityEffect, public FadeLook {
public:
    using QGraphicsOpacityEffect::QGraphicsOpacityEffect;

    void setFadeLook(qreal opacity, qreal offset) override
    {
        setOpacity(opacity);
        // setOpacity asks for its own redraw, but a change of offset alone needs this one.
        if (offset != m_offset) {
            m_offset = offset;
            update();
        }
    }
    qreal fadeOpacity() const override { return opacity(); }

protected:
    void draw(QPainter* painter) override
    {
        SlidPainter slid(painter, sourceBoundingRect(), m_offset);
        QGraphicsOpacityEffect::draw(painter);
    }

private:
    qreal m_offset = 0;
};

// A widget that casts a shadow keeps it while it fades: the shadow and the widget fade together.
class FadingDropShadow final : public QGraphicsDropShadowEffect, public FadeLook {
public:
    // Copies the settings because the plain shadow is deleted once this effect takes its place.
    explicit FadingDropShadow(const QGraphicsDropShadowEffect& shadow, QObject* parent)
        : QGraphicsDropShadowEffect(parent)
    {
        setBlurRadius(shadow.blurRadius());
        setOffset(shadow.offset());
        setColor(shadow.color());
    }

    void setFadeLook(qreal opacity, qreal offset) override
    {
        if (opacity == m_opacity && offset == m_offset)
            return;
        m_opacity = opacity;
        m_offset = offset;
        update();
    }
    qreal fadeOpacity() const override { return m_opacity; }

protected:
    void draw(QPainter* painter) override
    {
        if (m_opacity <= 0)
            return;
        // boundingRect() includes the shadow around the widget; clipping to the source's bounds
        // would cut it off during a slide.
        SlidPainter slid(painter, boundingRect(), m_offset);
        // Multiplied, so an opacity the painter already has still counts; SlidPainter's restore
        // takes it back.
        painter->setOpacity(painter->opacity() * m_opacity);
        QGraphicsDropShadowEffect::draw(painter);
    }

private:
    qreal m_opacity = 1;
    qreal m_offset = 0;
};

// A still picture of a widget that has gone, fading out where it was.
class FadingPicture final : public QWidget {
public:
    FadingPicture(const QPixmap& picture, QWidget* parent)
        : QWidget(parent)
        , m_picture(picture)
    {
        setObjectName(kFadingPicture);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    void setLook(qreal opacity, qreal offset)
    {
        m_opacity = opacity;
        m_offset = offset;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        // Only the pixmap moves, not the widget, so the slide is clipped at the place the picture
        // was taken from.
        p.drawPixmap(QPointF(m_offset, 0), m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_opacity = 1;
    qreal m_offset = 0;
};

bool immediate(const QWidget* widget, std::chrono::milliseconds duration)
{
    // The window is tested rather than the widget, because fadeIn asks about a widget that is
    // still hidden.
    return duration.count() <= 0 || Accessibility::current()->reduceMotion() || !widget->window()->isVisible();
}

QVariantAnimation* runningFade(QWidget* widget)
{
    auto* animation = widget->findChild<QVariantAnimation*>(kFadeAnimation, Qt::FindDirectChildrenOnly);
    return animation && animation->state() == QAbstractAnimation::Running ? animation : nullptr;
}

void stopFade(QWidget* widget)
{
    // A finished one may still wait for its deletion.
    for (QVariantAnimation* animation :
         widget->findChildren<QVariantAnimation*>(kFadeAnimation, Qt::FindDirectChildrenOnly)) {
        // An animation stopped midway emits no finished(), so the `done` of a replaced fade does
        // not run.
        animation->stop();
        delete animation;
    }
}

// Runs `step` with the eased progress from 0 to 1 over `duration`, then `done`; the animation is owned by `owner`
// and replaces the one it had.
void animate(QWidget* owner, std::chrono::milliseconds duration, std::function<void(qreal)> step,
             std::function<void()> done)
{
    stopFade(owner);
    auto* animation = new QVariantAnimation(owner);
    animation->setObjectName(kFadeAnimation);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(duration.count()));
    animation->setEasingCurve(easeOutCurve());
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [step](const QVariant& value) { step(value.toReal()); });
    QObject::connect(animation, &QVariantAnimation::finished, owner, [animation, done] {
        // Deleted later because the animation is still emitting its signal here.
        animation->deleteLater();
        done();
    });
    // Applies the first look at once, before the event loop can paint the old one. The animation
    // is not running yet, so runningFade() finds nothing during this call.
    step(0);
    animation->start();
}

FadeLook* currentFadeLook(const QWidget* widget)
{
    // Null both without an effect and with one that is not a FadeLook, such as a plain shadow.
    return dynamic_cast<FadeLook*>(widget->graphicsEffect());
}

qreal currentOpacity(const QWidget* widget)
{
    const FadeLook* look = currentFadeLook(widget);
    return look ? look->fadeOpacity() : drawnOpacity(widget);
}

// The effect a fade drives, put in place of the widget's own (a shadow is kept).
FadeLook* fadeEffect(QWidget* widget)
{
    if (FadeLook* look = currentFadeLook(widget))
        return look;
    if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(widget->graphicsEffect())) {
        auto* effect = new FadingDropShadow(*shadow, widget);
        widget->setGraphicsEffect(effect); // deletes the plain one
        return effect;
    }
    auto* effect = new SlidingOpacityEffect(widget);
    // Starts from the opacity drawn so far, so that swapping the effect causes no jump.
    effect->setOpacity(drawnOpacity(widget));
    widget->setGraphicsEffect(effect);
    return effect;
}

// Where a fade ends: the opacity drawn, still; an opacity effect at 1 goes.
void settleFade(QWidget* widget, qreal opacity)
{
    if (FadeLook* look = currentFadeLook(widget))
        look->setFadeLook(opacity, 0);
    // A fading shadow stays in place, as removing it would lose the shadow. `look` must not be
    // used after setDrawnOpacity, which may remove the effect.
    if (!dynamic_cast<FadingDropShadow*>(widget->graphicsEffect()))
        setDrawnOpacity(widget, opacity);
}

qreal leadingOffset(const QWidget* widget, int slide)
{
    // With a slide of 12 the offset is -12 in a left-to-right layout and 12 in a right-to-left
    // one.
    return widget->isRightToLeft() ? slide : -slide;
}

} // namespace

void fadeDrawnOpacity(QWidget* widget, qreal opacity, std::chrono::milliseconds duration)
{
    QVariantAnimation* running = runningFade(widget);
    if (immediate(widget, duration) || !widget->isVisible()) {
        stopFade(widget);
        settleFade(widget, opacity);
        return;
    }
    // Asking again for the same target lets the running fade finish on time instead of starting
    // over.
    if (running && running->property("target").toReal() == opacity)
        return;
    const qreal from = currentOpacity(widget);
    // Only without a running fade does being at the target mean there is nothing to do: one that
    // has just left 1 for 0 must still be turned back when 1 is asked for.
    if (!running && std::abs(from - opacity) < 1e-9)
        return;
    fadeEffect(widget);
    // A fade-in caught while sliding goes on from where it is: at -6, the new fade moves from -6
    // to 0. Read here because animate() deletes the old animation.
    const qreal offset = running ? running->property("offset").toReal() : 0;
    animate(
        widget, duration,
        [widget, from, opacity, offset](qreal t) {
            // Looked up at each step rather than captured, since the effect may be replaced, and
            // thereby deleted, during the fade.
            if (FadeLook* look = currentFadeLook(widget))
                look->setFadeLook(from + (opacity - from) * t, offset * (1 - t));
        },
        [widget, opacity] { settleFade(widget, opacity); });
    // Not null: `immediate` has ruled out a duration of 0, so the animation just started is
    // running.
    runningFade(widget)->setProperty("target", opacity);
}

void fadeIn(QWidget* widget, qreal opacity, const FadeTransition& transition)
{
    // A widget already on screen does not slide in; only its opacity changes.
    if (widget->isVisible()) {
        fadeDrawnOpacity(widget, opacity, transition.duration);
        return;
    }
    if (immediate(widget, transition.duration)) {
        stopFade(widget);
        settleFade(widget, opacity);
        widget->show();
        return;
    }
    const qreal offset = leadingOffset(widget, transition.slide);
    // Set before show(), or the widget could appear once at full opacity before fading in.
    fadeEffect(widget)->setFadeLook(0, offset);
    widget->show();
    animate(
        widget, transition.duration,
        [widget, opacity, offset](qreal t) {
            // With an opacity of 0.8 and an offset of -12, eased progress of 0.5 draws at 0.4,
            // moved by -6.
            if (FadeLook* look = currentFadeLook(widget))
                look->setFadeLook(opacity * t, offset * (1 - t));
            if (QVariantAnimation* running = runningFade(widget))
                running->setProperty("offset", offset * (1 - t));
        },
        [widget, opacity] { settleFade(widget, opacity); });
    runningFade(widget)->setProperty("target", opacity);
}

void fadeOut(QWidget* widget, const FadeTransition& transition)
{
    // Without a parent there is nowhere to put the picture, so the widget just hides.
    if (!widget->isVisible() || immediate(widget, transition.duration) || !widget->parentWidget()) {
        stopFade(widget);
        widget->hide();
        return;
    }
    const qreal from = currentOpacity(widget);
    stopFade(widget);
    // Removed before the grab so that the picture is taken at full strength. Otherwise a widget
    // caught at 0.5 would have that opacity in the picture and again in `from`, and start at 0.25.
    widget->setGraphicsEffect(nullptr);
    auto* picture = new FadingPicture(widget->grab(), widget->parentWidget());
    picture->setGeometry(widget->geometry());
    widget->hide();
    picture->show();
    picture->raise();
    const qreal offset = leadingOffset(widget, transition.slide);
    // The picture owns this animation, so showing the widget again does not stop it: the picture
    // fades out while the widget fades in.
    animate(
        picture, transition.duration,
        [picture, from, offset](qreal t) { picture->setLook(from * (1 - t), offset * t); },
        [picture] { picture->deleteLater(); });
}

bool isFading(QWidget* widget)
{
    // False for a widget that is fading out, since its picture carries that animation.
    return runningFade(widget) != nullptr;
}

QWidget* fadingPicture(const QWidget* parent)
{
    return parent->findChild<QWidget*>(kFadingPicture, Qt::FindDirectChildrenOnly);
}

} // namespace orvane
