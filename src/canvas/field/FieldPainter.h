#pragma once

#include "canvas/field/FieldFrame.h"
#include "uikit/OVPalette.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QStaticText>

class QPainter;

namespace orvane {

// Paints frames of the rings field: the field ground, then every op in order, antialiased, in the
// palette's colours for `appearance`. One painter per field: it keeps the ground, backdrop and rings
// as an image while they stay the same, the laid-out initials and the dots as small images.
class FieldPainter {
public:
    void paint(QPainter& painter, const FieldFrame& frame, Appearance appearance);

private:
    void paintStaticLayers(QPainter& painter, const FieldFrame& frame, Appearance appearance);
    const QStaticText& staticText(const QString& text, const QFont& font, const FontSpec& fontSpec);
    // An opaque antialiased dot, or its ring `quarterWidth` quarter pixels wide (0: the dot), offset by quarter
    // pixels inside its image.
    const QImage& dotImage(QRgb rgb, int quarterRadius, int quarterWidth, int quarterX, int quarterY);

    static constexpr qsizetype kMaxDotImages = 4096;

    QImage m_static;
    QList<FieldOp> m_staticOps;
    QSizeF m_staticSize;
    Appearance m_staticAppearance = Appearance::light;
    qreal m_staticRatio = 0;
    QHash<QString, QStaticText> m_texts; // by face, size and text
    QHash<quint64, QImage> m_dots;       // by colour, radius and offset
    QImage m_dotScratch;                 // where each dot is drawn before it is copied out
};

} // namespace orvane
