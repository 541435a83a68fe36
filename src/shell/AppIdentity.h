#pragma once

#include "platform/AppIconFiles.h"

#include <QIcon>
#include <QString>

namespace orvane {

// How the desktop tells the app's windows apart and finds their icon: the X11 window class (the
// application name Qt sets as WM_CLASS; the desktop entry's StartupWMClass names the same class),
// the desktop entry's id (the Wayland app id) and the icon the build draws into the resource bundle.
inline constexpr const char* kWindowClass = "Orvane";

// Every size of the app's icon found in `folder`; an empty icon without them.
QIcon appIcon(const QString& folder);
// The running program's icon, from its resource bundle.
QIcon appIcon();

// Names the application for the desktop and gives every window the app's icon.
void applyAppIdentity();

} // namespace orvane
