// Windows of the program's own on an X server (XWayland too), through xcb.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/monitor_choice.h"
#include "platform/host/posix/xcb/x_connection.h"

// A window over a whole monitor, without a cursor: in the window manager's
// full-screen state (_NET_WM_STATE_FULLSCREEN, set before it is first
// mapped) where one runs and the monitor is the first; otherwise
// override-redirect, exactly over the monitor, raised and given the keyboard.
struct x_window {
    xcb_window_t window = XCB_NONE;
    xcb_gcontext_t gc = XCB_NONE;
    bool override_redirect = false;
    bool fullscreen = false;  // asked of the window manager
    int width = 0;
    int height = 0;
    x_frame frame;
};

// Makes the window (not yet mapped) at x, y, width x height, titled title:
// over the monitor, or resizable where fullscreen is false.
bool make_x_window(x_connection& x, x_window& window, const char* title, const x_monitor& place,
                   bool fullscreen, bool over_first_monitor);
// Maps the window. A window manager is asked for the full-screen state
// again once it is mapped: one that reads the property only as it changes
// (XWayland's) may not have been watching the window when it was set.
void map_x_window(x_connection& x, const x_window& window);

// Asks the window manager for the full-screen state or out of it.
void ask_x_fullscreen(x_connection& x, const x_window& window, bool fullscreen);

// Makes the window's frame for the window's size (or keeps it), without
// waiting for the server.
bool size_x_window_frame(x_connection& x, x_window& window);

// Draws the screen at the window's size through the window's frame and puts
// it in the window; false when no frame could be had or the connection was
// lost on the way.
bool draw_x_window(x_connection& x, x_window& window, const std::uint8_t* pixels,
                   const std::uint8_t* palette, bool graphics, int timeout_ms);

void set_x_window_title(x_connection& x, const x_window& window, const std::string& title);

void destroy_x_window(x_connection& x, x_window& window);

// The program's own window on X11, as the run's display.
struct display_backend;
extern const display_backend x11_program_window_display;

// Where the windows find a compositor's output names for the monitor's
// choice under XWayland: set by whoever chooses the window system.
extern output_names_source compositor_names_for_x11;
