#pragma once

#include "canvas/CanvasSlots.h"

#include <QLocale>
#include <QWidget>

class QVariantAnimation;

namespace orvane {

class SegmentedPill;

// The segment position of each lens, in the order "Now", "Fading", "Quiet", and back.
int lensSegment(CanvasLens lens);
CanvasLens lensOfSegment(int segment);

// A one-line caption that cross-fades from its old text when asked to; otherwise it just changes.
class CrossFadeCaption : public QWidget {
    Q_OBJECT

public:
    explicit CrossFadeCaption(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text, bool crossFade);
    bool crossFading() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_previous;
    QVariantAnimation* m_fade;
};

// The lens control over the rings: the segments, the caption of the chosen lens and the colour key. It reports
// its height to the window, which reserves it (with the band's bottom padding) under the rings.
class LensPill : public QWidget {
    Q_OBJECT

public:
    explicit LensPill(LensPillInputs inputs, const QLocale& locale = QLocale::system(), QWidget* parent = nullptr);

    const LensPillInputs& inputs() const { return m_inputs; }
    void setInputs(LensPillInputs inputs);

    SegmentedPill* segments() const { return m_segments; }
    CrossFadeCaption* caption() const { return m_caption; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh(bool lensChanged);

    LensPillInputs m_inputs;
    QLocale m_locale;
    CanvasLens m_shownLens = CanvasLens::now;
    SegmentedPill* m_segments = nullptr;
    CrossFadeCaption* m_caption = nullptr;
};

} // namespace orvane
