// The screen viewer's window on the window system chosen for the run
// (window_system.h): the same choice as SHAPEGEN's own window.
#include "platform/host/viewer_window.h"

#include "platform/host/posix/window_system.h"
#include "platform/host/viewer_backend.h"

namespace {

struct window_viewer {
    window_system system;
    const viewer_backend* viewer;
};
const window_viewer window_viewers[] = {
    {window_system::x11, &x11_viewer_window},
    {window_system::wayland, &wayland_viewer_window},
    {window_system::headless, &headless_viewer_window},
};

const viewer_backend* viewer_of_run = nullptr;

const viewer_backend& chosen_viewer() { return *viewer_of_run; }

}  // namespace

bool start_viewer_video(std::string& message) {
    connect_x11_to_compositor_names();
    const window_system chosen = chosen_window_system();
    for (const window_viewer& row : window_viewers) {
        if (row.system == chosen) {
            viewer_of_run = row.viewer;
            return viewer_of_run->start_video(message);
        }
    }
    message = "no display";
    return false;
}
bool choose_viewer_display(const std::string& monitor, std::string& message) {
    return chosen_viewer().choose_display(monitor, message);
}
bool open_viewer_window(const char* title, bool fullscreen, std::string& message) {
    return chosen_viewer().open(title, fullscreen, message);
}
void draw_viewer_screen(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics) {
    chosen_viewer().draw(pixels, palette, graphics);
}
void set_viewer_title(const std::string& title) { chosen_viewer().set_title(title); }
std::string viewer_title() { return chosen_viewer().title(); }
viewer_wake wait_for_viewer() { return chosen_viewer().wait(); }
void note_viewer_screen_changed() { chosen_viewer().note_screen_changed(); }
void close_viewer_window() { chosen_viewer().close(); }
