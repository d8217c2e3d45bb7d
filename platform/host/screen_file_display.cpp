// The screen file as the run's display, for every host. Every change of the
// file holds back what ends a run from outside (end_signals_held.h), so that
// the end finds the file whole.
#include <cstdlib>
#include <string>

#include "platform/host/display_backend.h"
#include "platform/host/end_signals_held.h"
#include "platform/host/screen_file.h"

namespace {

// The screen file's path, or null when the run has none.
const char* screen_file_path() { return std::getenv("SHAPEGEN_SCREEN"); }

// The screen file the run has taken over, owned by this file.
struct screen_file_state {
    screen_mapping screen;
    bool mapped = false;
    // The video mode the file had when the run took it over.
    std::uint32_t start_up_mode = text_video_mode;
};

screen_file_state screen_file;

void let_go() {
    screen_file.mapped = false;
    unmap_screen_file(screen_file.screen);
}

bool open_screen_file() {
    // A missing file or one that is not a screen file cannot show the mode;
    // neither can one shortened before its mode could be read.
    std::string ignored;
    if (map_screen_file(screen_file_path(), true, screen_file.screen, ignored) !=
        screen_file_problem::none) {
        return false;
    }
    // One run at a time has the screen, from taking its start-up mode until
    // that is set back: a run started meanwhile would take the other's
    // 320 x 200 mode for its own start-up mode and leave it. One that cannot
    // have it in time (the other waits at its key prompt) cannot show the
    // mode.
    if (!lock_screen_file(screen_file.screen, screen_lock_wait_ms) ||
        !read_screen_video_mode(screen_file.screen, screen_file.start_up_mode)) {
        unmap_screen_file(screen_file.screen);
        return false;
    }
    screen_file.mapped = true;
    return true;
}

bool set_screen_file_mode(const std::uint8_t* palette) {
    // Mode 19, the palette and all pixels 0, as one change.
    const end_signals_held held;
    if (!write_screen_change(screen_file.screen, {graphics_video_mode, palette, nullptr})) {
        let_go();
        return false;
    }
    return true;
}

bool present_on_screen_file(const std::uint8_t* pixels, const std::uint8_t* palette) {
    const end_signals_held held;
    return write_screen_change(screen_file.screen, {graphics_video_mode, palette, pixels});
}

void restore_screen_file_on_signal() {
    if (screen_file.mapped && screen_file.start_up_mode != graphics_video_mode) {
        write_screen_change(screen_file.screen, {screen_file.start_up_mode, nullptr, nullptr});
    }
}

void restore_screen_file() {
    const end_signals_held held;
    // Setting the start-up mode again clears the screen. Started in the
    // 320 x 200 mode, nothing is reset and the figure stays. A file shortened
    // under the run has no mode to set back: it is left as it is.
    restore_screen_file_on_signal();
    let_go();
}

// The screen file answers no one while the run waits for a key.
const display_backend screen_file_backend = {
    .open = open_screen_file,
    .set_graphics_mode = set_screen_file_mode,
    .present = present_on_screen_file,
    .restore = restore_screen_file,
    .restore_on_signal = restore_screen_file_on_signal,
    .service = nullptr,
};

}  // namespace

const display_backend* screen_file_display() {
    return screen_file_path() != nullptr ? &screen_file_backend : nullptr;
}
