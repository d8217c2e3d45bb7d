// Which window system the program's window and the viewer use: an X server
// through the program's own xcb back end when SDL_VIDEODRIVER (the older
// way to choose) names x11 first, or is unset and DISPLAY names a server;
// SDL otherwise (Wayland, and its headless drivers asked for by name).
#pragma once

bool x11_window_system_chosen();

// Before a window on X11 is opened: the compositor's output names that
// SHAPEGEN_MONITOR and --monitor may give under XWayland.
void connect_x11_to_compositor_names();
