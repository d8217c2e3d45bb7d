// The screen viewer's redraw after a change, for scripts/bench-viewer: a
// writer that changes the whole screen file the way shapegen does (one change
// through the sequence lock, its watchers woken), then waits until the
// viewer's window shows it, and prints the time from the change to the
// picture, in microseconds, one line per change.
//   viewer_redraw SCREEN_FILE CHANGES x11
//     On the X server in DISPLAY: until the viewer's window (the largest one
//     mapped on the root) holds the new colour, looked at one pixel at a
//     time with GetImage.
//   viewer_redraw SCREEN_FILE CHANGES wayland LOG_FILE
//     On a Wayland compositor: until the viewer commits its surface, as the
//     viewer's protocol log (WAYLAND_DEBUG=1, its standard error in
//     LOG_FILE) stamps the commit; beside it, until the compositor tells the
//     viewer that the frame is shown (its frame callback).
// The changes are a random 0 to 17 ms apart, after the last one was shown,
// so that they meet the viewer asleep and at every phase of the display.
#include <time.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/screen_file.h"

namespace {

using steady = std::chrono::steady_clock;
constexpr auto longest_wait = std::chrono::seconds(10);

std::vector<std::uint8_t> screen_pixels(std::uint8_t colour) {
    return std::vector<std::uint8_t>(screen_file_pixels_size, colour);
}

// The viewer's window on an X server, and its middle pixel.
struct x_watch {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_NONE;
    std::int16_t middle_x = 0;
    std::int16_t middle_y = 0;

    bool find_window() {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) != 0) {
            return false;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (tree == nullptr) {
            return false;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree);
        int largest_area = 0;
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
                connection, xcb_get_geometry(connection, children[i]), nullptr);
            if (attributes != nullptr && geometry != nullptr &&
                attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                geometry->width * geometry->height > largest_area) {
                largest_area = geometry->width * geometry->height;
                window = children[i];
                middle_x = static_cast<std::int16_t>(geometry->width / 2);
                middle_y = static_cast<std::int16_t>(geometry->height / 2);
            }
            std::free(attributes);
            std::free(geometry);
        }
        std::free(tree);
        return window != XCB_NONE;
    }

    std::optional<std::uint32_t> middle_pixel() {
        xcb_get_image_reply_t* image =
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                                              middle_x, middle_y, 1, 1, ~0u),
                                nullptr);
        if (image == nullptr) {
            return std::nullopt;
        }
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, xcb_get_image_data(image),
                    std::min<std::size_t>(
                        sizeof pixel, static_cast<std::size_t>(xcb_get_image_data_length(image))));
        std::free(image);
        return pixel;
    }
};

// A viewer's protocol log, read as it is appended.
struct protocol_log {
    std::ifstream file;
    std::string partial;

    // The stamp of the next line that holds both words, in microseconds of
    // the real-time clock modulo 2^32, as libwayland writes it
    // ("[MILLISECONDS.MICROS]"), at most until give_up.
    std::optional<std::uint32_t> next(const char* object, const char* message,
                                      steady::time_point give_up) {
        while (steady::now() < give_up) {
            std::string line;
            if (std::getline(file, line)) {
                if (!file.eof()) {
                    line = partial + line;
                    partial.clear();
                    unsigned milliseconds = 0;
                    unsigned micros = 0;
                    if (line.find(object) != std::string::npos &&
                        line.find(message) != std::string::npos &&
                        std::sscanf(line.c_str(), "[%u.%u]", &milliseconds, &micros) == 2) {
                        return milliseconds * 1000u + micros;
                    }
                    continue;
                }
                partial += line;
            }
            file.clear();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::nullopt;
    }
    void skip_to_end() {
        file.clear();
        file.seekg(0, std::ios::end);
        partial.clear();
    }
};

std::uint32_t real_time_micros() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000000LL + now.tv_nsec / 1000);
}

long long microseconds_since(steady::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string display = argc > 3 ? argv[3] : "";
    if (!((argc == 4 && display == "x11") || (argc == 5 && display == "wayland"))) {
        std::fprintf(stderr, "usage: viewer_redraw SCREEN_FILE CHANGES x11|wayland LOG_FILE\n");
        return 2;
    }
    screen_mapping screen;
    std::string error;
    if (map_screen_file(argv[1], true, screen, error) != screen_file_problem::none) {
        std::fprintf(stderr, "viewer_redraw: %s\n", error.c_str());
        return 1;
    }
    const int changes = std::atoi(argv[2]);
    x_watch x;
    protocol_log log;
    if (display == "x11" && !x.find_window()) {
        std::fprintf(stderr, "viewer_redraw: no viewer window on the X server\n");
        return 1;
    }
    if (display == "wayland") {
        log.file.open(argv[4]);
    }
    std::minstd_rand random(std::random_device{}());
    // Every change turns the whole screen from one colour to the other, from
    // the colour that the file holds (this writer is its only one).
    std::uint8_t colour = screen.bytes[screen_file_pixels_offset];
    for (int i = 0; i < changes; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 17000));
        colour = colour == 1 ? 2 : 1;
        const std::vector<std::uint8_t> pixels = screen_pixels(colour);
        const screen_change change{graphics_video_mode, nullptr, pixels.data()};
        const std::optional<std::uint32_t> before = display == "x11" ? x.middle_pixel() : 0;
        if (display == "wayland") {
            log.skip_to_end();
        }
        const std::uint32_t changed_real_micros = real_time_micros();
        const steady::time_point changed = steady::now();
        if (!before || !write_screen_change(screen, change)) {
            std::fprintf(stderr, "viewer_redraw: the screen file or the window is gone\n");
            return 1;
        }
        long long micros = -1;
        long long shown_micros = -1;
        if (display == "x11") {
            while (steady::now() - changed < longest_wait) {
                const std::optional<std::uint32_t> now = x.middle_pixel();
                if (!now || *now != *before) {
                    micros = now ? microseconds_since(changed) : -1;
                    break;
                }
            }
        } else {
            // A commit stamped before the change (read late) is not its
            // redraw. The compositor tells of the frame that shows it through
            // the frame callback that the viewer asks with every commit.
            const steady::time_point give_up = changed + longest_wait;
            for (auto stamp = log.next("wl_surface@", ".commit()", give_up); stamp;
                 stamp = log.next("wl_surface@", ".commit()", give_up)) {
                const std::uint32_t after_change = *stamp - changed_real_micros;
                if (after_change < 0x80000000u) {
                    micros = after_change;
                    break;
                }
            }
            const auto shown =
                micros >= 0 ? log.next("wl_callback@", ".done(", give_up) : std::nullopt;
            if (shown) {
                shown_micros = static_cast<std::uint32_t>(*shown - changed_real_micros);
            } else {
                micros = -1;
            }
        }
        if (micros < 0) {
            std::fprintf(stderr, "viewer_redraw: change %d was not shown within %lld s\n", i,
                         static_cast<long long>(longest_wait.count()));
            return 1;
        }
        if (shown_micros >= 0) {
            std::printf("%lld %lld\n", micros, shown_micros);
        } else {
            std::printf("%lld\n", micros);
        }
        std::fflush(stdout);
    }
    unmap_screen_file(screen);
    return 0;
}
