// Which window system the program's window and the viewer use, decided once
// by one rule for both:
// - SDL_VIDEODRIVER (the older way to choose), a list of names: the first
//   of them that is x11, wayland, or a headless one (offscreen, dummy);
//   none when it names none of these;
// - unset: an X server whenever DISPLAY names one (so XWayland too),
//   otherwise a Wayland compositor that can be reached, otherwise none. A
//   headless window is never chosen for want of a display.
#pragma once

enum class window_system { x11, wayland, headless, none };

window_system chosen_window_system();

// Before a window on X11 is opened: the compositor's output names that
// SHAPEGEN_MONITOR and --monitor may give under XWayland.
void connect_x11_to_compositor_names();
