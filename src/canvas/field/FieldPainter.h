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
// as an image while they stay the same, and the laid-out initials.
class FieldPainter {
public:
    void paint(QPainter& painter, const FieldFrame& frame, Appearance appearance);

private:
    void paintStaticLayers(QPainter& painter, const FieldFrame& frame, Appearance appearance);
    const QStaticText& staticText(const QString& text, const QFont& font, const FontSpec& fontSpec);

    QImage m_static;
    QList<FieldOp> m_staticOps;
    QSizeF m_staticSize;
    Appearance m_staticAppearance = Appearance::light;
    qreal m_staticRatio = 0;
    QHash<QString, QStaticText> m_texts; // by face, size and text
};

} // namespace orvane
