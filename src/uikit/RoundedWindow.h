#pragma once

#include <QtGlobal>

class QWidget;

namespace orvane {

// Gives a frameless window whose content paints a rounded card (corner `radius`) the card's outline. Where the
// desktop composites, the corners are transparent; where it does not, transparent pixels would show black, so the
// window is opaque and cut to the rounded rectangle instead, following each resize. Call before the window is
// first shown; `composited` is what `desktopComposites()` reports.
void shapeRoundedWindow(QWidget* window, qreal radius);
void shapeRoundedWindow(QWidget* window, qreal radius, bool composited);

} // namespace orvane
