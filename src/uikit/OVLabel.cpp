#include "uikit/OVLabel.h"

#include "uikit/AppAppearance.h"

namespace orvane {

OVLabel::OVLabel(const QString& text, const QFont& font, const OVColor& color, QWidget* parent)
    : QLabel(text, parent)
    , m_color(color)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    refreshColor();
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, &OVLabel::refreshColor);
}

void OVLabel::setTextColor(const OVColor& color)
{
    m_color = color;
    refreshColor();
}

void OVLabel::refreshColor()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_color.color());
    p.setColor(QPalette::Text, m_color.color());
    setPalette(p);
}

} // namespace orvane
