#include "platform/host/posix/window_system.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "platform/host/posix/sdl/monitor.h"
#include "platform/host/posix/xcb/x_window.h"

bool x11_window_system_chosen() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && asked[0] != '\0') {
        const std::size_t length = std::strcspn(asked, ",");
        return length == 3 && strncasecmp(asked, "x11", length) == 0;
    }
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

void connect_x11_to_compositor_names() { compositor_names_for_x11 = compositor_output_names; }
