/*
 * Draws one short line of text on a filled rounded rectangle, as a widget of fixed size. The text,
 * its padding and the font decide sizeHint, and paintEvent draws inside the same padding, so the
 * two must use the same numbers.
 */
#include "settings/IdentifierTag.h"

#include "foundation/text/UnicodeText.h"
#include "uikit/OVFonts.h"
#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvane {

namespace {
constexpr qreal kTagPaddingV = 1;
constexpr qreal kTagRadius = 4;
} // namespace

IdentifierTag::IdentifierTag(const QString& text, qreal paddingH, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_paddingH(paddingH)
{
    setFont(OVFonts::mono(10, FontWeight::medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void IdentifierTag::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    // The fixed size policy makes the hint the real size, so a new text needs a layout pass as
    // well as a repaint.
    updateGeometry();
    update();
}

QSize IdentifierTag::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up so that no fraction is cut off: 41.2 of text with a padding of 6 gives 53.2,
    // hence 54.
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text) + 2 * m_paddingH)),
                 int(std::ceil(metrics.height() + 2 * kTagPaddingV)));
}

void IdentifierTag::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(OVPalette::tile().color());
    p.drawPath(continuousRoundedRect(QRectF(rect()), kTagRadius));
    p.setFont(font());
    p.setPen(OVPalette::inkMuted().color());
    p.drawText(QRectF(rect()).adjusted(m_paddingH, kTagPaddingV, -m_paddingH, -kTagPaddingV),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, withoutDirectionControls(m_text));
}

} // namespace orvane
