#include "platform/video.h"

#include <cstdlib>
#include <cstring>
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

// The mode set-up on the screen file: mode 19, the default palette and all
// pixels 0, then one change.
void store_graphics_mode() {
    const end_signals_held held;
    set_screen_video_mode(screen, graphics_video_mode);
    std::memcpy(screen_file_palette(screen), screen_palette(), screen_file_palette_size);
    std::memset(screen_file_pixels(screen), 0, screen_file_pixels_size);
    note_screen_change(screen);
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
            start_up_mode = screen_video_mode(screen);
            display_in_use = display_kind::screen_file;
        } else {
            if (!open_program_window()) {
                fail_run("Illegal function call", set_mode_location);
            }
            start_up_mode = text_video_mode;
            display_in_use = display_kind::window;
        }
    }
    reset_graphics_state();
    if (display_in_use == display_kind::screen_file) {
        store_graphics_mode();
    }
}

void present_screen() {
    switch (display_in_use) {
        case display_kind::screen_file: {
            const end_signals_held held;
            std::memcpy(screen_file_palette(screen), screen_palette(), screen_file_palette_size);
            std::memcpy(screen_file_pixels(screen), screen_pixels(), screen_file_pixels_size);
            note_screen_change(screen);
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
            // the 320 x 200 mode, nothing is reset and the figure stays.
            if (start_up_mode != graphics_video_mode) {
                set_screen_video_mode(screen, start_up_mode);
                std::memset(screen_file_pixels(screen), 0, screen_file_pixels_size);
                note_screen_change(screen);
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
        set_screen_video_mode(screen, start_up_mode);
        std::memset(screen_file_pixels(screen), 0, screen_file_pixels_size);
        note_screen_change(screen);
    }
}

void service_display() {
    if (display_in_use == display_kind::window) {
        service_program_window();
    }
}
