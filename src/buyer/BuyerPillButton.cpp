/*
 * Draws a capsule-shaped button, filled or outlined. pillLook turns a style and a state into font,
 * colours and opacity without needing a widget; currentLook feeds it the live state for painting,
 * while sizeHint takes the font from it, so measuring and drawing agree. Focus events record
 * whether focus came from the keyboard, which decides if the ring is drawn.
 */
#include "buyer/BuyerPillButton.h"

#include "foundation/text/UnicodeText.h"
#include "uikit/ControlStates.h"
#include "uikit/OVPaint.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvane {

namespace {
constexpr qreal kPressedOpacity = 0.85;
} // namespace

PillLook pillLook(const BuyerPillButtonStyle& style, bool pressed, bool enabled)
{
    const qreal opacity = controlOpacity(enabled, pressed, kPressedOpacity);
    if (style.filled) {
        return PillLook{
            .font = OVFonts::sansSpec(style.fontSize, FontWeight::semibold),
            .textColor = OVPalette::onInkFill(),
            .fill = OVPalette::inkFill(),
            .outline = std::nullopt,
            .opacity = opacity,
        };
    }
    // A pressed outlined pill also gains a chip fill, while a filled one changes only through its
    // opacity.
    return PillLook{
        .font = OVFonts::sansSpec(style.fontSize, FontWeight::regular),
        .textColor = OVPalette::ink(),
        .fill = pressed ? std::optional<OVColor>(OVPalette::chip()) : std::nullopt,
        .outline = OVPalette::ink(),
        .opacity = opacity,
    };
}

BuyerPillButton::BuyerPillButton(const QString& text, const BuyerPillButtonStyle& style, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(style)
{
    setText(text);
    // Tab reaches the button, but a mouse click does not give it focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

PillLook BuyerPillButton::currentLook() const
{
    PillLook look = pillLook(m_style, isDown(), isEnabled());
    // disabledOpacity needs the widget itself, which pillLook does not have, so its opacity is
    // replaced here.
    if (!isEnabled())
        look.opacity = disabledOpacity(this);
    return look;
}

void BuyerPillButton::setPillStyle(const BuyerPillButtonStyle& style)
{
    m_style = style;
    // Font size and vertical padding both feed sizeHint, so the layout has to ask again; a repaint
    // alone would keep the old size.
    updateGeometry();
    update();
}

QSize BuyerPillButton::sizeHint() const
{
    const QFontMetricsF fm(OVFonts::font(pillLook(m_style, false).font));
    // A font height of 16 with 10 of padding gives h = 36; a label 80 wide then asks for 116,
    // which leaves 18, the end radius, on each side.
    const qreal h = fm.height() + 2 * m_style.vertical;
    // The label stays clear of the rounded ends.
    const qreal w = fm.horizontalAdvance(text()) + h;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

bool BuyerPillButton::hitButton(const QPoint& pos) const
{
    // A QPoint names a pixel by its corner; adding a half tests its centre. Clicks in the corners
    // outside the capsule do not count.
    return capsule(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void BuyerPillButton::paintEvent(QPaintEvent*)
{
    const PillLook look = currentLook();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(look.opacity);
    const QRectF r = rect();
    paintShape(p, r, r.height() / 2, look.fill ? std::optional<QColor>(look.fill->color()) : std::nullopt,
               look.outline ? std::optional<QColor>(look.outline->color()) : std::nullopt, true);
    p.setFont(OVFonts::font(look.font));
    p.setPen(look.textColor.color());
    // Direction controls are taken out for drawing only; text() keeps them.
    p.drawText(r.adjusted(0, m_style.vertical, 0, -m_style.vertical), Qt::AlignCenter,
               withoutDirectionControls(text()));
    if (m_keyboardFocus && hasFocus())
        paintFocusRing(p, r, r.height() / 2, true);
}

void BuyerPillButton::focusInEvent(QFocusEvent* event)
{
    // Stored on each arrival of focus, since the reason is known only from this event and painting
    // happens later.
    m_keyboardFocus = isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void BuyerPillButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

} // namespace orvane
