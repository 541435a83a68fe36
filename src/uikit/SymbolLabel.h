#pragma once

#include "uikit/OVPalette.h"

#include <QLabel>

namespace orvane {

// A system symbol drawn in a palette colour at a pixel size; redrawn when the appearance changes.
class SymbolLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol)
public:
    SymbolLabel(const QString& symbol, const OVColor& color, qreal pixelSize, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    void setSymbolColor(const OVColor& color);

private:
    void redraw();

    QString m_symbol;
    OVColor m_color;
    qreal m_pixelSize;
};

} // namespace orvane
