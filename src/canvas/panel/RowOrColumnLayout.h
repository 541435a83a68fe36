#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

namespace orvane {

// Items side by side when the whole row fits the width, else one under another, leading-aligned. Hidden
// widgets take no place.
class RowOrColumnLayout : public QLayout {
    Q_OBJECT
public:
    explicit RowOrColumnLayout(int spacing, QWidget* parent = nullptr);
    ~RowOrColumnLayout() override;

    // True when items of these widths fit side by side in `width`.
    static bool rowFits(const QList<QSize>& sizes, int width, int spacing);
    // Each item's frame in `bounds`: one row at the items' ideal sizes, or a column with widths capped at the
    // bounds' width.
    static QList<QRect> placements(const QList<QSize>& sizes, const QRect& bounds, int spacing);

    int spacing() const override { return m_spacing; }
    void setSpacing(int spacing) override;
    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    // Whether the last placement laid the items out as a row.
    bool placedInRow() const { return m_inRow; }

private:
    QList<QLayoutItem*> visibleItems() const;
    QList<QSize> sizes() const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
    bool m_inRow = true;
};

} // namespace orvane
