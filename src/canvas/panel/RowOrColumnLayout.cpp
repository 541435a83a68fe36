/*
 * Lays its items out side by side when their hinted widths fit, and otherwise stacks them. rowFits
 * makes that choice and placements turns it into rectangles; heightForWidth and setGeometry both
 * go through placements, so the height asked for matches the layout made.
 */
#include "canvas/panel/RowOrColumnLayout.h"

#include <QWidget>

#include <algorithm>

namespace orvane {

RowOrColumnLayout::RowOrColumnLayout(int spacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    // The placements use the whole rectangle and do not subtract margins, so these stay zero.
    setContentsMargins(0, 0, 0, 0);
}

// takeAt returns null once the list is empty, which ends the loop.
RowOrColumnLayout::~RowOrColumnLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

// Spacing counts only between items: widths 40, 50 and 30 with spacing 4 need 128, so they fit at
// 128 and stack at 127. An empty list needs 0.
bool RowOrColumnLayout::rowFits(const QList<QSize>& sizes, int width, int spacing)
{
    int total = 0;
    for (const QSize& s : sizes)
        total += s.width();
    if (!sizes.isEmpty())
        total += spacing * int(sizes.size() - 1);
    return total <= width;
}

QList<QRect> RowOrColumnLayout::placements(const QList<QSize>& sizes, const QRect& bounds, int spacing)
{
    QList<QRect> out;
    const bool row = rowFits(sizes, bounds.width(), spacing);
    QPoint at = bounds.topLeft();
    int rowHeight = 0;
    for (const QSize& s : sizes)
        rowHeight = std::max(rowHeight, s.height());
    for (const QSize& s : sizes) {
        if (row) {
            // Vertically centred on the row.
            out << QRect(QPoint(at.x(), at.y() + (rowHeight - s.height()) / 2), s);
            at.rx() += s.width() + spacing;
        } else {
            // A stacked item wider than the bounds is cut to their width; a narrower one keeps its
            // own.
            out << QRect(at, QSize(std::min(s.width(), bounds.width()), s.height()));
            at.ry() += s.height() + spacing;
        }
    }
    return out;
}

void RowOrColumnLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    invalidate();
}

void RowOrColumnLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* RowOrColumnLayout::itemAt(int index) const
{
    // value() gives null outside the range, which is how Qt's walks over a layout know to stop.
    return m_items.value(index);
}

QLayoutItem* RowOrColumnLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // The caller owns the item from here on.
    return m_items.takeAt(index);
}

QList<QLayoutItem*> RowOrColumnLayout::visibleItems() const
{
    QList<QLayoutItem*> out;
    for (QLayoutItem* item : m_items) {
        // Items of hidden widgets count as empty, so they take neither room nor spacing.
        if (!item->isEmpty())
            out << item;
    }
    return out;
}

QList<QSize> RowOrColumnLayout::sizes() const
{
    QList<QSize> out;
    for (QLayoutItem* item : visibleItems())
        out << item->sizeHint();
    return out;
}

int RowOrColumnLayout::heightForWidth(int width) const
{
    const QList<QSize> s = sizes();
    int bottom = 0;
    // QRect::bottom() is the last row inside, hence the 1: heights 20 and 16 stacked with spacing
    // 4 end at 39, giving 40.
    for (const QRect& r : placements(s, QRect(0, 0, width, 0), m_spacing))
        bottom = std::max(bottom, r.bottom() + 1);
    return bottom;
}

// Asks for the single row whatever the current width, so the layout returns to a row when there is
// room.
QSize RowOrColumnLayout::sizeHint() const
{
    const QList<QSize> s = sizes();
    int width = 0;
    int height = 0;
    for (const QSize& size : s) {
        width += size.width();
        height = std::max(height, size.height());
    }
    if (!s.isEmpty())
        width += m_spacing * int(s.size() - 1);
    return QSize(width, height);
}

QSize RowOrColumnLayout::minimumSize() const
{
    // Narrower than the row is fine: the items then stack, and heightForWidth says how tall that is.
    int height = 0;
    for (const QSize& size : sizes())
        height = std::max(height, size.height());
    return QSize(0, height);
}

void RowOrColumnLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QLayoutItem*> items = visibleItems();
    // sizes() walks the same visible items in the same order, so frames[i] belongs to items[i].
    const QList<QSize> s = sizes();
    m_inRow = rowFits(s, rect.width(), m_spacing);
    const QList<QRect> frames = placements(s, rect, m_spacing);
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i]->setGeometry(frames[i]);
}

} // namespace orvane
