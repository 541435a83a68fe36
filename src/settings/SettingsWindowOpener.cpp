/*
 * Keeps one registered maker for the Settings window and calls it only when no top-level widget
 * named "orvane.settings" exists yet.
 */
#include "settings/SettingsWindowOpener.h"

#include "platform/gui/WindowPlacement.h"
#include "settings/SettingsRouter.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace orvane {

namespace {

struct SettingsWindowMaker {
    QPointer<QObject> owner;
    std::function<QWidget*()> make;
};

SettingsWindowMaker& settingsWindowMaker()
{
    static SettingsWindowMaker maker;
    return maker;
}

} // namespace

void setSettingsWindowMaker(QObject* owner, std::function<QWidget*()> make)
{
    settingsWindowMaker() = SettingsWindowMaker{owner, std::move(make)};
}

QWidget* settingsWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The window is found by this name, so the maker must set it, or each call would make
        // another window.
        if (window->objectName() == QLatin1String("orvane.settings"))
            return window;
    }
    const SettingsWindowMaker& maker = settingsWindowMaker();
    return maker.owner && maker.make ? maker.make() : nullptr;
}

QWidget* openSettingsWindow(SettingsPage page, const QWidget* origin)
{
    // Set before the window is made or shown, so that it opens straight on this page.
    SettingsRouter::shared().setPage(page);
    QWidget* window = settingsWindow();
    if (!window)
        return nullptr;
    presentWindow(window, origin);
    return window;
}

} // namespace orvane
