#include "settings/SettingsWindowOpener.h"

#include "platform/gui/ActivationPolicy.h"
#include "settings/SettingsRouter.h"

#include <QApplication>
#include <QWidget>

namespace orvane {

QWidget* openSettingsWindow(SettingsPage page)
{
    SettingsRouter::shared().setPage(page);
    // The one Settings window the application makes at start.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("orvane.settings")) {
            window->show();
            window->raise();
            ActivationPolicy::shared().activateIgnoringOtherApps(window);
            return window;
        }
    }
    return nullptr;
}

} // namespace orvane
