#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace orvane {

// Points `current` at the nearest scroll area above `watcher` (it may be put into one after it was made): the
// watcher filters that area's viewport events and `onScroll` runs on its vertical scrolling; the previous area, if
// any, is let go. Returns whether the area changed.
template <class OnScroll>
bool followEnclosingScrollArea(QWidget* watcher, QPointer<QScrollArea>& current, OnScroll onScroll)
{
    QScrollArea* area = nullptr;
    for (QWidget* up = watcher->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QScrollArea*>(up);
    if (area == current)
        return false;
    if (current) {
        current->viewport()->removeEventFilter(watcher);
        QObject::disconnect(current->verticalScrollBar(), nullptr, watcher, nullptr);
    }
    current = area;
    if (current) {
        current->viewport()->installEventFilter(watcher);
        QObject::connect(current->verticalScrollBar(), &QScrollBar::valueChanged, watcher, std::move(onScroll));
    }
    return true;
}

} // namespace orvane
