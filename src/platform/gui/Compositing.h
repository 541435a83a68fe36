#pragma once

struct xcb_connection_t;

namespace orvane {

// Whether a compositing manager runs on X screen `screen` of `connection`: it owns the screen's
// "_NET_WM_CM_S<screen>" selection. Without one, the transparent pixels of a window show black.
bool compositingManagerRuns(xcb_connection_t* connection, int screen);

// Whether this desktop composites the app's windows, asked afresh: on X11 the check above for the
// default screen; on any other platform (Wayland composites every window; the offscreen one shows none) true.
bool desktopComposites();

} // namespace orvane
