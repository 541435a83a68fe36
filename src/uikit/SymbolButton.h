#pragma once

#include "uikit/OVPalette.h"

#include <QToolButton>

namespace orvane {

// A frameless button that shows only a system symbol in a palette colour, as a close control does; redrawn when the
// appearance changes. It takes no keyboard focus.
class SymbolButton : public QToolButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, const OVColor& color, int pixelSize, const QString& toolTip,
                 QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }

private:
    void redraw();

    QString m_symbol;
    OVColor m_color;
    int m_pixelSize;
};

} // namespace orvane
