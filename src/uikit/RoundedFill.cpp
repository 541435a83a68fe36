/*
 * Paints the widget's whole rectangle as a rounded shape and repaints it when the appearance
 * changes.
 */
#include "uikit/RoundedFill.h"

#include "uikit/AppAppearance.h"
#include "uikit/OVPaint.h"

#include <QPainter>

namespace orvane {

RoundedFill::RoundedFill(const OVColor& fill, qreal radius, const std::optional<OVColor>& border, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
    , m_border(border)
{
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

void RoundedFill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The colours are asked for at each paint, so a plain update() is enough to follow the
    // appearance.
    paintShape(p, rect(), m_radius, m_fill.color(), m_border ? std::optional<QColor>(m_border->color()) : std::nullopt);
}

} // namespace orvane
