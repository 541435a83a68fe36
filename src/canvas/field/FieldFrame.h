#pragma once

#include "uikit/OVFonts.h"
#include "uikit/OVPalette.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <variant>

namespace orvane {

// The palette entries the field draws with. Ops carry these, never resolved colours, so one frame
// paints in any appearance.
enum class FieldRole {
    backdropGlow,
    ring,
    rule,
    ink,
    inkSecondary,
    inkMuted,
    contextPersonal,
    contextProfessional,
    contextGroup,
    contextOther,
    // People left out by the search; the same entry as contextOther.
    dimmedDot,
    centreDot,
    centreGlow,
    lensRing,
    highlightRing,
    spoke,
    link,
    selectedRing,
    labelLine,
    cardFill,
    white,
};

const OVColor& fieldColor(FieldRole role);
// The dot colour of a relationship context.
FieldRole contextRole(const std::optional<QString>& context);

// A role at an opacity, multiplied onto the entry's own.
struct FieldPaint {
    FieldRole role = FieldRole::ink;
    double alpha = 1;
    bool operator==(const FieldPaint&) const = default;
};

// A radial gradient from the paint at its opacity to the same colour at opacity 0, filling a
// rectangle or the circle of `endRadius` around the centre.
struct GradientFillOp {
    bool circle = false;
    QRectF area;
    QPointF centre;
    double startRadius = 0;
    double endRadius = 0;
    FieldPaint paint;
    bool operator==(const GradientFillOp&) const = default;
};

struct CircleStrokeOp {
    QPointF centre;
    double radius = 0;
    double lineWidth = 1;
    bool dashed = false; // 3 on, 5 off
    FieldPaint paint;
    QString peerId;
    bool operator==(const CircleStrokeOp&) const = default;
};

struct CircleFillOp {
    QPointF centre;
    double radius = 0;
    FieldPaint paint;
    QString peerId;
    bool operator==(const CircleFillOp&) const = default;
};

struct LineOp {
    QPointF from;
    QPointF to;
    double lineWidth = 1;
    FieldPaint paint;
    QString peerId;
    bool operator==(const LineOp&) const = default;
};

enum class TextAlignment {
    centre,         // centred on the point
    leadingCentred, // starts at the point, vertically centred on it
};

struct TextOp {
    QString text;
    bool emailIcon = false; // an envelope symbol and a space before the text
    FontSpec font;
    QPointF at;
    TextAlignment alignment = TextAlignment::centre;
    double maxWidth = 0; // for leading texts: the measured width the text is kept within
    FieldPaint paint;
    QString peerId;
    bool operator==(const TextOp&) const = default;
};

// A rounded card, filled and outlined; the shadow in the card-shadow entry.
struct CardOp {
    QRectF rect;
    double cornerRadius = 6;
    bool shadow = false;
    FieldPaint fill;
    FieldPaint border;
    QString peerId;
    bool operator==(const CardOp&) const = default;
};

// Which step of the draw pass made an op.
enum class FieldLayer { backdrop, rings, people, searchMarks, pinnedMarks, hoverCard, centre };

struct FieldOp {
    FieldLayer layer = FieldLayer::backdrop;
    std::variant<GradientFillOp, CircleStrokeOp, CircleFillOp, LineOp, TextOp, CardOp> shape;
};

// The ops of the layers that only change with the size, the palette dimming and first run.
bool isStaticLayer(FieldLayer layer);

// One frame of the rings field as a display list, in draw order.
struct FieldFrame {
    QSizeF size;
    QList<FieldOp> ops;
};

} // namespace orvane
