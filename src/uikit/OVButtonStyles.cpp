/*
 * Turns a style and a state into a ButtonLook, and measures and paints a button from that value.
 * Painting uses currentLook(), which reads the widget's live state, while sizeHint() uses the
 * default state, so pressing, disabling or focusing a button does not resize it. The focus
 * handlers record how focus arrived, which decides whether the ring is drawn.
 */
#include "uikit/OVButtonStyles.h"

#include "foundation/text/UnicodeText.h"
#include "uikit/ControlStates.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvane {

namespace {
// Each kind shows a press in its own way: primary lowers its fill to 0.82, outline gains a fill,
// and text switches to the ink colour. Compact affects the font size and padding of the first two
// only.
ButtonLook styleLook(const OVButtonStyle& style, const ButtonState& state)
{
    using namespace OVMetrics;
    const qreal opacity = controlOpacity(state.enabled);
    switch (style.kind) {
    case OVButtonStyle::Kind::primary:
        return ButtonLook{
            .font = style.compact ? OVFonts::sansSpec(12, FontWeight::semibold)
                                  : OVFonts::sansSpec(13, FontWeight::semibold),
            .textColor = OVPalette::onInkFill(),
            .paddingH = style.compact ? space10 : space14,
            .paddingV = style.compact ? space6 : space8,
            .fill = OVPalette::inkFill(),
            .fillOpacity = state.pressed ? 0.82 : 1.0,
            .stroke = std::nullopt,
            .radius = radius8,
            .opacity = opacity,
            .focusRing = state.keyboardFocus,
        };
    case OVButtonStyle::Kind::outline:
        return ButtonLook{
            .font = style.compact ? OVFonts::sansSpec(12, FontWeight::medium)
                                  : OVFonts::sansSpec(13, FontWeight::medium),
            .textColor = OVPalette::ink(),
            .paddingH = style.compact ? space10 : space14,
            .paddingV = style.compact ? space6 : space8,
            .fill = state.pressed ? std::optional<OVColor>(OVPalette::pressedFill()) : std::nullopt,
            .fillOpacity = 1.0,
            .stroke = outlineBorder(OVPalette::ruleStrong()),
            .radius = radius8,
            .opacity = opacity,
            .focusRing = state.keyboardFocus,
        };
    case OVButtonStyle::Kind::text:
        // The text look is built after the switch, so the function returns a value on every path.
        break;
    }
    return ButtonLook{
        .font = OVFonts::sansSpec(13),
        .textColor = state.pressed ? OVPalette::ink() : style.color.value_or(OVPalette::ink()),
        .paddingH = 0,
        .paddingV = 0,
        .fill = std::nullopt,
        .fillOpacity = 1.0,
        .stroke = std::nullopt,
        .radius = 0,
        .opacity = opacity,
        .focusRing = state.keyboardFocus,
    };
}

} // namespace

ButtonLook buttonLook(const OVButtonStyle& style, const ButtonState& state)
{
    ButtonLook look = styleLook(style, state);
    // Applied last, so it replaces the font chosen by kind and compactness; padding and colours
    // stay those of the style.
    if (style.font)
        look.font = *style.font;
    return look;
}

OVButton::OVButton(const QString& text, const OVButtonStyle& style, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(style)
{
    setText(text);
    // Focus comes by Tab and not by a click, so clicking a button leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void OVButton::setButtonStyle(const OVButtonStyle& style)
{
    m_style = style;
    // The new style may change font and padding, so layouts must ask for the size again. The
    // repaint is requested separately because a change of colour alone leaves the geometry as it
    // is.
    updateGeometry();
    update();
}

ButtonLook OVButton::currentLook() const
{
    ButtonLook look = buttonLook(m_style, ButtonState{isDown(), isEnabled(), m_keyboardFocus && hasFocus()});
    // Replaces the opacity that buttonLook() chose, because this one is worked out from the widget
    // itself and buttonLook() sees only the state.
    if (!isEnabled())
        look.opacity = disabledOpacity(this);
    return look;
}

QSize OVButton::sizeHint() const
{
    const ButtonLook look = buttonLook(m_style, {});
    const QFontMetricsF fm(OVFonts::font(look.font));
    const qreal w = fm.horizontalAdvance(text()) + 2 * look.paddingH;
    const qreal h = fm.height() + 2 * look.paddingV;
    // Rounded up to keep fractions of a pixel. A text button has no padding, so a label 31.2 wide
    // gives a width of 32.
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void OVButton::paintEvent(QPaintEvent*)
{
    const ButtonLook look = currentLook();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Holds for everything painted after it, so fill, outline, label and focus ring fade together.
    p.setOpacity(look.opacity);
    const QRectF r = rect();
    std::optional<QColor> fill;
    if (look.fill)
        fill = withOpacity(look.fill->color(), look.fillOpacity);
    std::optional<QColor> stroke;
    if (look.stroke)
        stroke = look.stroke->color();
    paintShape(p, r, look.radius, fill, stroke);
    QFont labelFont = OVFonts::font(look.font);
    // A plain button may ask for its label underlined through its own font.
    labelFont.setUnderline(font().underline());
    p.setFont(labelFont);
    p.setPen(look.textColor.color());
    p.drawText(r.adjusted(look.paddingH, look.paddingV, -look.paddingH, -look.paddingV), Qt::AlignCenter,
               withoutDirectionControls(text()));
    if (look.focusRing)
        paintFocusRing(p, r, std::max<qreal>(look.radius, 4));
}

void OVButton::focusInEvent(QFocusEvent* event)
{
    // Stored before the base handler runs, so a repaint it causes already sees the right value.
    m_keyboardFocus = isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void OVButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

} // namespace orvane
