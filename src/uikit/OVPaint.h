#pragma once

#include "uikit/OVPalette.h"

#include <QColor>
#include <QEasingCurve>
#include <QPainterPath>
#include <QRectF>

#include <optional>

class QPainter;

namespace orvane {

// A rounded rectangle with continuous (squircle-like) corners; an ordinary rounded rectangle where
// the smooth corner does not fit.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
// Fully rounded ends.
QPainterPath capsule(const QRectF& rect);

// The ease-out timing curve of the kit's animations (cubic Bézier 0, 0, 0.58, 1).
QEasingCurve easeOutCurve();

QColor withOpacity(QColor color, qreal opacity);
QColor mixColors(const QColor& from, const QColor& to, qreal t);

// Fills and strokes a shape: the stroke is 1 wide, inside the rectangle so it stays crisp and unclipped.
void paintShape(QPainter& painter, const QRectF& rect, qreal radius, const std::optional<QColor>& fill,
                const std::optional<QColor>& stroke, bool isCapsule = false);

// The keyboard focus ring of the kit's controls (where the system draws its own on other platforms).
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, bool isCapsule = false);
// The ring shows only for focus that came from the keyboard (Tab or Backtab).
bool isKeyboardFocusReason(Qt::FocusReason reason);

} // namespace orvane
