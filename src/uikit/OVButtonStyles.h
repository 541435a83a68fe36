#pragma once

#include "uikit/OVFonts.h"
#include "uikit/OVPalette.h"

#include <QAbstractButton>

#include <optional>

namespace orvane {

// The three button styles of the kit.
struct OVButtonStyle {
    enum class Kind { primary, outline, text };
    Kind kind = Kind::primary;
    bool compact = false;
    std::optional<OVColor> color; // the text style's colour
    std::optional<FontSpec> font; // in place of the style's own font

    static OVButtonStyle primary(bool compact = false) { return {Kind::primary, compact, std::nullopt, std::nullopt}; }
    static OVButtonStyle outline(bool compact = false) { return {Kind::outline, compact, std::nullopt, std::nullopt}; }
    static OVButtonStyle text(const OVColor& color) { return {Kind::text, false, color, std::nullopt}; }

    OVButtonStyle withFont(const FontSpec& replacement) const
    {
        OVButtonStyle style = *this;
        style.font = replacement;
        return style;
    }
};

// OVPrimaryButtonStyle, OVOutlineButtonStyle and OVTextButtonStyle are these styles.
inline OVButtonStyle OVPrimaryButtonStyle(bool compact = false)
{
    return OVButtonStyle::primary(compact);
}
inline OVButtonStyle OVOutlineButtonStyle(bool compact = false)
{
    return OVButtonStyle::outline(compact);
}
inline OVButtonStyle OVTextButtonStyle(const OVColor& color)
{
    return OVButtonStyle::text(color);
}

struct ButtonState {
    bool pressed = false;
    bool enabled = true;
    bool keyboardFocus = false;
};

// Everything a button of a style looks like in one state.
struct ButtonLook {
    FontSpec font;
    OVColor textColor;
    qreal paddingH = 0;
    qreal paddingV = 0;
    std::optional<OVColor> fill;
    qreal fillOpacity = 1;
    std::optional<OVColor> stroke;
    qreal radius = 0;
    qreal opacity = 1; // of the whole button
    bool focusRing = false;
};

ButtonLook buttonLook(const OVButtonStyle& style, const ButtonState& state);

// A push button drawn in one of the kit's styles; the whole padded rectangle is the hit area.
class OVButton : public QAbstractButton {
    Q_OBJECT
public:
    OVButton(const QString& text, const OVButtonStyle& style, QWidget* parent = nullptr);

    const OVButtonStyle& buttonStyle() const { return m_style; }
    void setButtonStyle(const OVButtonStyle& style);
    ButtonLook currentLook() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    OVButtonStyle m_style;
    bool m_keyboardFocus = false;
};

} // namespace orvane
