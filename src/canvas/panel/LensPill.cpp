/*
 * Offers three lenses as segments, with a caption for the chosen one and a colour key below. A
 * choice goes out through setLens, and the pill reads the lens back when setInputs is called, so
 * the inputs decide what is shown. setInputs compares that lens with the one last shown, and
 * refresh passes the result on to the caption, which either fades from its old text or changes at
 * once. Both caption texts are drawn by one widget, with a single animation value setting their
 * opacities.
 */
#include "canvas/panel/LensPill.h"

#include "canvas/peer/FilledShape.h"
#include "graph/LensClassifier.h"
#include "uikit/AppAppearance.h"
#include "uikit/BareLayout.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVPaint.h"
#include "uikit/OVPalette.h"
#include "uikit/SegmentedPill.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace orvane {

namespace {

constexpr int kFadeMs = 200;
constexpr qreal kCaptionSize = 11;
constexpr int kKeyDot = 6;

QFont captionFont()
{
    return OVFonts::sans(kCaptionSize);
}

} // namespace

// These positions must match the order of the labels given to SegmentedPill in the LensPill
// constructor, and lensOfSegment must stay the inverse. The return after the switch covers a value
// outside the three enumerators.
int lensSegment(CanvasLens lens)
{
    switch (lens) {
    case CanvasLens::now:
        return 0;
    case CanvasLens::fading:
        return 1;
    case CanvasLens::quiet:
        return 2;
    }
    return 0;
}

// A position other than 1 or 2, such as -1, falls back to the first lens.
CanvasLens lensOfSegment(int segment)
{
    switch (segment) {
    case 1:
        return CanvasLens::fading;
    case 2:
        return CanvasLens::quiet;
    default:
        return CanvasLens::now;
    }
}

CrossFadeCaption::CrossFadeCaption(QWidget* parent)
    : QWidget(parent)
    , m_fade(new QVariantAnimation(this))
{
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setDuration(kFadeMs);
    m_fade->setEasingCurve(easeOutCurve());
    connect(m_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&AppearanceController::shared(), &AppearanceController::changed, this, qOverload<>(&QWidget::update));
}

// An equal text returns first, so repeated calls leave a running fade undisturbed. When a fade is
// interrupted by another, the new one starts from the last full text, not from the blend on
// screen.
void CrossFadeCaption::setText(const QString& text, bool crossFade)
{
    if (text == m_text)
        return;
    m_previous = crossFade ? m_text : QString();
    m_text = text;
    // Stopping first lets start() begin again from 0 during a running fade. Without a cross-fade
    // it also ends the old one, so the new text is painted at full opacity.
    m_fade->stop();
    if (crossFade)
        m_fade->start();
    // Comes after start(), because sizeHint looks at the running state to decide whether the old
    // text counts.
    updateGeometry();
    update();
}

bool CrossFadeCaption::crossFading() const
{
    return m_fade->state() == QAbstractAnimation::Running;
}

QSize CrossFadeCaption::sizeHint() const
{
    const QFontMetricsF fm(captionFont());
    // While fading, the wider text sets the width so neither is cut: with 120 for the old and 80.4
    // for the new the hint is 120, and without a fade it is 81, rounded up.
    const qreal width = std::max(fm.horizontalAdvance(m_text), crossFading() ? fm.horizontalAdvance(m_previous) : 0.0);
    return {int(std::ceil(width)), int(std::ceil(fm.height()))};
}

void CrossFadeCaption::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(captionFont());
    const QColor color = OVPalette::inkMuted().color();
    // At a progress of 0.25 the old text is drawn at opacity 0.75 and the new one over it at 0.25.
    // With no fade running, only the new text is drawn, fully opaque.
    const qreal progress = crossFading() ? m_fade->currentValue().toReal() : 1.0;
    if (progress < 1.0 && !m_previous.isEmpty()) {
        p.setOpacity(1.0 - progress);
        p.setPen(color);
        p.drawText(rect(), Qt::AlignCenter, m_previous);
    }
    p.setOpacity(progress);
    p.setPen(color);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

LensPill::LensPill(LensPillInputs inputs, const QLocale& locale, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_locale(locale)
{
    setObjectName(QStringLiteral("canvas.lensPill"));
    auto* column = bareLayout(new QVBoxLayout(this), 8);
    m_shownLens = m_inputs.lens ? m_inputs.lens() : CanvasLens::now;
    m_segments = new SegmentedPill({tr("Now"), tr("Fading"), tr("Quiet")}, lensSegment(m_shownLens), this);
    m_segments->setObjectName(QStringLiteral("lensPill.segments"));
    column->addWidget(m_segments, 0, Qt::AlignHCenter);
    connect(m_segments, &SegmentedPill::selectionChanged, this, [this](int segment) {
        if (m_inputs.setLens)
            m_inputs.setLens(lensOfSegment(segment));
    });
    m_caption = new CrossFadeCaption(this);
    m_caption->setObjectName(QStringLiteral("lensPill.caption"));
    column->addWidget(m_caption, 0, Qt::AlignHCenter);

    auto* key = new QWidget(this);
    auto* keyRow = bareLayout(new QHBoxLayout(key), 10);
    const std::pair<QString, const OVColor*> entries[] = {
        {tr("Personal"), &OVPalette::contextPersonal()},
        {tr("Professional"), &OVPalette::contextProfessional()},
        {tr("Group"), &OVPalette::contextGroup()},
        {tr("Mixed"), &OVPalette::contextOther()},
    };
    for (const auto& [label, color] : entries) {
        auto* entry = new QHBoxLayout;
        entry->setSpacing(4);
        entry->addWidget(new FilledShape(kKeyDot, *color, kKeyDot / 2.0), 0, Qt::AlignVCenter);
        entry->addWidget(new OVLabel(label, OVFonts::sans(10), OVPalette::inkFaint(), key), 0, Qt::AlignVCenter);
        keyRow->addLayout(entry);
    }
    column->addWidget(key, 0, Qt::AlignHCenter);
    // Must come last, since refresh uses both the segments and the caption. The first caption
    // appears without a fade.
    refresh(false);
}

void LensPill::setInputs(LensPillInputs inputs)
{
    m_inputs = std::move(inputs);
    const CanvasLens lens = m_inputs.lens ? m_inputs.lens() : CanvasLens::now;
    // Compared before m_shownLens is overwritten; afterwards the two would be equal and the
    // caption would not fade.
    const bool lensChanged = lens != m_shownLens;
    m_shownLens = lens;
    refresh(lensChanged);
}

void LensPill::refresh(bool lensChanged)
{
    m_segments->setSelection(lensSegment(m_shownLens));
    // Only a new lens cross-fades; new counts just change the number.
    m_caption->setText(LensClassifier::caption(m_shownLens, m_inputs.counts, m_inputs.peopleInGraph,
                                               m_inputs.rowsSkipped, m_locale),
                       lensChanged);
}

void LensPill::resizeEvent(QResizeEvent* event)
{
    // Runs for a change of width too, so onHeight can receive the same height again.
    QWidget::resizeEvent(event);
    if (m_inputs.onHeight)
        m_inputs.onHeight(height());
}

} // namespace orvane
