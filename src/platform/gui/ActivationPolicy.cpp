#include "platform/gui/ActivationPolicy.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace orvane {

ActivationPolicy& ActivationPolicy::shared()
{
    static ActivationPolicy policy;
    return policy;
}

void ActivationPolicy::activateIgnoringOtherApps(QWidget* window)
{
    ++m_activations;
    if (!window) {
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            if (isApplicationWindow(candidate))
                window = candidate;
        }
    }
    if (!window)
        return;
    window->raise();
    window->activateWindow();
}

void markAsMenuBarWindow(QWidget* window)
{
    if (window)
        window->setProperty(kMenuBarWindowProperty, true);
}

bool isApplicationWindow(const QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible())
        return false;
    if (window->property(kMenuBarWindowProperty).toBool())
        return false;
    // Only real windows with a title bar: popups, tool tips, splash screens and frameless
    // windows are not titled.
    const Qt::WindowFlags flags = window->windowFlags();
    if (flags.testFlag(Qt::FramelessWindowHint))
        return false;
    const Qt::WindowType type = window->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

bool anyApplicationWindowOpen()
{
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* w) { return isApplicationWindow(w); });
}

} // namespace orvane
