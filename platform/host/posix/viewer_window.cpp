// The screen viewer's window on the window system chosen for the run
// (window_system.h): the same choice as SHAPEGEN's own window.
//
// What wakes the viewer besides its window is this file's, the same for
// every window system: a change of the screen, noted from any thread, and
// SIGINT or SIGTERM, which end the viewer as Escape does, with status 0.
// Both make one descriptor readable, which each window system's wait
// watches beside its display.
#include "platform/host/viewer_window.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/host/posix/window_system.h"
#include "platform/host/viewer_backend.h"

namespace {

struct viewer_wakes {
    int descriptor = -1;  // an eventfd
    std::atomic<bool> change_noted{false};
    std::atomic<bool> end_asked{false};
};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

viewer_wakes wakes;

void wake_viewer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakes.descriptor, &one, sizeof one);
}

void on_end_signal(int) {
    wakes.end_asked.store(true);
    wake_viewer();
}

bool open_wakes(std::string& message) {
    wakes.descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakes.descriptor < 0) {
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

// Takes what woke the viewer, if anything did: changes noted from now on
// wake it again.
void take_wakes() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read_back = read(wakes.descriptor, &count, sizeof count);
    wakes.change_noted.store(false);
}

void close_wakes() {
    const int descriptor = wakes.descriptor;
    wakes.descriptor = -1;
    if (descriptor >= 0) {
        close(descriptor);
    }
}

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
            return viewer_of_run->start_video(message) && open_wakes(message);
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
viewer_wake wait_for_viewer() {
    const viewer_wake woke = chosen_viewer().wait(wakes.descriptor);
    take_wakes();
    return wakes.end_asked.load() ? viewer_wake::quit : woke;
}
void note_viewer_screen_changed() {
    if (!wakes.change_noted.exchange(true)) {
        wake_viewer();
    }
}
void close_viewer_window() {
    chosen_viewer().close();
    close_wakes();
}
