#pragma once

#include "uikit/OVPalette.h"

#include <QToolButton>

namespace orvane {

// A system symbol that acts as a button, with no frame (a sheet's close control); redrawn when the appearance
// changes.
class SymbolButton : public QToolButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, const OVColor& color, int pixelSize, QWidget* parent = nullptr);

private:
    void redraw();

    QString m_symbol;
    OVColor m_color;
    int m_pixelSize;
};

} // namespace orvane
