#pragma once

#include <QWidget>

namespace orvane {

// The cart tile of the purchases drawer and the menu-bar panel: the "cart" symbol in the accent colour
// on a rounded accent-tinted square of `size`.
class CartGlyphTile : public QWidget {
    Q_OBJECT
public:
    explicit CartGlyphTile(qreal size, QWidget* parent = nullptr);

    qreal tileSize() const { return m_size; }
    // Corner radius and symbol size follow the tile's size.
    static qreal cornerRadius(qreal size) { return 0.28 * size; }
    static qreal symbolSize(qreal size) { return 0.42 * size; }
    static constexpr qreal kFillOpacity = 0.2;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
};

} // namespace orvane
