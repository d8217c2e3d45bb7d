#include "platform/video.h"

#include <cstdlib>
#include <string>

#include "platform/backend/window.h"
#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/screen_file.h"

namespace {

enum class display_kind { none, screen_file, window };

display_kind display_in_use = display_kind::none;
screen_mapping screen;
// The video mode that was active when the program started; the window is
// always opened over the text screen.
std::uint32_t start_up_mode = text_video_mode;

constexpr code_address set_mode_location{0x1A2F, 0x0210};
// Showing the drawn figure, which fails only on a screen file that has been
// shortened under the run.
constexpr code_address show_figure_location{0x1A2F, 0x0234};

// A screen file that can no longer be written is a display that cannot show
// the mode. The display is left as it is: the mode was never set.
[[noreturn]] void fail_mode_set_up() {
    unmap_screen_file(screen);
    display_in_use = display_kind::none;
    fail_run("Illegal function call", set_mode_location);
}

}  // namespace

void set_graphics_mode() {
    if (display_in_use == display_kind::none) {
        if (const char* screen_path = std::getenv("SHAPEGEN_SCREEN"); screen_path != nullptr) {
            // A screen file that is missing or not a screen file is a display
            // that cannot show the mode. It is never created here.
            std::string ignored;
            if (map_screen_file(screen_path, true, screen, ignored) != screen_file_problem::none) {
                fail_run("Illegal function call", set_mode_location);
            }
            display_in_use = display_kind::screen_file;
            if (!read_screen_video_mode(screen, start_up_mode)) {
                fail_mode_set_up();
            }
        } else {
            if (!open_program_window()) {
                fail_run("Illegal function call", set_mode_location);
            }
            start_up_mode = text_video_mode;
            display_in_use = display_kind::window;
        }
    }
    reset_graphics_state();
    // The mode set-up on the screen file: mode 19, the default palette and
    // all pixels 0, as one change.
    if (display_in_use == display_kind::screen_file) {
        const end_signals_held held;
        if (!write_screen_change(screen, {graphics_video_mode, screen_palette(), nullptr})) {
            fail_mode_set_up();
        }
    }
}

void present_screen() {
    switch (display_in_use) {
        case display_kind::screen_file: {
            const end_signals_held held;
            if (!write_screen_change(screen,
                                     {graphics_video_mode, screen_palette(), screen_pixels()})) {
                fail_run("Illegal function call", show_figure_location);
            }
            break;
        }
        case display_kind::window:
            present_program_window(screen_pixels(), screen_palette());
            break;
        case display_kind::none:
            break;
    }
}

void restore_display() {
    switch (display_in_use) {
        case display_kind::screen_file: {
            const end_signals_held held;
            // Setting the start-up mode again clears the screen. Started in
            // the 320 x 200 mode, nothing is reset and the figure stays. A
            // file shortened under the run has no mode to set back: it is
            // left as it is.
            if (start_up_mode != graphics_video_mode) {
                write_screen_change(screen, {start_up_mode, nullptr, nullptr});
            }
            display_in_use = display_kind::none;
            unmap_screen_file(screen);
            break;
        }
        case display_kind::window:
            close_program_window();
            break;
        case display_kind::none:
            break;
    }
    display_in_use = display_kind::none;
}

void restore_display_on_signal() {
    // Every change of the screen file holds signals back, so it is whole here.
    if (display_in_use == display_kind::screen_file && start_up_mode != graphics_video_mode) {
        write_screen_change(screen, {start_up_mode, nullptr, nullptr});
    }
}

void service_display() {
    if (display_in_use == display_kind::window) {
        service_program_window();
    }
}
