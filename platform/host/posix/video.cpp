#include "platform/video.h"

#include "platform/display.h"
#include "platform/host/display_backend.h"
#include "platform/host/posix/end_signals.h"
#include "platform/host/posix/video_end.h"
#include "platform/runtime.h"

namespace {

// The display the run has taken over, or none yet.
const display_backend* display_in_use = nullptr;

}  // namespace

void set_display_back() {
    // Held from before the display is let go: a signal in between would find
    // no display to restore and leave the figure on the screen.
    const end_signals_held held;
    if (const display_backend* display = display_in_use; display != nullptr) {
        display_in_use = nullptr;
        display->restore();
    }
}

void set_display_back_on_signal() {
    if (display_in_use != nullptr && display_in_use->restore_on_signal != nullptr) {
        display_in_use->restore_on_signal();
    }
}

void keep_display_answering() {
    if (display_in_use != nullptr && display_in_use->service != nullptr) {
        display_in_use->service();
    }
}

void set_graphics_mode() {
    if (display_in_use == nullptr) {
        const display_backend* const screen_file = screen_file_display();
        const display_backend* const display =
            screen_file != nullptr ? screen_file : &program_window_display;
        if (!display->open()) {
            fail_run("Illegal function call", failure_address::set_graphics_mode);
        }
        display_in_use = display;
    }
    reset_graphics_state();
    if (display_in_use->set_graphics_mode != nullptr &&
        !display_in_use->set_graphics_mode(screen_palette())) {
        // The display is left as it is: the mode was never set.
        display_in_use = nullptr;
        fail_run("Illegal function call", failure_address::set_graphics_mode);
    }
}

void present_screen() {
    if (display_in_use != nullptr && !display_in_use->present(screen_pixels(), screen_palette())) {
        fail_run("Illegal function call", failure_address::show_figure);
    }
}
