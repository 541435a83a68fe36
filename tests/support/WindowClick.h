#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace orvane::testing {

// A real left click sent to `control`'s shown window at the control's centre, as a user's would land: whatever lies on
// top there, or a disabled control, gets it as it would.
inline void clickInWindow(QWidget* control)
{
    QWidget* window = control->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, control->mapTo(window, control->rect().center()));
}

} // namespace orvane::testing
