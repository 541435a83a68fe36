/*
 * Rounds a window's corners in one of two ways: a translucent background under compositing, or a
 * mask that an event filter recomputes on each resize.
 */
#include "uikit/RoundedWindow.h"

#include "platform/gui/Compositing.h"
#include "uikit/OVPaint.h"

#include <QEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace orvane {

namespace {

// Keeps the window cut to its rounded rectangle at every size.
class RoundedMask final : public QObject {
public:
    // The window is the parent, so it deletes this filter with itself.
    RoundedMask(QWidget* window, qreal radius)
        : QObject(window)
        , m_window(window)
        , m_radius(radius)
    {
        window->installEventFilter(this);
        // Cuts the current size at once, without waiting for a resize.
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize)
            apply();
        // False lets the window handle the resize as well.
        return false;
    }

private:
    void apply()
    {
        const QPainterPath card = continuousRoundedRect(QRectF(m_window->rect()), m_radius);
        m_window->setMask(QRegion(card.toFillPolygon().toPolygon()));
    }

    QWidget* m_window;
    qreal m_radius;
};

} // namespace

void shapeRoundedWindow(QWidget* window, qreal radius)
{
    shapeRoundedWindow(window, radius, desktopComposites());
}

void shapeRoundedWindow(QWidget* window, qreal radius, bool composited)
{
    if (!window)
        return;
    window->setAttribute(Qt::WA_TranslucentBackground, composited);
    if (!composited)
        new RoundedMask(window, radius);
}

} // namespace orvane
