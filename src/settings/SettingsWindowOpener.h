#pragma once

#include "settings/SettingsPage.h"

#include <functional>

class QObject;
class QWidget;

namespace orvane {

// How the application makes its one Settings window. The window is made the first time anything opens
// it, not at start; the registration ends with `owner`.
void setSettingsWindowMaker(QObject* owner, std::function<QWidget*()> make);

// The application's Settings window: the one already made, else made now; null when the application makes none.
QWidget* settingsWindow();

// Shows the application's Settings window on `page`, in front; the window, or null when the application makes none.
// A window not shown yet opens centred on the screen of `origin` (the active window when none), as every other way
// of opening it does.
QWidget* openSettingsWindow(SettingsPage page, const QWidget* origin = nullptr);

} // namespace orvane
