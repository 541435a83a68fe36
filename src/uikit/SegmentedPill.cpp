/*
 * Draws a row of capsule segments and turns clicks into selections. Sizing, painting and hit
 * testing all take their geometry from segmentRects(), so they agree. A click records the old and
 * new index and runs an animation from 0 to 1, which paintEvent() reads through m_progress;
 * setSelection() switches at once and emits nothing.
 */
#include "uikit/SegmentedPill.h"

#include "uikit/ControlStates.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVPaint.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace orvane {

namespace {
constexpr qreal kInset = 3;
constexpr qreal kSpacing = 2;
} // namespace

SegmentLook segmentLook(int index, int selection)
{
    const bool selected = index == selection;
    return SegmentLook{
        .font = OVFonts::sansSpec(12, selected ? FontWeight::semibold : FontWeight::regular),
        .textColor = selected ? OVPalette::ink() : OVPalette::inkMuted(),
        .fill = selected ? std::optional<OVColor>(OVPalette::segmentSelectedFill()) : std::nullopt,
        .stroke = selected ? std::optional<OVColor>(OVPalette::segmentSelectedRule()) : std::nullopt,
    };
}

SegmentedPill::SegmentedPill(const QStringList& options, int selection, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
    , m_selection(selection)
    , m_animation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(easeOutCurve());
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        update();
    });
}

void SegmentedPill::setSelection(int selection)
{
    // An owner that writes back the index it has just received returns here, so the running fade
    // is not cut short.
    if (selection == m_selection)
        return;
    // Stopped first, since a further tick would overwrite m_progress. With m_previous at -1 and
    // progress at 1, only the new segment is painted as selected.
    m_animation->stop();
    m_selection = selection;
    m_previous = -1;
    m_progress = 1;
    // The selected segment is set in a heavier font, so moving the selection can change the widths
    // and the size hint.
    updateGeometry();
    update();
}

QList<QRectF> SegmentedPill::segmentRects() const
{
    using namespace OVMetrics;
    QList<QRectF> rects;
    qreal x = kInset;
    for (int i = 0; i < m_options.size(); ++i) {
        // Each segment is as wide as its text in its current weight.
        const QFontMetricsF fm(OVFonts::font(segmentLook(i, m_selection).font));
        // Text sizes are rounded up before padding: an advance of 40.3 counts as 41. The first
        // segment starts at x = 3 and the next one 2 after its right edge.
        const qreal w = std::ceil(fm.horizontalAdvance(m_options.at(i))) + 2 * space12;
        const qreal h = std::ceil(fm.height()) + 2 * space6;
        rects.append(QRectF(x, kInset, w, h));
        x += w + kSpacing;
    }
    return rects;
}

QSize SegmentedPill::sizeHint() const
{
    const QList<QRectF> rects = segmentRects();
    if (rects.isEmpty())
        return QSize(int(2 * kInset), int(2 * kInset));
    qreal h = 0;
    for (const QRectF& r : rects)
        h = std::max(h, r.height());
    return QSize(int(std::ceil(rects.last().right() + kInset)), int(std::ceil(h + 2 * kInset)));
}

void SegmentedPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(shownOpacity(this));
    paintShape(p, rect(), 0, OVPalette::panel().color(), OVPalette::rule().color(), true);
    const QList<QRectF> rects = segmentRects();
    const qreal height = rect().height() - 2 * kInset;
    for (int i = 0; i < rects.size(); ++i) {
        QRectF r = rects.at(i);
        r.setHeight(height);
        const SegmentLook look = segmentLook(i, m_selection);
        // Passing the index as its own selection gives the selected look, so fill and stroke hold
        // values and can be dereferenced below.
        const SegmentLook selectedLook = segmentLook(i, i);
        // While the selection animates, the old segment fades out as the new one fades in.
        qreal weight = i == m_selection ? m_progress : 0;
        // At progress 0.25 the new segment has weight 0.25 and the old one 0.75; at 1 the old one
        // drops to 0.
        if (i == m_previous)
            weight += 1 - m_progress;
        if (weight > 0) {
            paintShape(p, r, 0, withOpacity(selectedLook.fill->color(), weight),
                       withOpacity(selectedLook.stroke->color(), weight), true);
        }
        p.setFont(OVFonts::font(look.font));
        // Selection -1 matches no segment, which gives the unselected colour to mix from.
        p.setPen(mixColors(segmentLook(i, -1).textColor.color(), selectedLook.textColor.color(), weight));
        p.drawText(r, Qt::AlignCenter, m_options.at(i));
    }
}

void SegmentedPill::mousePressEvent(QMouseEvent* event)
{
    m_pressed = -1;
    const QList<QRectF> rects = segmentRects();
    for (int i = 0; i < rects.size(); ++i) {
        // The capsule is tested, not its rectangle, so a press in a gap or outside a rounded end
        // leaves m_pressed at -1.
        if (capsule(rects.at(i)).contains(event->position()))
            m_pressed = i;
    }
    event->accept();
}

void SegmentedPill::mouseReleaseEvent(QMouseEvent* event)
{
    // The press is forgotten whatever happens next, so one press gives at most one selection.
    const int pressed = std::exchange(m_pressed, -1);
    if (pressed < 0 || event->button() != Qt::LeftButton)
        return;
    // Releasing outside the pressed segment cancels the click.
    if (!capsule(segmentRects().value(pressed)).contains(event->position()))
        return;
    if (pressed != m_selection) {
        // The old index must be saved before it is overwritten, or there would be nothing to fade
        // out.
        m_previous = m_selection;
        m_selection = pressed;
        m_progress = 0;
        m_animation->stop();
        m_animation->start();
        updateGeometry();
    }
    update();
    emit selectionChanged(pressed);
}

} // namespace orvane
