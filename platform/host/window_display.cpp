// SHAPEGEN's own window as the run's display. It always opens over the text
// screen, black, and closes with the process.
#include "platform/host/display_backend.h"
#include "platform/host/sdl/window.h"

namespace {

class program_window_backend final : public display_backend {
public:
    bool open() override { return open_program_window(); }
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
