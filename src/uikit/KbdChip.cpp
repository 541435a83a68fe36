/*
 * Measures and draws a small text chip whose size follows its label. sizeHint() and paintEvent()
 * both use the monoSmall font, so the space measured is the space the text is drawn in, and the
 * fixed size policy keeps layouts from stretching it.
 */
#include "uikit/KbdChip.h"

#include "uikit/OVFonts.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvane {

namespace {
constexpr qreal kPadH = 5;
constexpr qreal kPadV = 2;
} // namespace

KbdChip::KbdChip(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize KbdChip::sizeHint() const
{
    const QFontMetricsF fm(OVFonts::monoSmall());
    // Rounded up so that no part of a pixel is lost: an advance of 20.3 gives 20.3 + 10 = 30.3,
    // hence 31.
    return QSize(int(std::ceil(fm.horizontalAdvance(m_text) + 2 * kPadH)), int(std::ceil(fm.height() + 2 * kPadV)));
}

void KbdChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintShape(p, rect(), OVMetrics::radius4, OVPalette::tile().color(), OVPalette::ruleStrong().color());
    p.setFont(OVFonts::monoSmall());
    p.setPen(OVPalette::inkMuted().color());
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace orvane
