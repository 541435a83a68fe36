#pragma once

#include <QtGlobal>

class QWidget;

namespace orvane {

// Draws the whole widget, children included, at `opacity` (on top of whatever its own look does);
// 1 takes the effect away again.
void setDrawnOpacity(QWidget* widget, qreal opacity);
qreal drawnOpacity(const QWidget* widget);

} // namespace orvane
