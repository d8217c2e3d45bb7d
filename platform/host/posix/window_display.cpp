// SHAPEGEN's own window as the run's display, on the window system chosen for
// the run (window_system.h): an X server through xcb, a Wayland compositor,
// or SDL's headless drivers asked for by name. It always opens over the text
// screen, black, and closes with the process.
#include "platform/failure_sites.h"
#include "platform/host/display_backend.h"
#include "platform/host/posix/sdl/display_guard.h"
#include "platform/host/posix/sdl/window.h"
#include "platform/host/posix/wayland/program_window.h"
#include "platform/host/posix/window_system.h"
#include "platform/host/posix/xcb/x_window.h"
#include "platform/run_log.h"
#include "platform/runtime.h"

namespace {

bool open_sdl_window() {
    // A display that breaks during the set-up is one without the mode; one
    // lost later leaves the step whole, with a note in the log.
    set_display_loss_actions(
        {[] { fail_run("Illegal function call", failure_address::set_graphics_mode); },
         log_display_lost});
    return open_program_window();
}

bool present_in_sdl_window(const std::uint8_t* pixels, const std::uint8_t* palette) {
    present_program_window(pixels, palette);
    return true;
}

const display_backend sdl_window_display = {
    .open = open_sdl_window,
    .set_graphics_mode = nullptr,
    .present = present_in_sdl_window,
    .restore = close_program_window,
    .restore_on_signal = nullptr,
    .service = service_program_window,
};

struct window_display {
    window_system system;
    const display_backend* display;
};
const window_display window_displays[] = {
    {window_system::x11, &x11_program_window_display},
    {window_system::wayland, &wayland_program_window_display},
    {window_system::sdl, &sdl_window_display},
};

const display_backend* display_of_run = nullptr;

const display_backend& chosen_display() {
    if (display_of_run == nullptr) {
        connect_x11_to_compositor_names();
        const window_system chosen = chosen_window_system();
        for (const window_display& row : window_displays) {
            if (row.system == chosen) {
                display_of_run = row.display;
            }
        }
    }
    return *display_of_run;
}

bool open_window() { return chosen_display().open(); }
bool present_in_window(const std::uint8_t* pixels, const std::uint8_t* palette) {
    return chosen_display().present(pixels, palette);
}
void close_window() { chosen_display().restore(); }
void service_window() { chosen_display().service(); }

}  // namespace

const display_backend program_window_display = {
    .open = open_window,
    .set_graphics_mode = nullptr,
    .present = present_in_window,
    .restore = close_window,
    .restore_on_signal = nullptr,
    .service = service_window,
};
