// SHAPEGEN's own window on X11: one connection, one window over the chosen
// monitor, and a frame drawn by the CPU into shared memory.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/host/display_backend.h"
#include "platform/host/posix/xcb/x_window.h"
#include "platform/run_log.h"

namespace {

constexpr int longest_display_silence_ms = static_cast<int>(longest_display_silence.count());

struct program_window {
    x_connection x;
    x_window window;
    x_monitor place;  // the monitor it covers
    bool open = false;
    bool on_view = false;
    bool reported = false;
    const std::uint8_t* last_pixels = nullptr;
    const std::uint8_t* last_palette = nullptr;
};

program_window the_window;

// The one line on standard error and the run log's note, once.
void report_lost_display() {
    if (the_window.x.loss == x_loss::none || the_window.reported) {
        return;
    }
    the_window.reported = true;
    const bool silent = the_window.x.loss == x_loss::no_answer;
    log_display_lost(silent ? "no answer" : "connection closed");
    const char* const line = silent
                                 ? "shapegen: lost the display: the server stopped answering\n"
                                 : "shapegen: lost the display: the server closed the connection\n";
    const std::size_t length = std::strlen(line);
    while (write(STDERR_FILENO, line, length) < 0 && errno == EINTR) {
    }
}

void give_up() {
    close_x_connection(the_window.x);
    the_window.open = false;
}

bool open_window() {
    x_connection& x = the_window.x;
    if (!open_x_connection(x, longest_display_silence_ms)) {
        return false;
    }
    int monitor = 0;
    const char* wanted = std::getenv("SHAPEGEN_MONITOR");
    if (wanted != nullptr && wanted[0] != '\0') {
        std::string error;
        monitor = find_x_monitor(x, wanted, compositor_names_for_x11, error);
        if (monitor < 0) {
            std::fprintf(stderr, "shapegen: SHAPEGEN_MONITOR: %s\n", error.c_str());
            give_up();
            return false;
        }
    }
    the_window.place = x.monitors[static_cast<std::size_t>(monitor)];
    if (!make_x_window(x, the_window.window, "SHAPEGEN", the_window.place, true, monitor == 0)) {
        give_up();
        return false;
    }
    // The frame's shared memory is attached before the window is mapped:
    // the window's first expose then says that it was.
    size_x_window_frame(x, the_window.window);
    map_x_window(x, the_window.window);
    if (x_connection_lost(x)) {
        give_up();
        return false;
    }
    the_window.open = true;
    return true;
}

void redraw() {
    if (the_window.last_pixels != nullptr) {
        draw_x_window(the_window.x, the_window.window, the_window.last_pixels,
                      the_window.last_palette, true, longest_display_silence_ms);
    }
}

// An event of the window's: exposed (drawn again), resized or moved by the
// window manager; keys and close requests are ignored.
void handle_event(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
        case XCB_EXPOSE:
            // On view at its place: a window manager may show it first in
            // another state (tiled) before it makes it full screen.
            if (reinterpret_cast<const xcb_expose_event_t&>(event).count == 0 &&
                the_window.window.width == the_window.place.width &&
                the_window.window.height == the_window.place.height) {
                the_window.on_view = true;
            }
            break;
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configured = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            the_window.window.width = configured.width;
            the_window.window.height = configured.height;
            break;
        }
        default:
            break;
    }
}

bool present_in_window(const std::uint8_t* pixels, const std::uint8_t* palette) {
    if (!the_window.open) {
        return true;
    }
    the_window.last_pixels = pixels;
    the_window.last_palette = palette;
    x_connection& x = the_window.x;
    // On view with the first expose, or once the desktop has had its time.
    const auto deadline = std::chrono::steady_clock::now() + longest_wait_for_view;
    while (!the_window.on_view && !x_connection_lost(x)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        xcb_generic_event_t* event =
            wait_for_x_event(x, std::max(0, static_cast<int>(left.count())));
        if (event == nullptr) {
            break;  // not shown in time, or the connection lost
        }
        handle_event(*event);
        std::free(event);
    }
    while (xcb_generic_event_t* event = wait_for_x_event(x, 0)) {
        handle_event(*event);
        std::free(event);
    }
    if (!x_connection_lost(x)) {
        redraw();
        // The frame is on the screen once the server has handled it.
        sync_x_connection(x, longest_display_silence_ms);
    }
    // A display lost from here on leaves the figure drawn and the step whole.
    report_lost_display();
    return true;
}

void service_window() {
    if (!the_window.open || x_connection_lost(the_window.x)) {
        return;
    }
    bool redraw_due = false;
    while (xcb_generic_event_t* event = wait_for_x_event(the_window.x, 0)) {
        const bool expose = (event->response_type & 0x7F) == XCB_EXPOSE;
        handle_event(*event);
        redraw_due = redraw_due || expose;
        std::free(event);
    }
    if (redraw_due && !x_connection_lost(the_window.x)) {
        redraw();
    }
    report_lost_display();
}

void close_window() {
    if (!the_window.open) {
        return;
    }
    x_connection& x = the_window.x;
    // Whether the server is still there: what it sent, then one round trip.
    while (xcb_generic_event_t* event = wait_for_x_event(x, 0)) {
        std::free(event);
    }
    // The window goes with the connection.
    if (!x_connection_lost(x)) {
        sync_x_connection(x, longest_display_silence_ms);
    }
    free_x_frame(x, the_window.window.frame);
    report_lost_display();
    give_up();
}

}  // namespace

const display_backend x11_program_window_display = {
    .open = open_window,
    .set_graphics_mode = nullptr,
    .present = present_in_window,
    .restore = close_window,
    .restore_on_signal = nullptr,
    .service = service_window,
};
