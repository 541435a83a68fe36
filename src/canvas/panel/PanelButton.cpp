/*
 * Implements a button whose look comes from child widgets in one row, with an optional painted
 * ground behind them. The row also supplies the size hints, so the button grows with its children
 * unless a fixed size is set, as symbolButton does.
 */
#include "canvas/panel/PanelButton.h"

#include "uikit/SymbolLabel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace orvane {

PanelButton::PanelButton(QWidget* parent)
    : QAbstractButton(parent)
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    // Reached with Tab only: a mouse click does not take the keyboard focus from another widget.
    setFocusPolicy(Qt::TabFocus);
}

void PanelButton::add(QWidget* child, int stretch, Qt::Alignment alignment)
{
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(child, stretch, alignment);
}

QSize PanelButton::sizeHint() const
{
    return m_row->sizeHint();
}

QSize PanelButton::minimumSizeHint() const
{
    return m_row->minimumSize();
}

void PanelButton::paintEvent(QPaintEvent*)
{
    // Calling an empty std::function throws, so an unset ground is skipped here.
    if (!paintBehind)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBehind(p, QRectF(rect()));
}

PanelButton* symbolButton(const QString& symbol, qreal symbolSize, const OVColor& color, int side,
                          const QString& toolTip, QWidget* parent)
{
    auto* button = new PanelButton(parent);
    button->setFixedSize(side, side);
    button->setToolTip(toolTip);
    auto* label = new SymbolLabel(symbol, color, symbolSize, button);
    label->setAlignment(Qt::AlignCenter);
    button->add(label, 1, Qt::AlignCenter);
    return button;
}

} // namespace orvane
