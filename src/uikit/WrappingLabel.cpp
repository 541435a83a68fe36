/*
 * Builds two kinds of word-wrapping label: one that can be capped at a number of lines, and one
 * whose preferred width is that of its unwrapped text.
 */
#include "uikit/WrappingLabel.h"

#include <QFontMetricsF>
#include <QtMath>

namespace orvane {

OVLabel* wrappingLabel(const QString& text, const QFont& font, const OVColor& color, int maxLines)
{
    auto* label = new OVLabel(text, font, color);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The cap is rounded up so the last line is not clipped: 3 lines of 16.5 give 50.
    if (maxLines > 0)
        label->setMaximumHeight(qCeil(QFontMetricsF(font).lineSpacing() * maxLines));
    return label;
}

HuggingLabel::HuggingLabel(const QString& text, const QFont& font, const OVColor& color, QWidget* parent)
    : OVLabel(text, font, color, parent)
{
    setWordWrap(true);
}

QSize HuggingLabel::sizeHint() const
{
    QSize hint = OVLabel::sizeHint();
    hint.setWidth(qCeil(QFontMetricsF(font()).horizontalAdvance(text())) + 2);
    return hint;
}

} // namespace orvane
