#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

namespace orvane {

// Small capsules laid out left to right like the words of a paragraph: a new line starts whenever the
// next chip would overflow the width. Pure rules over the chips' ideal sizes; ChipFlowLayout applies them.
namespace ChipFlow {

struct Line {
    QList<int> indices; // ascending and contiguous
    qreal width = 0;    // the chips' clamped widths plus one spacing between each two
    qreal height = 0;   // the tallest ideal height

    bool operator==(const Line&) const = default;
};

// Each width is clamped to `maxWidth` (which may be infinite); heights are not. A chip that ends exactly
// at the edge stays on its line. No chips give no lines.
QList<Line> breakLines(const QList<QSizeF>& sizes, qreal maxWidth, qreal spacing);

// The widest line's width and the lines' heights with one spacing between each two; 0 × 0 for no chips.
QSizeF sizeFor(const QList<QSizeF>& sizes, qreal maxWidth, qreal spacing);

// Each chip's frame inside `bounds`, broken at the bounds' width: top-leading, left-aligned, every chip at
// its ideal height on the top edge of its line.
QList<QRectF> placements(const QList<QSizeF>& sizes, const QRectF& bounds, qreal spacing);

} // namespace ChipFlow

// A QLayout over ChipFlow. Nothing is kept between passes: every size query and every placement breaks
// the lines again from the items' size hints. Hidden widgets take no place.
class ChipFlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit ChipFlowLayout(int spacing, QWidget* parent = nullptr);
    ~ChipFlowLayout() override;

    int spacing() const override { return m_spacing; }
    void setSpacing(int spacing) override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The size at an unbounded width: every chip on one line.
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The ideal sizes of the items that take a place, and the items they belong to.
    QList<QSizeF> idealSizes(QList<QLayoutItem*>* placed = nullptr) const;
    QSize withMargins(const QSizeF& size) const;

    QList<QLayoutItem*> m_items;
    int m_spacing = 0;
};

} // namespace orvane
