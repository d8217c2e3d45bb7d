// What the desktop's events mean for a window that shows the screen: the one
// reading of SDL's events for SHAPEGEN's own window and the screen viewer.
#pragma once

#include "platform/host/posix/sdl/sdl_library.h"

enum class window_event {
    other,
    shown,            // the window was mapped
    exposed,          // uncovered: the desktop shows it and wants it drawn
    resized,          // a new size, or restored or maximised: draw it again
    close_requested,  // the window's close button, or the session ends
    escape_key,
    fullscreen_key,       // Alt+Enter, not a repeat
    render_targets_lost,  // textures that were render targets are gone
    render_device_lost,   // every texture is gone
};

window_event classify_window_event(const SDL_Event& event);
