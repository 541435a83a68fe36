#pragma once

#include "uikit/OVPalette.h"

#include <QAbstractButton>

#include <functional>

class QHBoxLayout;
class QPainter;

namespace orvane {

// A button with no chrome of its own: its children are its label and take no clicks, so a click anywhere on
// the button's rectangle is the button's. `paintBehind`, when set, draws its ground.
class PanelButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PanelButton(QWidget* parent = nullptr);

    QHBoxLayout* row() const { return m_row; }
    // Adds a child to the label row; it lets clicks through to the button.
    void add(QWidget* child, int stretch = 0, Qt::Alignment alignment = {});
    std::function<void(QPainter&, const QRectF&)> paintBehind;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_row;
};

// A plain button showing only a system symbol, centred in a `side` × `side` square that is all hit area.
PanelButton* symbolButton(const QString& symbol, qreal symbolSize, const OVColor& color, int side,
                          const QString& toolTip, QWidget* parent = nullptr);

} // namespace orvane
