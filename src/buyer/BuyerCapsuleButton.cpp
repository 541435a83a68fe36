/*
 * Draws and sizes the buyer's capsule buttons from one description of their look.
 * buyerCapsuleLook() turns kind and state into fonts, colours, padding and opacity; currentLook()
 * asks for it anew each time, and the size hints and paintEvent() both work from that answer. A
 * change to padding or to the mark therefore reaches measuring and drawing together, as long as
 * both add up the same parts.
 */
#include "buyer/BuyerCapsuleButton.h"

#include "foundation/text/UnicodeText.h"
#include "uikit/ControlStates.h"
#include "uikit/OVPaint.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvane {

namespace {
constexpr qreal kPressedOpacity = 0.85;
} // namespace

BuyerCapsuleLook buyerCapsuleLook(BuyerCapsuleKind kind, bool enabled, bool pressed)
{
    const qreal opacity = controlOpacity(enabled, pressed, kPressedOpacity);
    switch (kind) {
    case BuyerCapsuleKind::buy:
        return BuyerCapsuleLook{
            .font = OVFonts::sansSpec(14, FontWeight::semibold),
            .textColor = OVPalette::onInkFill(),
            .fill = OVPalette::inkFill(),
            .stroke = std::nullopt,
            .leading = 18,
            .trailing = 24,
            .vertical = 0,
            .mark = BuyerBuyMarkLook{.dotColor = OVPalette::accent()},
            .opacity = opacity,
        };
    case BuyerCapsuleKind::outline:
        return BuyerCapsuleLook{
            .font = OVFonts::sansSpec(12),
            .textColor = OVPalette::ink(),
            .fill = std::nullopt,
            .stroke = outlineBorder(OVPalette::buyerRule()),
            .leading = 16,
            .trailing = 16,
            .vertical = 0,
            .mark = std::nullopt,
            .opacity = opacity,
        };
    // The pill's look is returned after the switch, so every path through the function returns a
    // value.
    case BuyerCapsuleKind::pill:
        break;
    }
    return BuyerCapsuleLook{
        .font = OVFonts::sansSpec(12),
        .textColor = OVPalette::ink(),
        .fill = std::nullopt,
        .stroke = outlineBorder(OVPalette::buyerRule()),
        .leading = 11,
        .trailing = 11,
        .vertical = 5,
        .mark = std::nullopt,
        .opacity = opacity,
    };
}

BuyerCapsuleButton::BuyerCapsuleButton(BuyerCapsuleKind kind, const QString& label, qreal height, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_height(height)
{
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // A popover's pills give way in a row too narrow for all of them; their labels then end in an ellipsis.
    setSizePolicy(kind == BuyerCapsuleKind::pill ? QSizePolicy::Maximum : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BuyerCapsuleLook BuyerCapsuleButton::currentLook() const
{
    BuyerCapsuleLook look = buyerCapsuleLook(m_kind, isEnabled(), isDown());
    // For a disabled button, disabledOpacity() decides with the widget at hand and replaces the
    // general value in the look.
    if (!isEnabled())
        look.opacity = disabledOpacity(this);
    return look;
}

QSize BuyerCapsuleButton::minimumSizeHint() const
{
    // Only a pill may shrink below its full label; its least width is both paddings, 11 + 11, and
    // the ellipsis.
    if (m_kind != BuyerCapsuleKind::pill)
        return sizeHint();
    const BuyerCapsuleLook look = currentLook();
    const QFontMetricsF fm(OVFonts::font(look.font));
    const qreal w = look.leading + fm.horizontalAdvance(QStringLiteral("…")) + look.trailing;
    return QSize(int(std::ceil(w)), sizeHint().height());
}

QSize BuyerCapsuleButton::sizeHint() const
{
    const BuyerCapsuleLook look = currentLook();
    const QFontMetricsF fm(OVFonts::font(look.font));
    qreal w = look.leading + fm.horizontalAdvance(text()) + look.trailing;
    // The buy button adds its mark to the label: 18 + 15 + 10 + text + 24, so 67 more than the
    // text. paintEvent() steps through the same parts.
    if (look.mark)
        w += look.mark->ringDiameter + look.mark->spacing;
    // Without a set height, a pill is its font height plus 2 × 5.
    const qreal h = m_height > 0 ? m_height : fm.height() + 2 * look.vertical;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

bool BuyerCapsuleButton::hitButton(const QPoint& pos) const
{
    // Tests the middle of the pixel, so the corners outside the round ends do not take the click.
    return capsule(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void BuyerCapsuleButton::paintEvent(QPaintEvent*)
{
    const BuyerCapsuleLook look = currentLook();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(look.opacity);
    const QRectF r = rect();
    paintShape(p, r, r.height() / 2, look.fill ? std::optional<QColor>(look.fill->color()) : std::nullopt,
               look.stroke ? std::optional<QColor>(look.stroke->color()) : std::nullopt, true);
    qreal x = look.leading;
    const QColor ink = look.textColor.color();
    if (look.mark) {
        const BuyerBuyMarkLook& mark = *look.mark;
        const QPointF centre(x + mark.ringDiameter / 2, r.height() / 2);
        // At a width of 1.6 the dashes of 3 and gaps of 2.2 become 1.875 and 1.375 pen widths.
        QPen ring(ink, mark.ringWidth);
        // Qt measures dashes in pen widths.
        ring.setDashPattern({mark.dashOn / mark.ringWidth, mark.dashOff / mark.ringWidth});
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        // The pen is centred on the ellipse, so the radius is drawn in by half its width: (15 -
        // 1.6) / 2 = 6.7, and 0.8 more of pen ends exactly at the diameter of 15.
        const qreal radius = (mark.ringDiameter - mark.ringWidth) / 2;
        p.drawEllipse(centre, radius, radius);
        p.setPen(Qt::NoPen);
        p.setBrush(mark.dotColor.color());
        p.drawEllipse(centre, mark.dotDiameter / 2, mark.dotDiameter / 2);
        x += mark.ringDiameter + mark.spacing;
    }
    p.setFont(OVFonts::font(look.font));
    p.setPen(ink);
    // The extra pixel keeps rounding from cutting a label that fits: at the width from sizeHint()
    // the room is at least the text's advance plus 1.
    const qreal room = r.width() - x - look.trailing + 1;
    const QFont font = OVFonts::font(look.font);
    p.drawText(QRectF(x, 0, room, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font).elidedText(withoutDirectionControls(text()), Qt::ElideRight, room));
    // The ring shows only when the focus came from the keyboard, not after a click or a focus set
    // by code that isKeyboardFocusReason() does not count.
    if (m_keyboardFocus && hasFocus())
        paintFocusRing(p, r, r.height() / 2, true);
}

void BuyerCapsuleButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void BuyerCapsuleButton::focusInEvent(QFocusEvent* event)
{
    // The reason is known only during this event, so it is kept for later paints.
    m_keyboardFocus = isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void BuyerCapsuleButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

} // namespace orvane
