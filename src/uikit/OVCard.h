#pragma once

#include "uikit/OVPalette.h"

#include <QWidget>

namespace orvane {

// Padded content on a rounded filled surface with a hairline (`rule`) outline, as wide as offered.
class OVCard : public QWidget {
    Q_OBJECT
public:
    OVCard(qreal padding, const OVColor& fill, qreal radius, QWidget* content = nullptr, QWidget* parent = nullptr);

    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    qreal padding() const { return m_padding; }
    const OVColor& fill() const { return m_fill; }
    qreal radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_padding;
    OVColor m_fill;
    qreal m_radius;
    QWidget* m_content = nullptr;
};

// A card with fill `tile` and radius 10.
class OVTile : public OVCard {
    Q_OBJECT
public:
    explicit OVTile(qreal padding, QWidget* content = nullptr, QWidget* parent = nullptr);
};

} // namespace orvane
