// The screen viewer's window (viewer_window.h) as each window system gives
// it; the host chooses one for the viewer's run (on POSIX,
// platform/host/posix/viewer_window.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/viewer_window.h"

struct viewer_backend {
    bool (*start_video)(std::string& message);
    bool (*choose_display)(const std::string& monitor, std::string& message);
    bool (*open)(const char* title, bool fullscreen, std::string& message);
    void (*draw)(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics);
    void (*set_title)(const std::string& title);
    std::string (*title)();
    // Blocks until there is something to draw, the viewer is to end, or
    // wake_descriptor becomes readable (redraw; the caller reads it).
    viewer_wake (*wait)(int wake_descriptor);
    void (*close)();
};

// The viewer on an X server through xcb, on a Wayland compositor, and with
// no display at all (asked for by name).
extern const viewer_backend x11_viewer_window;
extern const viewer_backend wayland_viewer_window;
extern const viewer_backend headless_viewer_window;
