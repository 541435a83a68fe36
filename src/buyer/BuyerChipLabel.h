#pragma once

#include "uikit/OVPalette.h"

#include <QWidget>

namespace orvane {

// A small chip: its text in Geist 11, padded 9 by 4, on a rounded chip fill of radius 6.
class BuyerChipLabel : public QWidget {
    Q_OBJECT
public:
    BuyerChipLabel(const QString& text, const OVColor& color, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    const OVColor& textColor() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    OVColor m_color;
};

} // namespace orvane
