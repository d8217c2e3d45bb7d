/*
 * Fills two tables of function pointers, one for the program's own window and one for the viewer,
 * mostly with stubs that draw nothing. The only state is the viewer's title, stored on opening and
 * retitling and handed back on request. Real decisions remain in the check of a monitor name and
 * in the wait.
 */
#include "platform/host/posix/headless/headless_window.h"

#include <poll.h>

#include <cerrno>

#include "platform/host/monitor_choice.h"
#include "platform/host/viewer_backend.h"

namespace {

bool open_nothing() { return true; }
bool show_nothing(const std::uint8_t*, const std::uint8_t*) { return true; }
void nothing() {}

// The viewer: its title.
struct headless_viewer {
    std::string title;
};

headless_viewer the_viewer;

bool start_headless_viewer(std::string&) { return true; }

// One display, without a name.
bool choose_headless_display(const std::string& monitor, std::string& message) {
    const display_names names(1);
    // An empty name means no choice was made and passes without a lookup.
    if (!monitor.empty() && !pick_display(monitor, names)) {
        message = "--monitor: no display \"" + monitor + "\"; the displays are " +
                  describe_displays(names);
        return false;
    }
    return true;
}

bool open_headless_viewer(const char* title, bool, std::string&) {
    the_viewer.title = title;
    return true;
}

void draw_nothing(const std::uint8_t*, const std::uint8_t*, bool) {}
void set_headless_title(const std::string& title) { the_viewer.title = title; }
std::string headless_title() { return the_viewer.title; }

// Nothing but the wake descriptor can end the wait.
viewer_wake wait_for_headless_viewer(int wake_descriptor) {
    pollfd waiting{wake_descriptor, POLLIN, 0};
    // No timeout; a caught signal (EINTR) only restarts the poll, while another error would recur
    // endlessly, so it quits.
    while (poll(&waiting, 1, -1) < 0) {
        if (errno != EINTR) {
            return viewer_wake::quit;
        }
    }
    // The descriptor is not read here: while it stays readable, the next wait returns at once.
    return viewer_wake::redraw;
}

}  // namespace

const display_backend headless_program_window_display = {
    .open = open_nothing,
    .set_graphics_mode = nullptr,
    .present = show_nothing,
    .restore = nothing,
    .restore_on_signal = nullptr,
    .service = nothing,
};

const viewer_backend headless_viewer_window = {
    .start_video = start_headless_viewer,
    .choose_display = choose_headless_display,
    .open = open_headless_viewer,
    .draw = draw_nothing,
    .set_title = set_headless_title,
    .title = headless_title,
    .wait = wait_for_headless_viewer,
    .close = nothing,
};
