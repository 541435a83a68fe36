#pragma once

#include "uikit/OVPalette.h"

#include <QAbstractButton>

namespace orvane {

// A button that is only a system symbol, drawn like a text button in `color`: dimmed while disabled,
// darker while pressed. Its help text is the tool tip and the accessible name.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, const OVColor& color, qreal pixelSize, const QString& help,
                 QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    OVColor m_color;
    qreal m_pixelSize;
};

} // namespace orvane
