// The screen file as the run's display. Every change of the file holds the
// signals that end a run back, so a signal's handler finds it whole.
#include <cstdlib>
#include <string>

#include "platform/host/posix/display_backend.h"
#include "platform/host/posix/end_signals.h"
#include "platform/host/screen_file.h"

namespace {

// The screen file's path, or null when the run has none.
const char* screen_file_path() { return std::getenv("SHAPEGEN_SCREEN"); }

class screen_file_backend final : public display_backend {
public:
    bool open() override {
        // A missing file or one that is not a screen file cannot show the
        // mode; neither can one shortened before its mode could be read.
        std::string ignored;
        if (map_screen_file(screen_file_path(), true, screen_, ignored) !=
            screen_file_problem::none) {
            return false;
        }
        // One run at a time has the screen, from taking its start-up mode
        // until that is set back: a run started meanwhile would take the
        // other's 320 x 200 mode for its own start-up mode and leave it. One
        // that cannot have it in time (the other waits at its key prompt)
        // cannot show the mode.
        if (!lock_screen_file(screen_, screen_lock_wait_ms) ||
            !read_screen_video_mode(screen_, start_up_mode_)) {
            unmap_screen_file(screen_);
            return false;
        }
        mapped_ = true;
        return true;
    }

    bool set_graphics_mode(const std::uint8_t* palette) override {
        // Mode 19, the palette and all pixels 0, as one change.
        const end_signals_held held;
        if (!write_screen_change(screen_, {graphics_video_mode, palette, nullptr})) {
            let_go();
            return false;
        }
        return true;
    }

    bool present(const std::uint8_t* pixels, const std::uint8_t* palette) override {
        const end_signals_held held;
        return write_screen_change(screen_, {graphics_video_mode, palette, pixels});
    }

    void restore() override {
        const end_signals_held held;
        // Setting the start-up mode again clears the screen. Started in the
        // 320 x 200 mode, nothing is reset and the figure stays. A file
        // shortened under the run has no mode to set back: it is left as it is.
        if (mapped_ && start_up_mode_ != graphics_video_mode) {
            write_screen_change(screen_, {start_up_mode_, nullptr, nullptr});
        }
        let_go();
    }

    void restore_on_signal() override {
        if (mapped_ && start_up_mode_ != graphics_video_mode) {
            write_screen_change(screen_, {start_up_mode_, nullptr, nullptr});
        }
    }

    void service() override {}

private:
    void let_go() {
        mapped_ = false;
        unmap_screen_file(screen_);
    }

    screen_mapping screen_;
    bool mapped_ = false;
    // The video mode the file had when the run took it over.
    std::uint32_t start_up_mode_ = text_video_mode;
};

screen_file_backend screen_file;

}  // namespace

display_backend* screen_file_display() {
    return screen_file_path() != nullptr ? &screen_file : nullptr;
}
