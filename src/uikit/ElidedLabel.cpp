#include "uikit/ElidedLabel.h"

#include <QPainter>

namespace orvane {

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const OVColor& color, Qt::TextElideMode mode,
                         QWidget* parent)
    : OVLabel(text, font, color, parent)
    , m_mode(mode)
{
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), m_mode, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment() | Qt::TextSingleLine), shownText());
}

} // namespace orvane
