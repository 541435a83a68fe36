/*
 * Measures one-line texts with Qt font metrics; size() is const, yet it builds the metrics of a
 * face and size on first use and keeps them for later calls.
 */
#include "canvas/field/TextMeasurer.h"

#include <QFontMetricsF>

namespace orvane {

FontTextMeasurer::FontTextMeasurer() = default;
FontTextMeasurer::~FontTextMeasurer() = default;

QSizeF FontTextMeasurer::size(const QString& text, const FontSpec& font) const
{
    const QString key = font.face + u'@' + QString::number(font.size);
    auto it = m_metrics.find(key);
    if (it == m_metrics.end())
        it = m_metrics.insert(key, std::make_shared<QFontMetricsF>(OVFonts::font(font)));
    return QSizeF((*it)->horizontalAdvance(text), (*it)->height());
}

} // namespace orvane
