#pragma once

#include "uikit/OVPalette.h"

#include <QWidget>

#include <optional>

namespace orvane {

// A rounded rectangle in a palette fill, with an optional hairline border, behind whatever its layout
// holds: the ground of a field or a search bar. Follows the appearance.
class RoundedFill : public QWidget {
    Q_OBJECT
public:
    RoundedFill(const OVColor& fill, qreal radius, const std::optional<OVColor>& border = std::nullopt,
                QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OVColor m_fill;
    qreal m_radius;
    std::optional<OVColor> m_border;
};

} // namespace orvane
