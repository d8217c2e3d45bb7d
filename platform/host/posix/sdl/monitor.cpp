/*
 * Turns the number or name of a display into SDL's index for it, and lists the compositor's output
 * names with their places. find_display tries SDL's own names first and opens a Wayland connection
 * only when they give no match; names learned there are joined to SDL's displays by equal top-left
 * corners. compositor_outputs does the protocol work in two round trips, the first to learn the
 * globals, the second to hear the outputs' names and positions, while the listeners write into one
 * output_query on its stack. SDL's video must be running before find_display is called.
 */
#include "platform/host/posix/sdl/monitor.h"

#include "platform/host/posix/sdl/sdl_library.h"

#include <poll.h>
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

// ---- the compositor's output names ---------------------------------------------

// libwayland-client, taken from the library rather than linked, as SDL
// itself does, and loaded here when SDL's driver has not (X11 through
// XWayland).
#define SHAPEGEN_MONITOR_WAYLAND_SYMBOLS(SYMBOL) \
    SYMBOL(wl_, display_cancel_read)             \
    SYMBOL(wl_, display_connect)                 \
    SYMBOL(wl_, display_disconnect)              \
    SYMBOL(wl_, display_dispatch_pending)        \
    SYMBOL(wl_, display_flush)                   \
    SYMBOL(wl_, display_get_fd)                  \
    SYMBOL(wl_, display_prepare_read)            \
    SYMBOL(wl_, display_read_events)             \
    SYMBOL(wl_, proxy_add_listener)              \
    SYMBOL(wl_, proxy_destroy)                   \
    SYMBOL(wl_, proxy_get_version)               \
    SYMBOL(wl_, proxy_marshal_flags)             \
    SYMBOL(wl_, callback_interface)              \
    SYMBOL(wl_, output_interface)                \
    SYMBOL(wl_, registry_interface)

struct wayland_library {
    static constexpr library_file file{wayland_client_soname, RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_MONITOR_WAYLAND_SYMBOLS)
};

// The xdg-output protocol (unstable v1), which gives each output its name
// (from version 2) and its place in the desktop's layout.
constexpr std::uint32_t xdg_output_manager_destroy = 0;
// A request's number is its index in the interface's request table below: get_xdg_output stands
// second, so it is 1. Reordering a table without its numbers would send the wrong request.
constexpr std::uint32_t xdg_output_manager_get_xdg_output = 1;
constexpr std::uint32_t xdg_output_destroy = 0;
constexpr std::uint32_t xdg_output_name_version = 2;
// The tables below describe the protocol up to this version, so a manager offered at 4 is bound at
// 3.
constexpr std::uint32_t xdg_output_highest_version = 3;

// Argument types for the messages below. The first two entries stay null, for arguments that are
// not objects. Entries 2 and 3 belong to get_xdg_output (the new xdg_output, then the wl_output)
// and are filled in at run time, since the second is known only once the library is loaded.
const wl_interface* xdg_output_types[4] = {};
// In the signatures n is a new object, o an existing one, i a signed integer and s a string; a
// leading digit is the version that brought the message in.
const wl_message xdg_output_manager_requests[] = {
    {"destroy", "", xdg_output_types},
    {"get_xdg_output", "no", xdg_output_types + 2},
};
// The numbers are the version, then the count before each table; a count must match its array, as
// libwayland has no other way to know the length.
const wl_interface xdg_output_manager_interface = {"zxdg_output_manager_v1",    3, 2,
                                                   xdg_output_manager_requests, 0, nullptr};
const wl_message xdg_output_requests[] = {{"destroy", "", xdg_output_types}};
// An incoming event is looked up by its index here, so the order must match the members of
// xdg_output_listener.
const wl_message xdg_output_events[] = {
    {"logical_position", "ii", xdg_output_types},
    {"logical_size", "ii", xdg_output_types},
    {"done", "", xdg_output_types},
    {"name", "2s", xdg_output_types},
    {"description", "2s", xdg_output_types},
};
const wl_interface xdg_output_interface = {"zxdg_output_v1",    3, 1,
                                           xdg_output_requests, 5, xdg_output_events};

// The proxies belong to the query's connection; they are null in the copies that
// compositor_outputs returns.
struct wayland_output {
    wl_proxy* output = nullptr;
    wl_proxy* xdg_output = nullptr;
    std::string name;
    int x = 0;
    int y = 0;
};

// The listeners receive the address of this object as their data, so it must not move or go away
// while events can still be dispatched.
struct output_query {
    wayland_library wl;
    wl_proxy* manager = nullptr;
    std::uint32_t manager_version = 0;
    std::deque<wayland_output> outputs;  // stays in place: listeners point into it
    wl_proxy* callback = nullptr;        // the round trip's, until it is answered
    bool synced = false;
};

// Interface and version appear twice because the registry's bind request carries them to the
// compositor as arguments, besides telling libwayland what proxy to make. The last nullptr holds
// the place of the new object's id.
wl_proxy* bind_global(output_query& query, wl_proxy* registry, std::uint32_t name,
                      const wl_interface* interface, std::uint32_t version) {
    return query.wl.proxy_marshal_flags(registry, WL_REGISTRY_BIND, interface, version, 0, name,
                                        interface->name, version, nullptr);
}

// Runs during the first round trip, once for each global announced. Outputs are bound at version
// 1, which is enough to name them in get_xdg_output; their names and places come from the
// xdg_output instead.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    auto& query = *static_cast<output_query*>(data);
    auto* proxy = reinterpret_cast<wl_proxy*>(registry);
    if (std::strcmp(interface, query.wl.output_interface->name) == 0) {
        query.outputs.push_back(
            {bind_global(query, proxy, name, query.wl.output_interface, 1), nullptr, "", 0, 0});
    } else if (query.manager == nullptr &&
               std::strcmp(interface, xdg_output_manager_interface.name) == 0 &&
               version >= xdg_output_name_version) {
        query.manager_version = std::min(version, xdg_output_highest_version);
        query.manager =
            bind_global(query, proxy, name, &xdg_output_manager_interface, query.manager_version);
    }
}

// Has to exist although it does nothing: libwayland aborts the process when an event meets a null
// listener entry. The same holds for the other empty handlers.
void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener{on_global, on_global_remove};

// The output's top-left corner in the desktop's layout, later compared with the corner of SDL's
// display bounds.
void on_logical_position(void* data, void*, std::int32_t x, std::int32_t y) {
    auto& output = *static_cast<wayland_output*>(data);
    output.x = x;
    output.y = y;
}
void on_logical_size(void*, void*, std::int32_t, std::int32_t) {}
void on_done(void*, void*) {}
// The text belongs to the event and is gone after the handler returns, hence the copy.
void on_name(void* data, void*, const char* name) {
    static_cast<wayland_output*>(data)->name = name != nullptr ? name : "";
}
void on_description(void*, void*, const char*) {}

// libwayland reads a listener as a plain array of function pointers, so the members stand in the
// order of the events.
struct xdg_output_listener {
    void (*logical_position)(void*, void*, std::int32_t, std::int32_t);
    void (*logical_size)(void*, void*, std::int32_t, std::int32_t);
    void (*done)(void*, void*);
    void (*name)(void*, void*, const char*);
    void (*description)(void*, void*, const char*);
};
const xdg_output_listener output_listener{on_logical_position, on_logical_size, on_done, on_name,
                                          on_description};

// Clearing query.callback keeps the clean-up in compositor_outputs from destroying the same proxy
// twice.
void on_sync_done(void* data, wl_callback* callback, std::uint32_t) {
    auto& query = *static_cast<output_query*>(data);
    query.synced = true;
    query.wl.proxy_destroy(reinterpret_cast<wl_proxy*>(callback));
    query.callback = nullptr;
}
const wl_callback_listener sync_listener{on_sync_done};

// libwayland keeps the pointer and does not copy the listener, so a listener must outlive its
// proxy; those here are constants of the whole program.
void add_listener(output_query& query, wl_proxy* proxy, const void* listener, void* data) {
    query.wl.proxy_add_listener(
        proxy, reinterpret_cast<void (**)(void)>(const_cast<void*>(listener)), data);
}

// A round trip that waits no longer than the time: a compositor that does
// not answer must not hold up the program.
bool bounded_round_trip(output_query& query, wl_display* display, int timeout_ms) {
    auto& wl = query.wl;
    // Still true from the first round trip when the second begins, which would end the wait at
    // once.
    query.synced = false;
    // The compositor answers a sync after the requests sent before it, so its answer means that
    // the events those requests caused have arrived too.
    wl_proxy* callback = wl.proxy_marshal_flags(
        reinterpret_cast<wl_proxy*>(display), WL_DISPLAY_SYNC, wl.callback_interface,
        wl.proxy_get_version(reinterpret_cast<wl_proxy*>(display)), 0, nullptr);
    if (callback == nullptr) {
        return false;
    }
    query.callback = callback;
    add_listener(query, callback, &sync_listener, &query);
    const int fd = wl.display_get_fd(display);
    while (!query.synced) {
        // Preparing to read fails while events are queued; they are dispatched until the queue is
        // empty.
        while (wl.display_prepare_read(display) != 0) {
            if (wl.display_dispatch_pending(display) < 0) {
                return false;
            }
        }
        // The dispatch just above may have delivered the answer. Polling now could wait for data
        // that never comes, and a prepared read has to be given up.
        if (query.synced) {
            wl.display_cancel_read(display);
            break;
        }
        // Requests sit in libwayland's buffer until flushed; without this the compositor might
        // never see the sync.
        wl.display_flush(display);
        pollfd wait{fd, POLLIN, 0};
        // Zero is the time run out, a negative result an error. Both leave the prepared read to be
        // cancelled.
        if (poll(&wait, 1, timeout_ms) <= 0) {
            wl.display_cancel_read(display);
            return false;
        }
        // Reading uses up the prepared read even when it fails, so nothing is cancelled on this
        // path.
        if (wl.display_read_events(display) < 0 || wl.display_dispatch_pending(display) < 0) {
            return false;
        }
    }
    return true;
}

// Whether libwayland could find a compositor without saying on standard
// error that it cannot.
bool compositor_reachable() {
    const char* socket = std::getenv("WAYLAND_SOCKET");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime_directory = std::getenv("XDG_RUNTIME_DIR");
    // WAYLAND_DISPLAY=/tmp/wl is enough by itself, being a whole path; wayland-1 also needs an
    // absolute XDG_RUNTIME_DIR to be found in.
    return (socket != nullptr && socket[0] != '\0') ||
           (display != nullptr &&
            (display[0] == '/' ||
             (display[0] != '\0' && runtime_directory != nullptr && runtime_directory[0] == '/')));
}

constexpr int longest_compositor_answer_ms = 1000;

// The compositor's outputs with their names and places; none without one.
std::vector<wayland_output> compositor_outputs() {
    if (!compositor_reachable()) {
        return {};
    }
    output_query query;
    if (!load_library(query.wl)) {
        return {};
    }
    auto& wl = query.wl;
    xdg_output_types[2] = &xdg_output_interface;
    xdg_output_types[3] = wl.output_interface;
    wl_display* display = wl.display_connect(nullptr);
    if (display == nullptr) {
        return {};
    }
    wl_proxy* registry = wl.proxy_marshal_flags(
        reinterpret_cast<wl_proxy*>(display), WL_DISPLAY_GET_REGISTRY, wl.registry_interface,
        wl.proxy_get_version(reinterpret_cast<wl_proxy*>(display)), 0, nullptr);
    bool answered = false;
    if (registry != nullptr) {
        add_listener(query, registry, &registry_listener, &query);
        answered = bounded_round_trip(query, display, longest_compositor_answer_ms);
    }
    // Without a manager the second round trip is left out, and the outputs, having no names, are
    // dropped at the end.
    if (answered && query.manager != nullptr) {
        for (wayland_output& output : query.outputs) {
            // The nullptr stands for the new xdg_output's id, followed by the output it describes.
            wl_proxy* xdg_output = wl.proxy_marshal_flags(
                query.manager, xdg_output_manager_get_xdg_output, &xdg_output_interface,
                query.manager_version, 0, nullptr, output.output);
            output.xdg_output = xdg_output;
            if (xdg_output != nullptr) {
                add_listener(query, xdg_output, &output_listener, &output);
            }
        }
        answered = bounded_round_trip(query, display, longest_compositor_answer_ms);
    }
    // The objects go before the connection, which does not free them.
    for (const wayland_output& output : query.outputs) {
        if (output.xdg_output != nullptr) {
            // The flag frees the proxy in the same step as the request is sent, so it must not be
            // destroyed again.
            wl.proxy_marshal_flags(output.xdg_output, xdg_output_destroy, nullptr,
                                   query.manager_version, WL_MARSHAL_FLAG_DESTROY);
        }
        // An output bound at version 1 has no release request; only the proxy on this side is
        // freed.
        if (output.output != nullptr) {
            wl.proxy_destroy(output.output);
        }
    }
    if (query.manager != nullptr) {
        wl.proxy_marshal_flags(query.manager, xdg_output_manager_destroy, nullptr,
                               query.manager_version, WL_MARSHAL_FLAG_DESTROY);
    }
    // Set only if a round trip ended without its answer.
    if (query.callback != nullptr) {
        wl.proxy_destroy(query.callback);
    }
    if (registry != nullptr) {
        wl.proxy_destroy(registry);
    }
    wl.display_disconnect(display);
    std::vector<wayland_output> named;
    // An unfinished query yields nothing, even if some names had come in. The proxies are gone by
    // now, so the copies carry null in their place.
    if (answered) {
        for (const wayland_output& output : query.outputs) {
            if (!output.name.empty()) {
                named.push_back({nullptr, nullptr, output.name, output.x, output.y});
            }
        }
    }
    return named;
}

// ---- SDL's displays ------------------------------------------------------------

// SDL's displays, their places, and the names SDL gives them.
struct sdl_displays {
    // Entry i here and entry i of bounds are the same display, which may have several names or
    // none.
    display_names names;
    std::vector<SDL_Rect> bounds;
};

sdl_displays displays_of_sdl() {
    const bool wayland_driver = video_driver_is("wayland");
    // SDL reports failure as a negative count, which becomes an empty list.
    const int count = std::max(sdl.GetNumVideoDisplays(), 0);
    sdl_displays displays;
    displays.names.resize(static_cast<std::size_t>(count));
    displays.bounds.assign(displays.names.size(), SDL_Rect{0, 0, 0, 0});
    for (int display = 0; display < count; ++display) {
        const auto place = static_cast<std::size_t>(display);
        sdl.GetDisplayBounds(display, &displays.bounds[place]);
        // SDL 2's Wayland driver names a display by an output's free-form
        // description, not by its name.
        const char* name = sdl.GetDisplayName(display);
        if (!wayland_driver && name != nullptr && name[0] != '\0') {
            displays.names[place].emplace_back(name);
        }
    }
    return displays;
}

// The compositor's names, each to the display at its output's place.
void add_compositor_names(sdl_displays& displays) {
    // An output DP-2 at 1920,0 gives its name to the display whose bounds start at 1920,0. A
    // display that already has the name from SDL does not get it a second time.
    for (const wayland_output& output : compositor_outputs()) {
        for (std::size_t place = 0; place < displays.names.size(); ++place) {
            auto& names = displays.names[place];
            if (displays.bounds[place].x == output.x && displays.bounds[place].y == output.y &&
                std::find(names.begin(), names.end(), output.name) == names.end()) {
                names.push_back(output.name);
                break;
            }
        }
    }
}

}  // namespace

std::optional<int> find_display(std::string_view wanted, std::string& error) {
    // A number or an X server's name needs no word with the compositor.
    sdl_displays displays = displays_of_sdl();
    if (const std::optional<int> display = pick_display(wanted, displays.names)) {
        return display;
    }
    add_compositor_names(displays);
    const display_names& names = displays.names;
    // The second try sees SDL's names and the compositor's together, and the error lists them all.
    // error is written only when this try fails too.
    const std::optional<int> display = pick_display(wanted, names);
    if (!display) {
        error = "no display \"" + std::string(wanted) + "\"; the displays are " +
                describe_displays(names);
    }
    return display;
}

// Asks the compositor anew on each call; the list is also empty when it does not answer in time.
std::vector<output_name_at> compositor_output_names() {
    std::vector<output_name_at> names;
    for (const wayland_output& output : compositor_outputs()) {
        names.push_back({output.name, output.x, output.y});
    }
    return names;
}
