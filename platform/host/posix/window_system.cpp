/*
 * Picks the window system from environment variables alone, without opening a connection. A list
 * in SDL_VIDEODRIVER decides by itself; without one, DISPLAY comes before Wayland.
 */
#include "platform/host/posix/window_system.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "platform/host/posix/wayland/connection.h"
#include "platform/host/posix/wayland/wayland_library.h"
#include "platform/host/posix/xcb/x_window.h"

namespace {

// A variable that is set but empty counts as unset.
bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// The length must match too, so "x11" is not found in "x11vnc"; case does not matter.
bool is_name(const char* at, std::size_t length, const char* name) {
    return length == std::strlen(name) && strncasecmp(at, name, length) == 0;
}

// Takes the list name by name: "kmsdrm,Wayland,x11" passes over the first and gives wayland. The
// loop's ++at steps over the comma.
window_system system_asked_for(const char* names) {
    for (const char* at = names;; ++at) {
        const std::size_t length = std::strcspn(at, ",");
        if (is_name(at, length, "x11")) {
            return window_system::x11;
        }
        if (is_name(at, length, "wayland")) {
            return window_system::wayland;
        }
        if (is_name(at, length, "offscreen") || is_name(at, length, "dummy")) {
            return window_system::headless;
        }
        at += length;
        if (*at == '\0') {
            return window_system::none;
        }
    }
}

}  // namespace

window_system chosen_window_system() {
    if (set("SDL_VIDEODRIVER")) {
        // A list with no known name gives none; DISPLAY is then not looked at.
        return system_asked_for(std::getenv("SDL_VIDEODRIVER"));
    }
    if (set("DISPLAY")) {
        return window_system::x11;
    }
    return wayland_compositor_reachable() ? window_system::wayland : window_system::none;
}

void connect_x11_to_compositor_names() { compositor_names_for_x11 = compositor_output_names; }
