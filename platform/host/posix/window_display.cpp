// SHAPEGEN's own window as the run's display, on the window system chosen for
// the run (window_system.h): an X server through xcb, a Wayland compositor,
// or none to show it on, asked for by name. Without any, the mode cannot be
// set. It always opens over the text screen, black, and closes with the
// process.
#include "platform/host/display_backend.h"
#include "platform/host/posix/headless/headless_window.h"
#include "platform/host/posix/wayland/program_window.h"
#include "platform/host/posix/window_system.h"
#include "platform/host/posix/xcb/x_window.h"

namespace {

struct window_display {
    window_system system;
    const display_backend* display;
};
const window_display window_displays[] = {
    {window_system::x11, &x11_program_window_display},
    {window_system::wayland, &wayland_program_window_display},
    {window_system::headless, &headless_program_window_display},
};

const display_backend* display_of_run = nullptr;

bool open_window() {
    connect_x11_to_compositor_names();
    const window_system chosen = chosen_window_system();
    for (const window_display& row : window_displays) {
        if (row.system == chosen) {
            display_of_run = row.display;
            return display_of_run->open();
        }
    }
    return false;
}

bool present_in_window(const std::uint8_t* pixels, const std::uint8_t* palette) {
    return display_of_run->present(pixels, palette);
}
void close_window() { display_of_run->restore(); }
void service_window() { display_of_run->service(); }

}  // namespace

const display_backend program_window_display = {
    .open = open_window,
    .set_graphics_mode = nullptr,
    .present = present_in_window,
    .restore = close_window,
    .restore_on_signal = nullptr,
    .service = service_window,
};
