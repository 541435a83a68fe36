#include "uikit/ElidedLabel.h"

#include <QResizeEvent>

namespace orvane {

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const OVColor& color, Qt::TextElideMode mode,
                         QWidget* parent)
    : OVLabel(text, font, color, parent)
    , m_full(text)
    , m_mode(mode)
{
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (m_full == text)
        return;
    m_full = text;
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(m_full) + margins.left() + margins.right() + 2 * margin(),
            fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    OVLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_full, m_mode, contentsRect().width() - 2 * margin());
    if (text() != shown)
        setText(shown);
}

} // namespace orvane
