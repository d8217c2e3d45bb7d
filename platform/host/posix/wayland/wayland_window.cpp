/*
 * Runs one toplevel window from its creation to its end, drawing into up to three shared-memory
 * buffers. The compositor's events arrive through listeners that are given the window itself, or
 * one of its buffers, as their data, so a wayland_window must stay at its address while open. A
 * configuration is gathered in the pending fields and taken over as a whole; the frame size
 * follows from it, and draw_frame and commit_frame work at that size. Each commit marks its buffer
 * busy until the compositor releases it, and a frame callback reports when the frame was shown.
 */
#include "platform/host/posix/wayland/wayland_window.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <wayland-client-protocol.h>
#include <xdg-shell-client-protocol.h>

#include "platform/host/posix/wayland/wayland_library.h"

namespace {

// Only notes the proposal: the xdg_surface configure that follows ends the sequence and makes it
// current. The states are an array of 32-bit values holding just those that apply, so full screen
// is off unless it is listed.
void on_toplevel_configure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                           wl_array* states) {
    auto& window = *static_cast<wayland_window*>(data);
    window.pending_width = std::max(width, 0);
    window.pending_height = std::max(height, 0);
    window.pending_fullscreen = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof *state; ++i) {
        window.pending_fullscreen =
            window.pending_fullscreen || state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN;
    }
}

void on_toplevel_close(void* data, xdg_toplevel*) {
    static_cast<wayland_window*>(data)->close_requested = true;
}

void on_toplevel_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void on_toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}
// xdg_wm_base is bound at version 1: the last two never come.
const xdg_toplevel_listener toplevel_listener{on_toplevel_configure, on_toplevel_close,
                                              on_toplevel_bounds, on_toplevel_capabilities};

// Takes over the pending values and counts the configuration, which makes latest_frame_shown false
// until a frame committed after this one is shown.
void on_surface_configure(void* data, xdg_surface* shell_surface, std::uint32_t serial) {
    auto& window = *static_cast<wayland_window*>(data);
    xdg_surface_ack_configure(shell_surface, serial);
    window.width = window.pending_width;
    window.height = window.pending_height;
    window.fullscreen = window.pending_fullscreen;
    ++window.configurations;
}

const xdg_surface_listener shell_surface_listener{on_surface_configure};

void on_enter(void* data, wl_surface*, wl_output* entered) {
    auto& window = *static_cast<wayland_window*>(data);
    // Keeps a pointer into the connection's outputs, so these entries must stay in place while the
    // window uses them. The new scale counts from the next frame's size on.
    for (const compositor_output& output : window.connection->outputs) {
        if (output.output == entered) {
            window.output = &output;
            window.scale = output.scale;
        }
    }
}

void on_leave(void*, wl_surface*, wl_output*) {}

const wl_surface_listener surface_listener{on_enter, on_leave};

void on_frame_done(void* data, wl_callback* callback, std::uint32_t) {
    auto& window = *static_cast<wayland_window*>(data);
    // Only the newest callback counts; commit_frame destroys the one before it when it asks again.
    if (callback == window.frame) {
        wl_callback_destroy(callback);
        window.frame = nullptr;
        window.frame_shown = true;
    }
}

const wl_callback_listener frame_listener{on_frame_done};

void on_release(void* data, wl_buffer*) { static_cast<window_buffer*>(data)->busy = false; }

const wl_buffer_listener buffer_listener{on_release};

// Works on an empty slot as well, and leaves the slot empty and not busy, ready to be made anew.
void free_buffer(window_buffer& buffer) {
    if (buffer.buffer != nullptr) {
        wl_buffer_destroy(buffer.buffer);
    }
    if (buffer.pixels != nullptr) {
        munmap(buffer.pixels, buffer.bytes);
    }
    buffer = {};
}

// A buffer of the size in fresh shared memory.
bool make_buffer(wayland_window& window, window_buffer& buffer, int width, int height) {
    // The old buffer goes first, so after a failure the slot is empty, with size 0 by 0, and no
    // longer fits any frame.
    free_buffer(buffer);
    // Four bytes a pixel, rows without padding: 960 by 720 takes 2,764,800 bytes.
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    const int memory = memfd_create("shapegen-window", MFD_CLOEXEC);
    if (memory < 0) {
        return false;
    }
    void* pixels = MAP_FAILED;
    // A new memfd has no length; it must be given one before its pages can be used.
    if (ftruncate(memory, static_cast<off_t>(bytes)) == 0) {
        pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, memory, 0);
    }
    if (pixels == MAP_FAILED) {
        close(memory);
        return false;
    }
    wl_shm_pool* pool =
        wl_shm_create_pool(window.connection->shm, memory, static_cast<std::int32_t>(bytes));
    buffer.buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the memory; the pool and the descriptor are not needed.
    wl_shm_pool_destroy(pool);
    close(memory);
    buffer.pixels = static_cast<std::uint32_t*>(pixels);
    buffer.bytes = bytes;
    buffer.width = width;
    buffer.height = height;
    // The listener keeps the slot's address, so that a release clears busy on this very slot.
    wl_buffer_add_listener(buffer.buffer, &buffer_listener, &buffer);
    return true;
}

}  // namespace

bool open_wayland_window(wayland_window& window, compositor_connection& connection,
                         const char* title, const compositor_output* output, bool fullscreen) {
    window.connection = &connection;
    window.output = output;
    window.scale = output != nullptr ? output->scale : 1;
    window.fullscreen_asked = fullscreen;
    window.surface = wl_compositor_create_surface(connection.compositor);
    // The listeners are set before the commit that brings the first configuration, so no event is
    // missed.
    wl_surface_add_listener(window.surface, &surface_listener, &window);
    window.shell_surface = xdg_wm_base_get_xdg_surface(connection.shell, window.surface);
    xdg_surface_add_listener(window.shell_surface, &shell_surface_listener, &window);
    window.toplevel = xdg_surface_get_toplevel(window.shell_surface);
    xdg_toplevel_add_listener(window.toplevel, &toplevel_listener, &window);
    xdg_toplevel_set_title(window.toplevel, title);
    xdg_toplevel_set_app_id(window.toplevel, "shapegen");
    if (fullscreen) {
        xdg_toplevel_set_fullscreen(window.toplevel, output != nullptr ? output->output : nullptr);
    }
    wl_surface_commit(window.surface);
    // EAGAIN means that the socket is full for now: the requests stay queued for a later flush,
    // and the connection still stands.
    return connection.wl->display_flush(connection.display) >= 0 || errno == EAGAIN;
}

void wayland_frame_size(const wayland_window& window, int& width, int& height) {
    // Each side is decided by itself, as the compositor may give one and leave the other at 0.
    width = window.width > 0 ? window.width : window.windowed_width;
    height = window.height > 0 ? window.height : window.windowed_height;
    if ((window.fullscreen || window.fullscreen_asked) &&
        (window.width == 0 || window.height == 0) && window.output != nullptr &&
        window.output->width > 0) {
        // Full screen at a size of the window's choosing, or before the
        // compositor has made it so (a compositor may do so only once the
        // first frame has come): the output's, so that the frame is already
        // the size full screen will give it.
        width = window.output->width / window.scale;
        height = window.output->height / window.scale;
    }
    width *= window.scale;
    height *= window.scale;
}

bool draw_frame(wayland_window& window,
                const std::function<void(std::uint32_t*, int, int, int)>& draw) {
    int width = 0;
    int height = 0;
    wayland_frame_size(window, width, height);
    window_buffer* buffer = nullptr;
    // Takes the first free buffer, but prefers a later one that already has the width, which may
    // spare making a new one. A busy buffer is passed over, since the compositor may still be
    // reading it.
    for (window_buffer& candidate : window.buffers) {
        if (!candidate.busy && (buffer == nullptr || candidate.width == width)) {
            buffer = &candidate;
        }
    }
    if (buffer == nullptr || ((buffer->width != width || buffer->height != height) &&
                              !make_buffer(window, *buffer, width, height))) {
        return false;
    }
    draw(buffer->pixels, width, height, width);
    window.last_drawn = buffer;
    return true;
}

bool commit_frame(wayland_window& window,
                  const std::function<void(std::uint32_t*, int, int, int)>& draw) {
    int width = 0;
    int height = 0;
    wayland_frame_size(window, width, height);
    window_buffer* buffer = window.last_drawn;
    const bool fits = buffer != nullptr && buffer->width == width && buffer->height == height;
    // Committing the last buffer again does not ask whether it is busy, as its pixels are not
    // written.
    if (!draw) {
        if (!fits) {
            return false;
        }
    } else {
        // Drawing comes before any request on the surface, so a failure leaves the last commit and
        // its callback as they were.
        if (!draw_frame(window, draw)) {
            return false;
        }
        buffer = window.last_drawn;
    }
    if (window.frame != nullptr) {
        wl_callback_destroy(window.frame);
    }
    // The callback belongs to the next commit, so it must be asked for before wl_surface_commit.
    window.frame = wl_surface_frame(window.surface);
    wl_callback_add_listener(window.frame, &frame_listener, &window);
    window.frame_shown = false;
    window.frame_configuration = window.configurations;
    const std::uint32_t version = wl_surface_get_version(window.surface);
    // The scale stays with the surface from commit to commit, so it is sent only on a change;
    // scale_of_frame starts at 0, which makes the first frame send it.
    if (window.scale_of_frame != window.scale &&
        version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
        wl_surface_set_buffer_scale(window.surface, window.scale);
        window.scale_of_frame = window.scale;
    }
    wl_surface_attach(window.surface, buffer->buffer, 0, 0);
    if (version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        wl_surface_damage_buffer(window.surface, 0, 0, width, height);
    } else {
        // Older surfaces take damage in surface coordinates, not buffer pixels; the largest size
        // covers the whole surface at any scale.
        wl_surface_damage(window.surface, 0, 0, INT32_MAX, INT32_MAX);
    }
    wl_surface_commit(window.surface);
    buffer->busy = true;
    const compositor_connection& connection = *window.connection;
    return connection.wl->display_flush(connection.display) >= 0 || errno == EAGAIN;
}

bool latest_frame_shown(const wayland_window& window) {
    // With three configurations come and the last frame committed under the second, this is false
    // even once that frame is shown.
    return window.frame_shown && window.frame_configuration == window.configurations;
}

void close_wayland_window(wayland_window& window) {
    // The order matters: xdg-shell wants the toplevel gone before its xdg_surface, and that before
    // the wl_surface. Resetting the window at the end makes a second call do nothing.
    if (window.frame != nullptr) wl_callback_destroy(window.frame);
    for (window_buffer& buffer : window.buffers) free_buffer(buffer);
    if (window.toplevel != nullptr) xdg_toplevel_destroy(window.toplevel);
    if (window.shell_surface != nullptr) xdg_surface_destroy(window.shell_surface);
    if (window.surface != nullptr) wl_surface_destroy(window.surface);
    window = {};
}
