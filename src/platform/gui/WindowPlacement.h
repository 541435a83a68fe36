#pragma once

#include <QRect>
#include <QSize>

#include <functional>

class QObject;
class QScreen;
class QWidget;

namespace orvane {

// The frame of `size` centred in `available`, shrunk where it is larger, so it lies fully inside.
QRect centredFrame(QSize size, const QRect& available);

// The screen a window opened from `origin` belongs on: that of origin's window, else the one under the
// pointer, else the primary screen.
QScreen* screenForWindowFrom(const QWidget* origin);

// Places `window`, not shown yet, centred on the screen of the window it comes from (`origin`, or the active
// window when none is given), fully on that screen.
void placeWindowFrom(QWidget* window, const QWidget* origin = nullptr);

// Where a window of `size` opens beside `other`: down and right of it so that both show, within `available`.
QPoint besidePosition(const QWidget* other, QSize size, const QRect& available);
// Places `window`, not shown yet, beside `other`, within other's screen.
void placeBeside(QWidget* window, const QWidget* other);

// Brings `window` on screen raised and active; a window not shown yet is placed first, a shown one keeps its
// place.
void presentWindow(QWidget* window, const QWidget* origin = nullptr);

// Ctrl+W closes `window` from wherever the focus is in it. With `escape`, so does an Escape that no control
// of the window took for itself.
void addCloseKeys(QWidget* window, bool escape);

// While `owner` lives, Ctrl+Q runs `quit` from every window of the application, before any control or shortcut
// of that window sees the key.
void addQuitKeys(QObject* owner, std::function<void()> quit);

// Ends the application even with a modal box up. QCoreApplication::quit() first asks every window to close, and a
// message box without an escape button refuses, which loses the quit; ending every event loop ends the box's too.
void quitApplication();

} // namespace orvane
