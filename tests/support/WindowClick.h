#pragma once

#include <QApplication>
#include <QLayout>
#include <QTest>
#include <QWidget>

#include "WaitUntil.h"

#include <chrono>

namespace orvane {

// Clicks `control` where it is drawn, through its shown window, as a user would: whatever covers that place in the
// window gets the click. Pending redraws and layouts run first.
inline void clickInWindow(QWidget* control)
{
    QApplication::processEvents();
    QWidget* window = control->window();
    if (window->layout())
        window->layout()->activate();
    // A window that grows to fit new content (the menu panel as its cards load) may not yet reach the control; the
    // platform drops a click outside the window, and a user would click once it shows there.
    const auto inside = [&] { return window->rect().contains(control->mapTo(window, control->rect().center())); };
    if (!inside())
        waitUntil(inside, std::chrono::seconds(10));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, control->mapTo(window, control->rect().center()));
}

} // namespace orvane
