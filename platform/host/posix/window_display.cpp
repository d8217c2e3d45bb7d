// SHAPEGEN's own window as the run's display. It always opens over the text
// screen, black, and closes with the process. The window system is chosen
// once, at the mode set-up, from a table: the first one wanted
// (wayland_window_wanted for Wayland), X11 through SDL otherwise.
#include "platform/failure_sites.h"
#include "platform/host/display_backend.h"
#include "platform/host/posix/sdl/display_guard.h"
#include "platform/host/posix/sdl/window.h"
#include "platform/host/posix/wayland/program_window.h"
#include "platform/host/posix/wayland/wayland_library.h"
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

bool always() { return true; }

struct window_system {
    bool (*wanted)();
    const display_backend* display;
};

// In order: the first system wanted is the run's.
const window_system window_systems[] = {
    {wayland_window_wanted, &wayland_program_window_display},
    {always, &sdl_window_display},
};

const display_backend* chosen = nullptr;

bool open_window() {
    for (const window_system& system : window_systems) {
        if (system.wanted()) {
            chosen = system.display;
            return chosen->open();
        }
    }
    return false;
}

bool present_in_window(const std::uint8_t* pixels, const std::uint8_t* palette) {
    return chosen->present(pixels, palette);
}

void close_window() { chosen->restore(); }

void service_window() { chosen->service(); }

}  // namespace

const display_backend program_window_display = {
    .open = open_window,
    .set_graphics_mode = nullptr,
    .present = present_in_window,
    .restore = close_window,
    .restore_on_signal = nullptr,
    .service = service_window,
};
