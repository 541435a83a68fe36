#pragma once

#include "uikit/OVFonts.h"
#include "uikit/OVPalette.h"

#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace orvane {

struct SegmentLook {
    FontSpec font;
    OVColor textColor;
    std::optional<OVColor> fill;
    std::optional<OVColor> stroke;
};

// Segment `index` is selected only when it equals `selection`; an index out of range selects none.
SegmentLook segmentLook(int index, int selection);

// A capsule of segments, one per option. The selection lives with the owner: setSelection() shows it,
// and a click writes the clicked index back through selectionChanged (also when it is already selected).
class SegmentedPill : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPill(const QStringList& options, int selection = 0, QWidget* parent = nullptr);

    const QStringList& options() const { return m_options; }
    int selection() const { return m_selection; }
    void setSelection(int selection);

    // The hit capsules of the segments, in widget coordinates.
    QList<QRectF> segmentRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void selectionChanged(int selection);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QStringList m_options;
    int m_selection;
    int m_previous = -1;
    qreal m_progress = 1;
    int m_pressed = -1;
    QVariantAnimation* m_animation;
};

} // namespace orvane
