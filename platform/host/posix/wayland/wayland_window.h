// A window on the compositor: an xdg-shell toplevel whose pixels the program
// draws by the CPU into shared memory (wl_shm), at the scale of its output.
// Each configuration is acknowledged as it comes; the owner commits a frame
// after it (commit_frame), and learns from frame_shown when the compositor
// has shown the last frame committed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/host/posix/wayland/connection.h"

struct wl_buffer;
struct wl_callback;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;

// A buffer in shared memory and whether the compositor still reads it.
struct window_buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    int width = 0;
    int height = 0;
    bool busy = false;
};

struct wayland_window {
    compositor_connection* connection = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* shell_surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    const compositor_output* output = nullptr;  // the one asked for, or the one it is on
    int scale = 1;
    // The latest configuration, acknowledged: its size in the output's
    // logical pixels (0 where the compositor leaves it to the window), and
    // how many configurations have come.
    int width = 0;
    int height = 0;
    bool fullscreen = false;
    bool fullscreen_asked = false;
    unsigned configurations = 0;
    int pending_width = 0;
    int pending_height = 0;
    bool pending_fullscreen = false;
    bool close_requested = false;
    // The last frame committed: under which configuration, and whether it
    // has been shown.
    wl_callback* frame = nullptr;
    unsigned frame_configuration = 0;
    bool frame_shown = false;
    int scale_of_frame = 0;
    // The size the window has when the compositor leaves it to the window.
    int windowed_width = 960;
    int windowed_height = 720;
    window_buffer buffers[3];
    window_buffer* last_drawn = nullptr;
};

// Makes the toplevel, titled title, asking for full screen on output (or
// windowed at the size given, with full screen off), and commits it without
// a buffer, so that the compositor configures it. False when it cannot be
// made.
bool open_wayland_window(wayland_window& window, compositor_connection& connection,
                         const char* title, const compositor_output* output, bool fullscreen);

// The frame's size in the buffer's pixels, by the latest configuration.
void wayland_frame_size(const wayland_window& window, int& width, int& height);

// Draws a frame into a free buffer of the size the latest configuration
// gives (the output's while full screen is asked for and not yet given),
// without committing it. False when no buffer can be had.
bool draw_frame(wayland_window& window,
                const std::function<void(std::uint32_t*, int, int, int)>& draw);

// Commits a frame under the latest configuration, asking to be told when it
// is shown. With draw null the last buffer drawn is committed again when it
// has the size (false when it has not); otherwise a free buffer of the size
// is drawn with draw(pixels, width, height, stride_pixels). False when no
// buffer can be had.
bool commit_frame(wayland_window& window,
                  const std::function<void(std::uint32_t*, int, int, int)>& draw);

// Whether the last frame committed was committed under the latest
// configuration and has been shown.
bool latest_frame_shown(const wayland_window& window);

void close_wayland_window(wayland_window& window);
