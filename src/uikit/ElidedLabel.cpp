/*
 * Draws one line of text cut to the label's current width. The cut text is computed afresh on each
 * paint and each tool tip request, so a resize leaves nothing stale, and text() is never altered.
 */
#include "uikit/ElidedLabel.h"

#include "uikit/LiteralToolTip.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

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
    // A minimum width of 0 lets a layout squeeze the label below its text's width.
    return {0, QLabel::minimumSizeHint().height()};
}

bool ElidedLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isElided())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), literalToolTip(text()), this, rect());
        else
            QToolTip::hideText();
        // Handled here in both cases, so the base class does not act on a request for which there
        // is nothing to show.
        return true;
    }
    return OVLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment() | Qt::TextSingleLine), shownText());
}

} // namespace orvane
