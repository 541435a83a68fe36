#pragma once

#include <functional>

class QObject;
class QWidget;

namespace orvane {

// Whether a button inside `area` is held down now. If so, `then` runs once the button is let go (or goes), as long
// as `context` lives. A view that would replace `area` waits for that: a button replaced under the pointer between
// press and release loses the press, and the window redraws while the agent's picks come in.
bool afterHeldPress(QWidget* area, QObject* context, const std::function<void()>& then);

} // namespace orvane
