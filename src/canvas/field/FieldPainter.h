#pragma once

#include "canvas/field/FieldFrame.h"
#include "uikit/OVPalette.h"

class QPainter;

namespace orvane {

// Paints a frame of the rings field: the field ground, then every op in order, antialiased, in the
// palette's colours for `appearance`.
class FieldPainter {
public:
    FieldPainter() = delete;

    static void paint(QPainter& painter, const FieldFrame& frame, Appearance appearance);
};

} // namespace orvane
