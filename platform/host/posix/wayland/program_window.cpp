// SHAPEGEN's own window on a Wayland compositor: full screen on the output
// that SHAPEGEN_MONITOR names (the first without it), black until the figure
// is presented, closed at the run's end.
#include "platform/host/posix/wayland/program_window.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/picture_fit.h"
#include "platform/host/posix/wayland/connection.h"
#include "platform/host/posix/wayland/wayland_window.h"
#include "platform/run_log.h"

namespace {

// The window and everything about it, owned by this file.
struct program_window {
    compositor_connection connection;
    wayland_window window;
    // The screen last presented, drawn again for a new size.
    const std::uint8_t* pixels = nullptr;
    const std::uint8_t* palette = nullptr;
    bool lost = false;
};

program_window the_window;

constexpr auto longest_silence = longest_display_silence;

compositor_clock::time_point in(compositor_clock::duration wait) {
    return compositor_clock::now() + wait;
}

// After the set-up a lost compositor leaves the step whole: one line on
// standard error and the run log's note, once.
void report_loss(compositor_wait how) {
    if (the_window.lost) {
        return;
    }
    the_window.lost = true;
    const bool no_answer = how == compositor_wait::timed_out;
    log_display_lost(no_answer ? "no answer" : "connection closed");
    const char* const line = no_answer
                                 ? "shapegen: lost the display: the server stopped answering\n"
                                 : "shapegen: lost the display: the server closed the connection\n";
    const std::size_t length = std::strlen(line);
    while (write(STDERR_FILENO, line, length) < 0 && errno == EINTR) {
    }
}

void draw_screen(std::uint32_t* pixels, int width, int height, int stride) {
    draw_picture(the_window.pixels, the_window.palette, the_window.pixels != nullptr, pixels, width,
                 height, stride);
}

// A frame under the latest configuration: the one drawn already when it has
// the size, so that a new configuration at the same size costs no drawing.
bool commit_latest() {
    return commit_frame(the_window.window, nullptr) || commit_frame(the_window.window, draw_screen);
}

bool open_window() {
    the_window = {};
    if (!connect_to_compositor(the_window.connection, longest_silence)) {
        return false;
    }
    const char* wanted = std::getenv("SHAPEGEN_MONITOR");
    std::string error;
    const compositor_output* output =
        choose_output(the_window.connection, wanted != nullptr ? wanted : "", error);
    if (output == nullptr) {
        std::fprintf(stderr, "shapegen: SHAPEGEN_MONITOR: %s\n", error.c_str());
        disconnect_from_compositor(the_window.connection);
        return false;
    }
    // No frame yet: drawing the figure takes a few milliseconds, so the first
    // frame already holds it (a black one before it would only make the
    // figure wait for a frame more). The compositor's first configuration
    // comes while the run draws the figure.
    if (!open_wayland_window(the_window.window, the_window.connection, "SHAPEGEN", output, true)) {
        close_wayland_window(the_window.window);
        disconnect_from_compositor(the_window.connection);
        return false;
    }
    return true;
}

bool present_in_window(const std::uint8_t* pixels, const std::uint8_t* palette) {
    if (the_window.connection.display == nullptr || the_window.lost) {
        return true;
    }
    the_window.pixels = pixels;
    the_window.palette = palette;
    wayland_window& window = the_window.window;
    const auto deadline = in(longest_wait_for_view);
    // Drawn while the first configuration is on its way; committed once it
    // has come. On view once the compositor has shown a frame committed
    // after the window's latest configuration: it applies a configuration
    // only with a frame after it.
    if (!draw_frame(window, draw_screen)) {
        return true;
    }
    for (;;) {
        compositor_wait waited = wait_on_compositor(
            the_window.connection,
            [&] {
                return window.frame_shown || window.frame_configuration != window.configurations;
            },
            deadline);
        if (waited == compositor_wait::done && latest_frame_shown(window)) {
            // Whatever the compositor sent before showing it has been read.
            waited = round_trip(the_window.connection, in(longest_silence));
            if (waited == compositor_wait::done && latest_frame_shown(window)) {
                return true;
            }
        }
        if (waited == compositor_wait::timed_out) {
            // Not shown in time: the run goes on, if the compositor still answers.
            waited = round_trip(the_window.connection, in(longest_silence));
            if (waited == compositor_wait::done) {
                return true;
            }
        }
        if (waited == compositor_wait::broken || waited == compositor_wait::timed_out) {
            report_loss(waited);
            return true;
        }
        if (window.frame_configuration != window.configurations && !commit_latest()) {
            return true;
        }
    }
}

void service_window() {
    if (the_window.connection.display == nullptr || the_window.lost) {
        return;
    }
    wayland_window& window = the_window.window;
    // What has come is answered (pings, configurations), without waiting.
    const compositor_wait waited = wait_on_compositor(
        the_window.connection, [] { return false; }, compositor_clock::now());
    if (waited == compositor_wait::broken) {
        report_loss(waited);
        return;
    }
    if (window.frame_configuration != window.configurations) {
        commit_latest();
    }
}

void close_window() {
    if (the_window.connection.display == nullptr) {
        return;
    }
    if (!the_window.lost) {
        // A compositor lost by now is reported as at any other time.
        const compositor_wait waited = round_trip(the_window.connection, in(longest_silence));
        if (waited != compositor_wait::done) {
            report_loss(waited);
        }
    }
    if (!the_window.lost) {
        close_wayland_window(the_window.window);
    }
    disconnect_from_compositor(the_window.connection);
    the_window.window = {};
}

}  // namespace

const display_backend wayland_program_window_display = {
    .open = open_window,
    .set_graphics_mode = nullptr,
    .present = present_in_window,
    .restore = close_window,
    .restore_on_signal = nullptr,
    .service = service_window,
};
