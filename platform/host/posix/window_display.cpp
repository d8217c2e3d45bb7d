// SHAPEGEN's own window as the run's display. It always opens over the text
// screen, black, and closes with the process.
#include "platform/failure_sites.h"
#include "platform/host/posix/display_backend.h"
#include "platform/host/posix/sdl/display_guard.h"
#include "platform/host/posix/sdl/window.h"
#include "platform/run_log.h"
#include "platform/runtime.h"

namespace {

class program_window_backend final : public display_backend {
public:
    bool open() override {
        // A display that breaks during the set-up is one without the mode;
        // one lost later leaves the step whole, with a note in the log.
        set_display_loss_actions(
            {[] { fail_run("Illegal function call", failure_address::set_graphics_mode); },
             log_display_lost});
        return open_program_window();
    }
    bool set_graphics_mode(const std::uint8_t*) override { return true; }
    bool present(const std::uint8_t* pixels, const std::uint8_t* palette) override {
        present_program_window(pixels, palette);
        return true;
    }
    void restore() override { close_program_window(); }
    void restore_on_signal() override {}
    void service() override { service_program_window(); }
};

program_window_backend program_window;

}  // namespace

display_backend& program_window_display() { return program_window; }
