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
    if (window)
        m_front = window;
    else
        window = frontWindow();
    if (!window)
        return;
    window->raise();
    window->activateWindow();
}

void ActivationPolicy::noteChosen(QWidget* window)
{
    if (isApplicationWindow(window))
        m_front = window;
}

QWidget* ActivationPolicy::frontWindow() const
{
    // The app's own list of windows says nothing of their order: a window it just brought forward stays in front even
    // when the desktop handed the focus back to another one meanwhile (as it does when a menu closes).
    if (isApplicationWindow(m_front))
        return m_front;
    if (QWidget* active = QApplication::activeWindow(); isApplicationWindow(active))
        return active;
    const auto windows = QApplication::topLevelWidgets();
    const auto any = std::find_if(windows.begin(), windows.end(),
                                  [](const QWidget* w) { return isApplicationWindow(w); });
    return any == windows.end() ? nullptr : *any;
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
