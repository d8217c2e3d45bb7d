// SHAPEGEN's own window as the run's display. It always opens over the text
// screen, black, and closes with the process.
#include "platform/failure_sites.h"
#include "platform/host/display_backend.h"
#include "platform/host/posix/sdl/display_guard.h"
#include "platform/host/posix/sdl/window.h"
#include "platform/run_log.h"
#include "platform/runtime.h"

namespace {

bool open_window() {
    // A display that breaks during the set-up is one without the mode; one
    // lost later leaves the step whole, with a note in the log.
    set_display_loss_actions(
        {[] { fail_run("Illegal function call", failure_address::set_graphics_mode); },
         log_display_lost});
    return open_program_window();
}

bool present_in_window(const std::uint8_t* pixels, const std::uint8_t* palette) {
    present_program_window(pixels, palette);
    return true;
}

}  // namespace

// The window opens black, as the mode set-up leaves a display, and closes
// with the process.
const display_backend program_window_display = {
    .open = open_window,
    .set_graphics_mode = nullptr,
    .present = present_in_window,
    .restore = close_program_window,
    .restore_on_signal = nullptr,
    .service = service_program_window,
};
