/*
 * Places a popup beside its anchor and handles the clicks that close it. popUp() computes the
 * position from the popup's current size, so the size must be settled before the call.
 */
#include "uikit/AnchoredPopup.h"

#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

namespace orvane {

QPoint anchoredPopupPosition(const QRect& anchor, const QSize& size, const QRect& area, int gap)
{
    // QRect::bottom() is the last row inside, hence the 1: an anchor at top 100, 20 high, ends at
    // 119, and a gap of 6 gives 126.
    QPoint at(anchor.left(), anchor.bottom() + 1 + gap);
    if (area.isValid()) {
        // The inner max keeps the clamp's bounds in order when the popup is wider than the area;
        // it then starts at the left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        if (at.y() + size.height() > area.bottom() + 1)
            at.setY(anchor.top() - gap - size.height());
    }
    return at;
}

AnchoredPopup::AnchoredPopup(QWidget* anchor)
    : QWidget(anchor ? anchor->window() : nullptr, Qt::Popup | Qt::FramelessWindowHint)
    , m_anchor(anchor)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void AnchoredPopup::popUp()
{
    // The anchor may have been destroyed; the popup then shows where it last was.
    if (m_anchor) {
        const QRect frame(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
        const QScreen* screen = m_anchor->screen();
        move(anchoredPopupPosition(frame, size(), screen ? screen->availableGeometry() : QRect(), kGap));
    }
    show();
}

void AnchoredPopup::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit dismissed();
}

void AnchoredPopup::mousePressEvent(QMouseEvent* event)
{
    // A press outside closes the popup and is then replayed where it happened; on the anchor that would open it
    // again.
    if (m_anchor && !rect().contains(event->position().toPoint())) {
        const QPoint onAnchor = m_anchor->mapFromGlobal(event->globalPosition().toPoint());
        if (m_anchor->rect().contains(onAnchor))
            setAttribute(Qt::WA_NoMouseReplay);
    }
    QWidget::mousePressEvent(event);
}

} // namespace orvane
