#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace orvane {

// Whether the application shows itself as a regular application (it has a window of its own open)
// or lives only in the menu bar. Linux has no Dock to hide, so the policy is recorded for the rule
// that keeps it in step with the windows; activating raises and focuses a window.
class ActivationPolicy {
public:
    enum class Policy { regular, accessory };

    static ActivationPolicy& shared();

    Policy current() const { return m_policy; }
    void set(Policy policy) { m_policy = policy; }

    // Raises and activates `window`, which becomes the app's front window; with none, the front window again: the
    // one last brought forward while it is still open, else the active one, else any application window.
    void activateIgnoringOtherApps(QWidget* window = nullptr);
    int activationCount() const { return m_activations; }
    // The window that activating the app brings forward; null when no application window is open.
    QWidget* frontWindow() const;
    // The user brought `window` forward (a click in it): it is the front window from now on.
    void noteChosen(QWidget* window);

private:
    Policy m_policy = Policy::accessory;
    int m_activations = 0;
    QPointer<QWidget> m_front;
};

// Windows of the menu-bar item (tray popup, panel host) set this marker so they never count as
// application windows.
inline constexpr const char* kMenuBarWindowProperty = "orvaneMenuBarWindow";
void markAsMenuBarWindow(QWidget* window);

// A visible, titled top-level window that is not one of the menu-bar item's.
bool isApplicationWindow(const QWidget* window);
bool anyApplicationWindowOpen();

} // namespace orvane
