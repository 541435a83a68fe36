#pragma once

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include "WaitUntil.h"

#include <chrono>

namespace orvane {

// Clicks `control` where it is drawn, through its shown window, as a user would: whatever covers that place in the
// window gets the click. Pending redraws and layouts run first. False when the control went before the click.
inline bool clickInWindow(QWidget* control)
{
    // Pending events may replace the control (a list rebuilt as it loads): then nothing is clicked, and the caller
    // finds the control again as a user would.
    const QPointer<QWidget> alive(control);
    QApplication::processEvents();
    if (!alive)
        return false;
    QWidget* window = control->window();
    if (window->layout())
        window->layout()->activate();
    // A window that grows to fit new content (the menu panel as its cards load) may not yet reach the control; the
    // platform drops a click outside the window, and a user would click once it shows there.
    const auto inside = [&] {
        return !alive || window->rect().contains(control->mapTo(window, control->rect().center()));
    };
    if (!inside())
        waitUntil(inside, std::chrono::seconds(10));
    if (!alive)
        return false;
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, control->mapTo(window, control->rect().center()));
    return true;
}

} // namespace orvane
