/*
 * Draws a short text on a rounded, tile-coloured background that is sized to fit it. The
 * constructor sets the font and a fixed size policy, so layouts hold the widget to its sizeHint,
 * and painting insets the text by the same padding that the hint added.
 */
#include "buyer/BuyerChipLabel.h"

#include "foundation/text/UnicodeText.h"
#include "uikit/OVFonts.h"
#include "uikit/OVPaint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvane {

namespace {
constexpr qreal kPadH = 9;
constexpr qreal kPadV = 4;
constexpr qreal kRadius = 6;
constexpr qreal kFontSize = 11;
} // namespace

BuyerChipLabel::BuyerChipLabel(const QString& text, const OVColor& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setFont(OVFonts::sans(kFontSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize BuyerChipLabel::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Rounded up so a fractional width is not cut short: 40.3 of text plus 18 of padding gives 59.
    return QSize(int(std::ceil(fm.horizontalAdvance(m_text) + 2 * kPadH)), int(std::ceil(fm.height() + 2 * kPadV)));
}

void BuyerChipLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(OVPalette::tile().color());
    p.drawPath(continuousRoundedRect(QRectF(rect()), kRadius));
    p.setFont(font());
    p.setPen(m_color.color());
    p.drawText(QRectF(rect()).adjusted(kPadH, kPadV, -kPadH, -kPadV), Qt::AlignLeft | Qt::AlignVCenter,
               withoutDirectionControls(m_text));
}

} // namespace orvane
