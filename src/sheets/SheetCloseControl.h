#pragma once

#include "uikit/OVPalette.h"

#include <QToolButton>

namespace orvane {

// A sheet's close control: the "xmark" symbol, 12 points, in `color`, with no frame.
class SheetCloseControl : public QToolButton {
public:
    explicit SheetCloseControl(const OVColor& color, QWidget* parent = nullptr);

private:
    void redraw();

    OVColor m_color;
};

} // namespace orvane
