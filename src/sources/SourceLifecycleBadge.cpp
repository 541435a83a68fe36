/*
 * Shows two small status marks for a source: a rounded tag for one in development, and a dot with
 * a word for whether it is available. The tag derives its visibility, text, size and painting from
 * the lifecycle, so a change of lifecycle has to refresh all of them together. The availability
 * row is built once from its flag and has no way to change it afterwards.
 */
#include "sources/SourceLifecycleBadge.h"

#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPalette.h"
#include "uikit/OVStatusDot.h"
#include "uikit/SystemColors.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace orvane {

namespace {

constexpr int kPadX = 6;
constexpr int kPadY = 2;
constexpr qreal kRadius = 4;
constexpr qreal kFillOpacity = 0.14;

// Shared by sizeHint() and paintEvent(), so the text is measured in the font it is drawn in.
QFont badgeFont()
{
    return OVFonts::sans(10, FontWeight::semibold);
}

} // namespace

SourceLifecycleBadge::SourceLifecycleBadge(SourceLifecycle lifecycle, QWidget* parent)
    : QWidget(parent)
    , m_lifecycle(lifecycle)
{
    // With a fixed policy the layout gives the tag exactly its sizeHint() and does not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setVisible(m_lifecycle == SourceLifecycle::inDevelopment);
}

void SourceLifecycleBadge::setLifecycle(SourceLifecycle lifecycle)
{
    if (m_lifecycle == lifecycle)
        return;
    m_lifecycle = lifecycle;
    setVisible(m_lifecycle == SourceLifecycle::inDevelopment);
    // The size hint switches between 0 × 0 and the text's size, so the layout must ask for it
    // again.
    updateGeometry();
    update();
}

QString SourceLifecycleBadge::text() const
{
    return m_lifecycle == SourceLifecycle::inDevelopment ? QString::fromUtf8(kInDevelopmentText) : QString();
}

QSize SourceLifecycleBadge::sizeHint() const
{
    if (m_lifecycle != SourceLifecycle::inDevelopment)
        return {0, 0};
    const QFontMetrics metrics(badgeFont());
    // Padding counts on both sides: text 70 wide and 13 high gives a tag of 82 × 17.
    return {metrics.horizontalAdvance(text()) + 2 * kPadX, metrics.height() + 2 * kPadY};
}

void SourceLifecycleBadge::paintEvent(QPaintEvent*)
{
    if (m_lifecycle != SourceLifecycle::inDevelopment)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor orange = SystemColors::orange().color();
    QColor fill = orange;
    // Scales the colour's own alpha instead of replacing it: an opaque orange fills at 0.14, a
    // half-transparent one at 0.07.
    fill.setAlphaF(orange.alphaF() * kFillOpacity);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(shape, fill);
    p.setPen(orange);
    p.setFont(badgeFont());
    p.drawText(rect(), Qt::AlignCenter, text());
}

SourceAvailability::SourceAvailability(bool available, QWidget* parent)
    : QWidget(parent)
    , m_available(available)
{
    // The label and the accessible name both take text(), so what is seen and what is read aloud
    // agree.
    auto* row = bareLayout(new QHBoxLayout(this), 6);
    row->addWidget(new OVStatusDot(available, 6, this), 0, Qt::AlignVCenter);
    row->addWidget(new OVLabel(text(), OVFonts::sans(11), OVPalette::inkMuted(), this), 0, Qt::AlignVCenter);
    // Read as one element.
    setAccessibleName(text());
    setFocusPolicy(Qt::NoFocus);
}

QString SourceAvailability::text() const
{
    return m_available ? QStringLiteral("Active") : QStringLiteral("Inactive");
}

} // namespace orvane
