#pragma once

#include "settings/SettingsPage.h"

class QWidget;

namespace orvane {

// Shows the application's Settings window on `page`, in front; the window, or null when the application made none.
QWidget* openSettingsWindow(SettingsPage page);

} // namespace orvane
