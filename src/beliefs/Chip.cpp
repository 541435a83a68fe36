/*
 * Draws capsule chips in two kinds: a button that reacts to the pointer and a static label. A
 * ChipLook holds the font, colours and padding, and both kinds pass theirs to the same measuring
 * and painting helpers, so size and drawing follow from one description. The button picks its look
 * anew from its hover state each time, while the label keeps the look it was built with.
 */
#include "beliefs/Chip.h"

#include "foundation/text/UnicodeText.h"
#include "uikit/AppAppearance.h"
#include "uikit/OVPaint.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvane {

namespace {

void paintChip(QWidget* widget, const ChipLook& look, const QString& text)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = widget->rect();
    std::optional<QColor> outline;
    if (look.outline)
        outline = look.outline->color();
    paintShape(p, r, 0, look.fill.color(), outline, true);
    p.setFont(OVFonts::font(look.font));
    p.setPen(look.textColor.color());
    p.drawText(r.adjusted(look.paddingH, look.paddingV, -look.paddingH, -look.paddingV),
               Qt::AlignCenter | Qt::TextSingleLine, withoutDirectionControls(text));
}

// Line breaks become spaces before measuring, as the chip draws a single line. A 60 wide chip with
// 10 of padding on each side leaves 40 for the text; a chip narrower than its padding leaves 0,
// never a negative width.
QString elidedFor(const ChipLook& look, const QString& text, int width)
{
    const QFontMetricsF fm(OVFonts::font(look.font));
    return fm.elidedText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight,
                         std::max<qreal>(0, width - 2 * look.paddingH));
}

} // namespace

// Font and padding are the same in both states, so hovering never changes the chip's size and
// setHovering() needs only a repaint, not a new layout.
ChipLook jumpChipLook(bool hovering)
{
    return ChipLook{
        .font = OVFonts::sansSpec(11, FontWeight::medium),
        .textColor = hovering ? OVPalette::ink() : OVPalette::inkSecondary(),
        .paddingH = 10,
        .paddingV = 4,
        .fill = hovering ? OVPalette::selectedFill() : OVPalette::panel(),
        .outline = hovering ? OVPalette::ruleStrong() : OVPalette::rule(),
    };
}

ChipLook chipLook()
{
    return ChipLook{
        .font = OVFonts::sansSpec(10, FontWeight::medium),
        .textColor = OVPalette::inkSecondary(),
        .paddingH = 6,
        .paddingV = 1,
        .fill = OVPalette::track(),
        .outline = std::nullopt,
    };
}

ChipLook topicChipLook()
{
    return ChipLook{
        .font = OVFonts::sansSpec(10),
        .textColor = OVPalette::inkSecondary(),
        .paddingH = 6,
        .paddingV = 2,
        .fill = OVPalette::tile(),
        .outline = OVPalette::rule(),
    };
}

// Rounds up so that a fraction of a pixel is not lost: an advance of 41.3 with 10 of padding on
// each side gives 62.
QSize chipSizeFor(const ChipLook& look, const QString& text)
{
    const QFontMetricsF fm(OVFonts::font(look.font));
    return QSize(int(std::ceil(fm.horizontalAdvance(text) + 2 * look.paddingH)),
                 int(std::ceil(fm.height() + 2 * look.paddingV)));
}

JumpChip::JumpChip(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The look's colours are resolved during painting, so a repaint is enough to follow a new
    // appearance.
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

QString JumpChip::shownTitle() const
{
    return elidedFor(currentLook(), text(), width());
}

QSize JumpChip::sizeHint() const
{
    return chipSizeFor(currentLook(), QString(text()).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

QSize JumpChip::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout squeeze the chip below its title's width; shownTitle()
    // then elides the text.
    return QSize(0, sizeHint().height());
}

void JumpChip::paintEvent(QPaintEvent*)
{
    paintChip(this, currentLook(), shownTitle());
}

bool JumpChip::hitButton(const QPoint& pos) const
{
    // Leaves out the corners of the rectangle that lie outside the capsule. The half pixel tests
    // the middle of the pixel under the pointer rather than its top-left corner.
    return capsule(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void JumpChip::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void JumpChip::leaveEvent(QEvent* event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void JumpChip::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    update();
}

Chip::Chip(const QString& text, QWidget* parent)
    : Chip(text, chipLook(), parent)
{
}

Chip::Chip(const QString& text, const ChipLook& look, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_look(look)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

void Chip::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    // The size hint depends on the text, so the layout has to be told as well as the painter.
    updateGeometry();
    update();
}

int Chip::baseline() const
{
    const QFontMetricsF fm(OVFonts::font(m_look.font));
    // Top padding plus ascent, to the nearest pixel: 1 and 9.6 give 11. It fits the drawn text
    // while the chip has its hinted height, because painting centres the text vertically.
    return int(std::lround(m_look.paddingV + fm.ascent()));
}

QSize Chip::sizeHint() const
{
    return chipSizeFor(m_look, m_text);
}

void Chip::paintEvent(QPaintEvent*)
{
    paintChip(this, m_look, m_text);
}

} // namespace orvane
