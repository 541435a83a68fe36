#pragma once

#include "uikit/OVPalette.h"

#include <QWidget>

namespace orvane {

// A line exactly 1 high, as wide as the space offered.
class HairlineDivider : public QWidget {
    Q_OBJECT
public:
    explicit HairlineDivider(const OVColor& color, QWidget* parent = nullptr);

    const OVColor& color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OVColor m_color;
};

} // namespace orvane
