#pragma once

#include "uikit/OVFonts.h"
#include "uikit/OVPalette.h"

#include <QAbstractButton>

#include <optional>

namespace orvane {

// The capsule buttons of the buyer screens: the filled buy button, the outlined secondary button and the
// small outlined pill of a popover.
enum class BuyerCapsuleKind { buy, outline, pill };

// The dashed ring with its dot that leads the buy button's label.
struct BuyerBuyMarkLook {
    qreal ringDiameter = 15;
    qreal ringWidth = 1.6;
    qreal dashOn = 3;
    qreal dashOff = 2.2;
    qreal dotDiameter = 5;
    OVColor dotColor;
    qreal spacing = 10; // between the mark and the text

    bool operator==(const BuyerBuyMarkLook&) const = default;
};

// Everything a capsule button looks like in one state. The height comes from the screen that places the
// button; a pill without one is as tall as its label and padding.
struct BuyerCapsuleLook {
    FontSpec font;
    OVColor textColor; // the ring of the buy mark too
    std::optional<OVColor> fill;
    std::optional<OVColor> stroke; // 1 wide
    qreal leading = 0;
    qreal trailing = 0;
    qreal vertical = 0;
    std::optional<BuyerBuyMarkLook> mark;
    qreal opacity = 1; // of the whole button

    bool operator==(const BuyerCapsuleLook&) const = default;
};

BuyerCapsuleLook buyerCapsuleLook(BuyerCapsuleKind kind, bool enabled, bool pressed);

// A capsule button in one of the looks above, `height` tall (0: from the look's padding), as wide as its
// content. The whole capsule takes the click; the label is also its accessible name.
class BuyerCapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    BuyerCapsuleButton(BuyerCapsuleKind kind, const QString& label, qreal height, QWidget* parent = nullptr);

    BuyerCapsuleKind kind() const { return m_kind; }
    BuyerCapsuleLook currentLook() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    BuyerCapsuleKind m_kind;
    qreal m_height;
    bool m_keyboardFocus = false;
};

} // namespace orvane
