/*
 * Widens the label's size hint to its text on one line, while wrapping stays on for narrower
 * places.
 */
#include "uikit/HuggingLabel.h"

#include <QFontMetricsF>
#include <QtMath>

namespace orvane {

HuggingLabel::HuggingLabel(const QString& text, const QFont& font, const OVColor& color, QWidget* parent)
    : OVLabel(text, font, color, parent)
{
    setWordWrap(true);
}

QSize HuggingLabel::sizeHint() const
{
    QSize hint = OVLabel::sizeHint();
    // Rounded up with 2 to spare: 80.3 gives 83.
    hint.setWidth(qCeil(QFontMetricsF(font()).horizontalAdvance(text())) + 2);
    return hint;
}

} // namespace orvane
