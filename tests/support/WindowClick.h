#pragma once

#include <QApplication>
#include <QLayout>
#include <QTest>
#include <QWidget>

namespace orvane {

// Clicks `control` where it is drawn, through its shown window, as a user would: whatever covers that place in the
// window gets the click. Pending redraws and layouts run first.
inline void clickInWindow(QWidget* control)
{
    QApplication::processEvents();
    QWidget* window = control->window();
    if (window->layout())
        window->layout()->activate();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, control->mapTo(window, control->rect().center()));
}

} // namespace orvane
