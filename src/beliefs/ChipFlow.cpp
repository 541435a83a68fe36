/*
 * Arranges items in left-aligned lines that wrap at the available width. The free functions do the
 * arithmetic on plain sizes: breakLines() decides which chip goes on which line, and both the
 * measuring and the placing build on it, so a height asked for in advance matches the lines later
 * laid out at that width. The layout class gathers size hints, takes the margins off or adds them
 * back, and applies the frames.
 */
#include "beliefs/ChipFlow.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace ChipFlow {

// With a maximum of 100 and spacing 4, widths 40, 50 and 30 give two lines: 40 + 4 + 50 = 94 fits,
// 94 + 4 + 30 = 128 does not. A chip 130 wide counts as 100 and fills a line alone.
QList<Line> breakLines(const QList<QSizeF>& sizes, qreal maxWidth, qreal spacing)
{
    QList<Line> lines;
    Line current;
    for (int i = 0; i < sizes.size(); ++i) {
        const qreal w = std::min(sizes[i].width(), maxWidth);
        qreal gap = 0;
        // The first chip of a line is taken without a test or a gap, so no line is ever empty.
        if (!current.indices.isEmpty()) {
            if (current.width + spacing + w > maxWidth) {
                lines.append(current);
                current = Line{};
            } else {
                gap = spacing;
            }
        }
        current.indices.append(i);
        current.width += gap + w;
        current.height = std::max(current.height, sizes[i].height());
    }
    // The loop stores a line only when the next one starts, so the last is still pending here.
    if (!sizes.isEmpty())
        lines.append(current);
    return lines;
}

QSizeF sizeFor(const QList<QSizeF>& sizes, qreal maxWidth, qreal spacing)
{
    const QList<Line> lines = breakLines(sizes, maxWidth, spacing);
    qreal width = 0;
    qreal height = 0;
    for (const Line& line : lines) {
        width = std::max(width, line.width);
        height += line.height;
    }
    if (lines.size() > 1)
        height += spacing * qreal(lines.size() - 1);
    return {width, height};
}

QList<QRectF> placements(const QList<QSizeF>& sizes, const QRectF& bounds, qreal spacing)
{
    QList<QRectF> frames(sizes.size());
    qreal y = bounds.top();
    for (const Line& line : breakLines(sizes, bounds.width(), spacing)) {
        qreal x = bounds.left();
        for (int index : line.indices) {
            // The same clamp as in breakLines(); a different one would push chips past the edge
            // that the breaking assumed.
            const qreal w = std::min(bounds.width(), sizes[index].width());
            frames[index] = QRectF(x, y, w, sizes[index].height());
            x += w + spacing;
        }
        y += line.height + spacing;
    }
    return frames;
}

} // namespace ChipFlow

ChipFlowLayout::ChipFlowLayout(int spacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ChipFlowLayout::~ChipFlowLayout()
{
    // The layout owns its items, and takeAt() returns null once none are left, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ChipFlowLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    invalidate();
}

void ChipFlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* ChipFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

// Ownership of the item passes to the caller. An index out of range gives null, as Qt expects when
// it walks a layout.
QLayoutItem* ChipFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

// Skipped items leave no gap in either list, so sizes[i] always belongs to placed[i];
// setGeometry() relies on that pairing.
QList<QSizeF> ChipFlowLayout::idealSizes(QList<QLayoutItem*>* placed) const
{
    QList<QSizeF> sizes;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        sizes.append(QSizeF(item->sizeHint()));
        if (placed)
            placed->append(item);
    }
    return sizes;
}

QSize ChipFlowLayout::withMargins(const QSizeF& size) const
{
    const QMargins m = contentsMargins();
    return QSize(int(std::ceil(size.width())) + m.left() + m.right(),
                 int(std::ceil(size.height())) + m.top() + m.bottom());
}

int ChipFlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // A width smaller than the margins counts as 0 rather than going negative.
    const qreal inner = std::max(0, width - m.left() - m.right());
    return withMargins(ChipFlow::sizeFor(idealSizes(), inner, m_spacing)).height();
}

QSize ChipFlowLayout::sizeHint() const
{
    return withMargins(ChipFlow::sizeFor(idealSizes(), std::numeric_limits<qreal>::infinity(), m_spacing));
}

QSize ChipFlowLayout::minimumSize() const
{
    // Any width will do: chips wider than the flow are given its width.
    const QMargins m = contentsMargins();
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

void ChipFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    QList<QLayoutItem*> placed;
    const QList<QSizeF> sizes = idealSizes(&placed);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QRectF> frames = ChipFlow::placements(sizes, QRectF(inner), m_spacing);
    for (qsizetype i = 0; i < placed.size(); ++i)
        placed[i]->setGeometry(frames[i].toRect());
}

} // namespace orvane
