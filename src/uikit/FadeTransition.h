#pragma once

#include <QtGlobal>

#include <chrono>

class QWidget;

namespace orvane {

// How a widget comes and goes: over `duration` on the kit's ease-out curve, its drawn opacity (children included)
// eased and, with a `slide`, moved in from that many points towards the leading edge and out again. With
// reduced motion, or while the widget is not on screen, every change is immediate.
struct FadeTransition {
    std::chrono::milliseconds duration{0};
    int slide = 0;
};

// Eases the widget's drawn opacity to `opacity` (1 takes the effect away once there).
void fadeDrawnOpacity(QWidget* widget, qreal opacity, std::chrono::milliseconds duration);

// Shows the hidden widget and fades it in to `opacity`. A widget that casts a drop shadow keeps it, fading with it.
void fadeIn(QWidget* widget, qreal opacity, const FadeTransition& transition);

// Hides the widget at once (the layout and the mouse lose it in the same turn) and fades a picture of it out in
// its place; the picture takes no clicks or hovers and goes at the end.
void fadeOut(QWidget* widget, const FadeTransition& transition);

// Whether a fade in or a change of opacity is under way on the widget.
bool isFading(QWidget* widget);

// The picture of a widget that is fading out, over `parent`'s children; none when nothing fades there.
QWidget* fadingPicture(const QWidget* parent);

} // namespace orvane
