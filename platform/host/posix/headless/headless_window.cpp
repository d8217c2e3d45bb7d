#include "platform/host/posix/headless/headless_window.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/host/monitor_choice.h"
#include "platform/host/viewer_backend.h"

namespace {

bool open_nothing() { return true; }
bool show_nothing(const std::uint8_t*, const std::uint8_t*) { return true; }
void nothing() {}

// The viewer: its title, and the descriptor that a change of the screen or
// an end signal makes readable.
struct headless_viewer {
    std::string title;
    int wake = -1;
    std::atomic<bool> change_noted{false};
};

headless_viewer the_viewer;
volatile sig_atomic_t ended_by_signal = 0;

void wake_viewer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(the_viewer.wake, &one, sizeof one);
}

void on_end_signal(int) {
    ended_by_signal = 1;
    wake_viewer();
}

bool start_headless_viewer(std::string& message) {
    the_viewer.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (the_viewer.wake < 0) {
        message = std::string("cannot wait for changes: ") + std::strerror(errno);
        return false;
    }
    struct sigaction ending {};
    ending.sa_handler = on_end_signal;
    sigemptyset(&ending.sa_mask);
    ending.sa_flags = SA_RESTART;
    sigaction(SIGINT, &ending, nullptr);
    sigaction(SIGTERM, &ending, nullptr);
    return true;
}

// One display, without a name.
bool choose_headless_display(const std::string& monitor, std::string& message) {
    const display_names names(1);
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

viewer_wake wait_for_headless_viewer() {
    for (;;) {
        if (ended_by_signal != 0) {
            return viewer_wake::quit;
        }
        std::uint64_t count = 0;
        if (read(the_viewer.wake, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
            the_viewer.change_noted.store(false);
            return ended_by_signal != 0 ? viewer_wake::quit : viewer_wake::redraw;
        }
        pollfd waiting{the_viewer.wake, POLLIN, 0};
        if (poll(&waiting, 1, -1) < 0 && errno != EINTR) {
            return viewer_wake::quit;
        }
    }
}

void note_headless_change() {
    if (!the_viewer.change_noted.exchange(true)) {
        wake_viewer();
    }
}

void close_headless_viewer() {
    if (the_viewer.wake >= 0) {
        close(the_viewer.wake);
        the_viewer.wake = -1;
    }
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
    .note_screen_changed = note_headless_change,
    .close = close_headless_viewer,
};
