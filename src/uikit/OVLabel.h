#pragma once

#include "uikit/OVPalette.h"

#include <QLabel>

namespace orvane {

// A text in a kit font and a palette colour that follows the appearance.
class OVLabel : public QLabel {
    Q_OBJECT
public:
    OVLabel(const QString& text, const QFont& font, const OVColor& color, QWidget* parent = nullptr);

    const OVColor& textColor() const { return m_color; }
    void setTextColor(const OVColor& color);

private:
    void refreshColor();

    OVColor m_color;
};

} // namespace orvane
