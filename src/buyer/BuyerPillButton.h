#pragma once

#include "uikit/OVFonts.h"
#include "uikit/OVPalette.h"

#include <QAbstractButton>

#include <optional>

namespace orvane {

// The buyer window's capsule button style, also worn by the checkout buttons: filled or outlined,
// the label's font size, and the padding above and below the label (none at the sides).
struct BuyerPillButtonStyle {
    bool filled = false;
    qreal fontSize = 0;
    qreal vertical = 0;

    bool operator==(const BuyerPillButtonStyle&) const = default;
};

// What a pill looks like in one state. A filled pill keeps its fill when pressed; an outlined one shows
// the pressed fill only while held; the whole button dims while pressed, at once, and more while disabled.
struct PillLook {
    FontSpec font;
    OVColor textColor;
    std::optional<OVColor> fill;
    std::optional<OVColor> outline; // 1 wide
    qreal opacity = 1;              // of the whole button

    bool operator==(const PillLook&) const = default;
};

PillLook pillLook(const BuyerPillButtonStyle& style, bool pressed, bool enabled = true);

// A button drawn as a capsule in a pill style. It stretches to the full width its layout offers, with
// the label centred; only the capsule takes clicks.
class BuyerPillButton : public QAbstractButton {
    Q_OBJECT
public:
    BuyerPillButton(const QString& text, const BuyerPillButtonStyle& style, QWidget* parent = nullptr);

    const BuyerPillButtonStyle& pillStyle() const { return m_style; }
    void setPillStyle(const BuyerPillButtonStyle& style);
    PillLook currentLook() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The focus came by the keyboard, so the ring shows.
    bool showsFocusRing() const { return m_keyboardFocus && hasFocus(); }

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    BuyerPillButtonStyle m_style;
    bool m_keyboardFocus = false;
};

} // namespace orvane
