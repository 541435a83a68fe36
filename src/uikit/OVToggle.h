#pragma once

#include "uikit/OVPalette.h"

#include <QCheckBox>
#include <QRectF>

class QVariantAnimation;

namespace orvane {

// The switch face of OVToggleStyle: a 34 × 20 capsule track and a 14 × 14 knob, 3 inside the edge.
struct ToggleLook {
    OVColor track;
    OVColor knob;
    QRectF trackRect;
    QRectF knobRect;
};

inline constexpr QSizeF kToggleSize{34, 20};

ToggleLook toggleLook(bool on);

// A checkbox drawn as the kit's switch. Its text is the accessible label only: callers place their own
// text beside it. For assistive technology it stays an ordinary checkbox.
class OVToggle : public QCheckBox {
    Q_OBJECT
public:
    explicit OVToggle(const QString& accessibleLabel = QString(), QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // 0 = off, 1 = on; between the two while the face animates.
    qreal facePosition() const { return m_position; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void animateTo(bool on);

    qreal m_position = 0;
    QVariantAnimation* m_animation = nullptr;
    bool m_keyboardFocus = false;
};

} // namespace orvane
