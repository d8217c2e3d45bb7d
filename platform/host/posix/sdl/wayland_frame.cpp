/*
 * Shows frames in an SDL window on Wayland by talking to the compositor directly, over SDL's own
 * connection, and reports when a frame has been shown. Opening takes the display and surface from
 * SDL and creates a separate event queue, so that our replies can be dispatched without running
 * SDL's handlers. The caller draws into the canvas, show_wayland_frame copies it into shared
 * memory and commits it, and wait_for_wayland_frame waits for the compositor's frame callback.
 * While configurations are watched, the window's shell objects sit on a second queue, which lets a
 * wait end when the compositor reconfigures the window. Closing undoes all this and tells whether
 * the connection survived.
 */
#include "platform/host/posix/sdl/wayland_frame.h"

#include "platform/host/posix/sdl/sdl_library.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <cerrno>
#include <cstring>

namespace {

// libwayland-client, which SDL has loaded already: its functions are taken
// from the loaded library rather than linked, as SDL itself is.
#define SHAPEGEN_WAYLAND_FRAME_SYMBOLS(SYMBOL)  \
    SYMBOL(wl_, display_cancel_read)            \
    SYMBOL(wl_, display_connect)                \
    SYMBOL(wl_, display_create_queue)           \
    SYMBOL(wl_, display_disconnect)             \
    SYMBOL(wl_, display_dispatch_pending)       \
    SYMBOL(wl_, display_dispatch_queue_pending) \
    SYMBOL(wl_, display_flush)                  \
    SYMBOL(wl_, display_get_error)              \
    SYMBOL(wl_, display_get_fd)                 \
    SYMBOL(wl_, display_prepare_read)           \
    SYMBOL(wl_, display_prepare_read_queue)     \
    SYMBOL(wl_, display_read_events)            \
    SYMBOL(wl_, display_roundtrip_queue)        \
    SYMBOL(wl_, event_queue_destroy)            \
    SYMBOL(wl_, proxy_add_listener)             \
    SYMBOL(wl_, proxy_create_wrapper)           \
    SYMBOL(wl_, proxy_destroy)                  \
    SYMBOL(wl_, proxy_get_version)              \
    SYMBOL(wl_, proxy_marshal_flags)            \
    SYMBOL(wl_, proxy_set_queue)                \
    SYMBOL(wl_, proxy_wrapper_destroy)          \
    SYMBOL(wl_, buffer_interface)               \
    SYMBOL(wl_, callback_interface)             \
    SYMBOL(wl_, registry_interface)             \
    SYMBOL(wl_, shm_interface)                  \
    SYMBOL(wl_, shm_pool_interface)

struct wayland_library {
    // RTLD_NOLOAD makes dlopen succeed only if the library is already in the process; it never
    // brings it in.
    static constexpr library_file file{wayland_client_soname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_WAYLAND_FRAME_SYMBOLS)
};

wayland_library wl;

bool load_wayland_library() {
    // The first answer holds for the whole process, so the first call has to come after
    // libwayland-client has been loaded.
    static const bool loaded = load_library(wl);
    return loaded;
}

wl_proxy* as_proxy(void* object) { return static_cast<wl_proxy*>(object); }

std::uint32_t version_of(void* object) { return wl.proxy_get_version(as_proxy(object)); }

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
    // The compositor announces its globals one by one, and the first wl_shm is bound. The new
    // object inherits the registry's queue, which is ours.
    auto& frame = *static_cast<wayland_frame*>(data);
    if (frame.shm == nullptr && std::strcmp(interface, wl.shm_interface->name) == 0) {
        // Version 1 has all that is needed: the pool, its buffers and XRGB8888.
        frame.shm = reinterpret_cast<wl_shm*>(
            wl.proxy_marshal_flags(as_proxy(registry), WL_REGISTRY_BIND, wl.shm_interface, 1, 0,
                                   name, wl.shm_interface->name, 1U, nullptr));
    }
}

// Does nothing, but must exist: libwayland aborts when an event arrives for a null listener entry.
void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener{on_global, on_global_remove};

void on_frame_done(void* data, wl_callback* callback, std::uint32_t) {
    auto& frame = *static_cast<wayland_frame*>(data);
    // Only the callback of the newest frame counts. It fires once, so it is destroyed here, and
    // the null pointer then says that no frame is outstanding.
    if (callback == frame.frame_callback) {
        wl.proxy_destroy(as_proxy(callback));
        frame.frame_callback = nullptr;
        frame.shown = true;
    }
}

const wl_callback_listener frame_listener{on_frame_done};

// A buffer of the canvas's size in fresh shared memory, holding its pixels.
wl_buffer* buffer_of_canvas(wayland_frame& frame) {
    const SDL_Surface& canvas = *frame.canvas;
    // The pitch is in bytes: a 640x480 canvas of 4 bytes a pixel has a pitch of 2560 and needs
    // 1228800 bytes.
    const int size = canvas.pitch * canvas.h;
    const int memory = memfd_create("shapegen-frame", MFD_CLOEXEC);
    if (memory < 0) {
        return nullptr;
    }
    wl_buffer* buffer = nullptr;
    if (ftruncate(memory, size) == 0) {
        void* pixels = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE,
                            MAP_SHARED, memory, 0);
        if (pixels != MAP_FAILED) {
            std::memcpy(pixels, canvas.pixels, static_cast<std::size_t>(size));
            // The mapping is needed for the copy alone; the compositor maps the memory itself
            // through the descriptor.
            munmap(pixels, static_cast<std::size_t>(size));
            wl_proxy* pool = wl.proxy_marshal_flags(as_proxy(frame.shm), WL_SHM_CREATE_POOL,
                                                    wl.shm_pool_interface, version_of(frame.shm), 0,
                                                    nullptr, memory, size);
            // XRGB8888 has the byte layout of the canvas's ARGB8888 with the alpha byte ignored,
            // so the pixels need no conversion and the window is opaque.
            buffer = reinterpret_cast<wl_buffer*>(wl.proxy_marshal_flags(
                pool, WL_SHM_POOL_CREATE_BUFFER, wl.buffer_interface, version_of(pool), 0, nullptr,
                0, canvas.w, canvas.h, canvas.pitch, WL_SHM_FORMAT_XRGB8888));
            // The buffer keeps the memory; the pool is not needed any more.
            wl.proxy_marshal_flags(pool, WL_SHM_POOL_DESTROY, nullptr, version_of(pool),
                                   WL_MARSHAL_FLAG_DESTROY);
        }
    }
    // libwayland duplicates a descriptor when it marshals the request, so ours can be closed even
    // though the request may not have been sent yet.
    close(memory);
    return buffer;
}

void destroy_buffer(wl_buffer* buffer) {
    if (buffer != nullptr) {
        // The flag frees the local proxy in the same call that sends the destroy request.
        wl.proxy_marshal_flags(as_proxy(buffer), WL_BUFFER_DESTROY, nullptr, version_of(buffer),
                               WL_MARSHAL_FLAG_DESTROY);
    }
}

void window_size_in_pixels(SDL_Window* window, int& width, int& height) {
    sdl.GetWindowSizeInPixels(window, &width, &height);
    // The fallback lives here so that the fit test and the remaking of the canvas agree on a size
    // even when SDL reports none.
    if (width <= 0 || height <= 0) {
        width = 640;
        height = 480;
    }
}

}  // namespace

bool open_wayland_frame(SDL_Window* window, wayland_frame& frame) {
    // Overwrites without freeing, so a frame that is already open must be closed first.
    frame = {};
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo requires the caller to fill in the version beforehand.
    SDL_VERSION(&info.version);
    if (sdl.GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND ||
        !load_wayland_library()) {
        return false;
    }
    frame.display = info.info.wl.display;
    // The display, the surface and the two shell objects remain SDL's: they are borrowed, and
    // closing the frame does not destroy them.
    frame.surface = info.info.wl.surface;
    frame.shell_surface = as_proxy(info.info.wl.xdg_surface);
    frame.toplevel = as_proxy(info.info.wl.xdg_toplevel);
    frame.queue = wl.display_create_queue(frame.display);
    // Without both shell objects there is no second queue, and watch_wayland_configurations then
    // does nothing.
    if (frame.shell_surface != nullptr && frame.toplevel != nullptr) {
        frame.configure_queue = wl.display_create_queue(frame.display);
    }
    // An object made through a wrapper starts on the wrapper's queue. Making it from SDL's proxy
    // and moving it afterwards would leave a gap in which its first event could land on SDL's
    // queue.
    frame.queued_display = static_cast<wl_display*>(wl.proxy_create_wrapper(frame.display));
    frame.queued_surface = static_cast<wl_surface*>(wl.proxy_create_wrapper(frame.surface));
    if (frame.queue == nullptr || frame.queued_display == nullptr ||
        frame.queued_surface == nullptr) {
        close_wayland_frame(frame);
        return false;
    }
    wl.proxy_set_queue(as_proxy(frame.queued_display), frame.queue);
    wl.proxy_set_queue(as_proxy(frame.queued_surface), frame.queue);
    frame.registry = reinterpret_cast<wl_registry*>(wl.proxy_marshal_flags(
        as_proxy(frame.queued_display), WL_DISPLAY_GET_REGISTRY, wl.registry_interface,
        version_of(frame.queued_display), 0, nullptr));
    if (frame.registry == nullptr) {
        close_wayland_frame(frame);
        return false;
    }
    // The listener keeps the address of the frame, so the frame must not be moved or copied
    // elsewhere while it is open.
    wl.proxy_add_listener(
        as_proxy(frame.registry),
        reinterpret_cast<void (**)(void)>(const_cast<wl_registry_listener*>(&registry_listener)),
        &frame);
    // By the time the round trip returns, the globals the compositor announced have passed through
    // on_global; a null shm now means it offers no wl_shm.
    if (wl.display_roundtrip_queue(frame.display, frame.queue) < 0 || frame.shm == nullptr) {
        close_wayland_frame(frame);
        return false;
    }
    if (!remake_wayland_canvas(window, frame)) {
        close_wayland_frame(frame);
        return false;
    }
    return true;
}

bool wayland_canvas_fits(SDL_Window* window, const wayland_frame& frame) {
    int width = 0;
    int height = 0;
    window_size_in_pixels(window, width, height);
    return frame.canvas != nullptr && frame.canvas->w == width && frame.canvas->h == height;
}

bool remake_wayland_canvas(SDL_Window* window, wayland_frame& frame) {
    int width = 0;
    int height = 0;
    window_size_in_pixels(window, width, height);
    // The old picture is not carried over, so the caller has to draw the whole canvas again.
    if (frame.canvas != nullptr) {
        sdl.FreeSurface(frame.canvas);
    }
    frame.canvas = sdl.CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    return frame.canvas != nullptr;
}

void show_wayland_frame(wayland_frame& frame) {
    if (frame.canvas == nullptr) {
        return;
    }
    // The buffer is made first: if that fails, the previous frame, its callback and its buffer are
    // left as they were.
    wl_buffer* buffer = buffer_of_canvas(frame);
    if (buffer == nullptr) {
        return;
    }
    // A callback still outstanding for the previous frame is dropped, so it cannot report the new
    // frame as shown.
    if (frame.frame_callback != nullptr) {
        wl.proxy_destroy(as_proxy(frame.frame_callback));
    }
    // A frame request applies to the next commit of the surface, so it has to precede the commit
    // below.
    frame.frame_callback = reinterpret_cast<wl_callback*>(wl.proxy_marshal_flags(
        as_proxy(frame.queued_surface), WL_SURFACE_FRAME, wl.callback_interface,
        version_of(frame.queued_surface), 0, nullptr));
    if (frame.frame_callback != nullptr) {
        wl.proxy_add_listener(
            as_proxy(frame.frame_callback),
            reinterpret_cast<void (**)(void)>(const_cast<wl_callback_listener*>(&frame_listener)),
            &frame);
    }
    frame.shown = false;
    wl_proxy* surface = as_proxy(frame.surface);
    const std::uint32_t version = version_of(frame.surface);
    // Attach, damage and commit create no objects, so they can go through SDL's own proxy; no
    // reply needs steering to our queue. Attach and damage are pending state that takes effect
    // with the commit.
    wl.proxy_marshal_flags(surface, WL_SURFACE_ATTACH, nullptr, version, 0, buffer, 0, 0);
    wl.proxy_marshal_flags(surface,
                           version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION
                               ? WL_SURFACE_DAMAGE_BUFFER
                               : WL_SURFACE_DAMAGE,
                           nullptr, version, 0, 0, 0, frame.canvas->w, frame.canvas->h);
    wl.proxy_marshal_flags(surface, WL_SURFACE_COMMIT, nullptr, version, 0);
    // The compositor keeps the shared memory of a buffer it still shows.
    destroy_buffer(frame.buffer);
    frame.buffer = buffer;
    // Requests wait in a local buffer until flushed; without this the frame could stay unsent
    // until somebody else flushes.
    wl.display_flush(frame.display);
}

namespace {

// Hands what has come for SDL's window configuration to SDL's handlers;
// true if anything had.
bool hand_over_configurations(wayland_frame& frame) {
    if (!frame.configurations_watched) {
        return false;
    }
    // Preparing to read succeeds only on an empty queue.
    if (wl.display_prepare_read_queue(frame.display, frame.configure_queue) == 0) {
        // A successful prepare announces a read, which must be either carried out or cancelled;
        // otherwise other readers of the display would wait for it.
        wl.display_cancel_read(frame.display);
        return false;
    }
    // The shell objects keep the listeners SDL gave them, so dispatching our queue runs SDL's own
    // handlers.
    wl.display_dispatch_queue_pending(frame.display, frame.configure_queue);
    return true;
}

enum class configurations { wait_on, end_the_wait };

// Waits for the flag, reading the display and answering our queue, until the
// deadline, or until a configuration has come if that ends the wait (then
// configured is set). The events read for SDL stay queued for it.
bool wait_on_queue(wayland_frame& frame, const bool& flag, Uint64 deadline,
                   configurations on_configuration = configurations::wait_on,
                   bool* configured = nullptr) {
    // The flag is a reference to a variable that the listeners set, so it can change during any
    // dispatch of our queue.
    while (!flag) {
        if (on_configuration == configurations::end_the_wait && hand_over_configurations(frame)) {
            *configured = true;
            break;
        }
        // The usual reading of a display with more than one queue.
        while (wl.display_prepare_read_queue(frame.display, frame.queue) != 0) {
            wl.display_dispatch_queue_pending(frame.display, frame.queue);
        }
        // The dispatch just above may have set the flag. Going on to poll would then wait for an
        // event that has already been handled.
        if (flag) {
            wl.display_cancel_read(frame.display);
            break;
        }
        // The compositor cannot answer what it has not received, so pending requests go out before
        // the poll.
        wl.display_flush(frame.display);
        const Uint64 now = sdl.GetTicks64();
        pollfd readable{wl.display_get_fd(frame.display), POLLIN, 0};
        // The deadline is tested first because the unsigned difference would wrap once it has
        // passed. With a deadline of 5100 and a clock at 5040, the poll waits 60 ms at most. A
        // poll that fails, for instance interrupted by a signal, ends the wait like a timeout.
        if (now >= deadline || poll(&readable, 1, static_cast<int>(deadline - now)) <= 0) {
            wl.display_cancel_read(frame.display);
            break;
        }
        // Reading sorts the events into the queues of their objects; only ours is dispatched
        // below.
        if (wl.display_read_events(frame.display) != 0) {
            break;
        }
        wl.display_dispatch_queue_pending(frame.display, frame.queue);
    }
    return flag;
}

void on_synced(void* data, wl_callback* callback, std::uint32_t) {
    // The callback is freed here, so a waiter must destroy it only if its flag is still false.
    wl.proxy_destroy(as_proxy(callback));
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener sync_listener{on_synced};

}  // namespace

void watch_wayland_configurations(wayland_frame& frame, bool watched) {
    if (frame.configure_queue == nullptr || frame.configurations_watched == watched) {
        return;
    }
    // When the watch ends, configurations already on our queue are dispatched first, because a
    // change of queue affects only events read later. When it begins, this call does nothing.
    hand_over_configurations(frame);
    // A null queue is the display's default one, where SDL reads.
    wl_event_queue* queue = watched ? frame.configure_queue : nullptr;
    wl.proxy_set_queue(frame.shell_surface, queue);
    wl.proxy_set_queue(frame.toplevel, queue);
    frame.configurations_watched = watched;
}

wayland_frame_wait wait_for_wayland_frame(wayland_frame& frame, int timeout_ms) {
    // A negative timeout counts as zero: what has already arrived is still dispatched, but nothing
    // is waited for.
    const Uint64 deadline = sdl.GetTicks64() + static_cast<Uint64>(timeout_ms > 0 ? timeout_ms : 0);
    bool configured = false;
    // A null callback means the frame was already reported, or none was sent; the shown flag tells
    // these apart further down.
    if (frame.frame_callback != nullptr &&
        !wait_on_queue(frame, frame.shown, deadline, configurations::end_the_wait, &configured)) {
        return configured ? wayland_frame_wait::configured : wayland_frame_wait::not_shown;
    }
    // A configuration takes precedence over a shown frame, since the window may have changed under
    // it.
    if (hand_over_configurations(frame)) {
        return wayland_frame_wait::configured;
    }
    if (!frame.shown) {
        return wayland_frame_wait::not_shown;
    }
    // A round trip, so that whatever the compositor sent before the frame
    // was shown (a new configuration of the window) has been read.
    bool synced = false;
    auto* callback =
        wl.proxy_marshal_flags(as_proxy(frame.queued_display), WL_DISPLAY_SYNC,
                               wl.callback_interface, version_of(frame.queued_display), 0, nullptr);
    if (callback != nullptr) {
        wl.proxy_add_listener(
            callback,
            reinterpret_cast<void (**)(void)>(const_cast<wl_callback_listener*>(&sync_listener)),
            &synced);
        // The same deadline is used again, so the round trip gets only the time the first wait
        // left over. If it runs out, the result rests on what has been read so far.
        wait_on_queue(frame, synced, deadline);
        if (!synced) {
            // Not answered in time: nothing may be left to write to the flag.
            wl.proxy_destroy(callback);
        }
    }
    return hand_over_configurations(frame) ? wayland_frame_wait::configured
                                           : wayland_frame_wait::shown;
}

bool wayland_frame_on_its_way(const wayland_frame& frame) {
    // on_frame_done clears the pointer, so it is set exactly while a callback is awaited.
    return frame.frame_callback != nullptr;
}

void service_wayland_frame(wayland_frame& frame) {
    if (frame.queue != nullptr) {
        // Neither reads the connection nor blocks: it dispatches our events that an earlier read,
        // SDL's included, has already put on the queue.
        wl.display_dispatch_queue_pending(frame.display, frame.queue);
    }
}

// Also cleans up a frame that failed halfway through opening, since null members are skipped.
// Objects go before the queues they are attached to, because a queue must outlive its proxies. The
// result is false when the connection turns out to be broken.
bool close_wayland_frame(wayland_frame& frame) {
    // SDL's objects go back to SDL's queue before ours go: the watch may
    // have been left on by a display that stopped answering.
    if (frame.configurations_watched) {
        wl.proxy_set_queue(frame.shell_surface, nullptr);
        wl.proxy_set_queue(frame.toplevel, nullptr);
        frame.configurations_watched = false;
    }
    if (frame.canvas != nullptr) {
        sdl.FreeSurface(frame.canvas);
    }
    if (frame.frame_callback != nullptr) {
        wl.proxy_destroy(as_proxy(frame.frame_callback));
    }
    destroy_buffer(frame.buffer);
    // Neither wl_shm at version 1 nor wl_registry has a destroy request, so freeing the local
    // proxy is all there is to do.
    if (frame.shm != nullptr) {
        wl.proxy_destroy(as_proxy(frame.shm));
    }
    if (frame.registry != nullptr) {
        wl.proxy_destroy(as_proxy(frame.registry));
    }
    if (frame.queued_surface != nullptr) {
        wl.proxy_wrapper_destroy(frame.queued_surface);
    }
    if (frame.queued_display != nullptr) {
        wl.proxy_wrapper_destroy(frame.queued_display);
    }
    if (frame.queue != nullptr) {
        wl.event_queue_destroy(frame.queue);
    }
    if (frame.configure_queue != nullptr) {
        wl.event_queue_destroy(frame.configure_queue);
    }
    bool whole = true;
    if (frame.display != nullptr) {
        // libwayland leaves a write to a closed connection (EPIPE) for the
        // next read to report.
        const bool written = wl.display_flush(frame.display) >= 0 || errno != EPIPE;
        whole = written && wl.display_get_error(frame.display) == 0;
    }
    // With every member cleared, a second close finds nothing to free and returns true.
    frame = {};
    return whole;
}

bool wayland_connection_broken(const wayland_frame& frame) {
    return frame.display != nullptr && wl.display_get_error(frame.display) != 0;
}

// Asks over a connection of its own, so no window or SDL video is needed, only SDL's loaded
// functions for the clock. False means that a compositor accepted the connection but did not
// answer a sync in time, or that the sync failed.
bool wayland_compositor_answers(int timeout_ms) {
    if (!load_wayland_library()) {
        return true;  // no libwayland: SDL looks for no compositor
    }
    wl_display* display = wl.display_connect(nullptr);
    if (display == nullptr) {
        return true;  // none there: SDL finds none either, and says so
    }
    const Uint64 deadline = sdl.GetTicks64() + static_cast<Uint64>(timeout_ms > 0 ? timeout_ms : 0);
    bool synced = false;
    wl_proxy* callback =
        wl.proxy_marshal_flags(reinterpret_cast<wl_proxy*>(display), WL_DISPLAY_SYNC,
                               wl.callback_interface, version_of(display), 0, nullptr);
    if (callback != nullptr) {
        wl.proxy_add_listener(
            callback,
            reinterpret_cast<void (**)(void)>(const_cast<wl_callback_listener*>(&sync_listener)),
            &synced);
    }
    while (callback != nullptr && !synced) {
        // This connection has no extra queue, so the plain calls on the default one do; otherwise
        // the loop follows the same steps as wait_on_queue.
        while (wl.display_prepare_read(display) != 0) {
            wl.display_dispatch_pending(display);
        }
        if (synced) {
            wl.display_cancel_read(display);
            break;
        }
        wl.display_flush(display);
        const Uint64 now = sdl.GetTicks64();
        pollfd readable{wl.display_get_fd(display), POLLIN, 0};
        if (now >= deadline || poll(&readable, 1, static_cast<int>(deadline - now)) <= 0) {
            wl.display_cancel_read(display);
            break;
        }
        if (wl.display_read_events(display) != 0) {
            break;
        }
        wl.display_dispatch_pending(display);
    }
    // An unanswered callback still points at the local flag, and on_synced has not freed it, so it
    // is destroyed before the connection closes.
    if (callback != nullptr && !synced) {
        wl.proxy_destroy(callback);
    }
    wl.display_disconnect(display);
    return synced;
}
