#include "platform/video.h"

#include <atomic>

#include "platform/display.h"
#include "platform/host/display_backend.h"
#include "platform/host/end_signals_held.h"
#include "platform/host/video_end.h"
#include "platform/runtime.h"

// The display that the run uses, for every host: the screen file that
// SHAPEGEN_SCREEN names, else the program's window.

namespace {

// The display the run has taken over, or none yet. What ends the run from
// outside reads it as well: a signal's handler on POSIX (an atomic pointer is
// lock-free), the control handler's thread on Windows.
std::atomic<const display_backend*> display_in_use{nullptr};

}  // namespace

void set_display_back() {
    // Held from before the display is let go: a control event in between
    // would find no display to restore and leave the figure on the screen.
    const end_signals_held held;
    if (const display_backend* display = display_in_use.exchange(nullptr); display != nullptr) {
        display->restore();
    }
}

void set_display_back_on_signal() {
    const display_backend* const display = display_in_use.load();
    if (display != nullptr && display->restore_on_signal != nullptr) {
        display->restore_on_signal();
    }
}

void keep_display_answering() {
    const display_backend* const display = display_in_use.load();
    if (display != nullptr && display->service != nullptr) {
        display->service();
    }
}

void set_graphics_mode() {
    if (display_in_use.load() == nullptr) {
        const display_backend* const screen_file = screen_file_display();
        const display_backend* const display =
            screen_file != nullptr ? screen_file : &program_window_display;
        if (!display->open()) {
            fail_run("Illegal function call", failure_address::set_graphics_mode);
        }
        display_in_use = display;
    }
    reset_graphics_state();
    const display_backend* const display = display_in_use.load();
    if (display->set_graphics_mode != nullptr && !display->set_graphics_mode(screen_palette())) {
        // The display is left as it is: the mode was never set.
        display_in_use = nullptr;
        fail_run("Illegal function call", failure_address::set_graphics_mode);
    }
}

void present_screen() {
    const display_backend* const display = display_in_use.load();
    if (display != nullptr && !display->present(screen_pixels(), screen_palette())) {
        fail_run("Illegal function call", failure_address::show_figure);
    }
}
