/*
 * Connects to the Wayland compositor, gathers its globals and outputs, and waits for its events
 * with a deadline. connect_to_compositor makes two round trips: in the first on_global binds what
 * is announced, in the second the outputs describe themselves. The listeners run only while
 * wait_on_compositor dispatches, in the caller's thread, and write straight into the
 * compositor_connection or its outputs. Both are handed over as listener data, so neither may move
 * in memory while the connection is open. Pointers from choose_output and numbered_outputs end
 * with disconnect_from_compositor.
 */
#include "platform/host/posix/wayland/connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <wayland-client-protocol.h>
#include <xdg-output-client-protocol.h>
#include <xdg-shell-client-protocol.h>

#include "platform/host/monitor_choice.h"
#include "platform/host/posix/wayland/wayland_library.h"

namespace {

// ---- what the compositor announces ---------------------------------------------

void on_ping(void*, xdg_wm_base* shell, std::uint32_t serial) { xdg_wm_base_pong(shell, serial); }
// A compositor may take a client that leaves its pings unanswered for hung, so the connection has
// to be dispatched regularly while a window is open.
const xdg_wm_base_listener shell_listener{on_ping};

void on_geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 std::int32_t, const char*, const char*, std::int32_t) {}
// An output may announce several modes; only the one flagged as current gives the size. It is in
// the hardware's pixels, unlike the position from on_logical_position, which is in the
// compositor's logical space.
void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
             std::int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        auto& output = *static_cast<compositor_output*>(data);
        output.width = width;
        output.height = height;
    }
}
void on_output_done(void*, wl_output*) {}
// Kept at 1 or more, so that a factor of 0 or less cannot reach code that multiplies or divides by
// the scale.
void on_scale(void* data, wl_output*, std::int32_t factor) {
    static_cast<compositor_output*>(data)->scale = std::max(factor, 1);
}
void on_output_name(void*, wl_output*, const char*) {}
void on_output_description(void*, wl_output*, const char*) {}
// Bound at version 2 at most: the last two never come.
const wl_output_listener output_listener{on_geometry, on_mode,        on_output_done,
                                         on_scale,    on_output_name, on_output_description};

// The only source of the position, as on_geometry drops its own. Without the output manager x and
// y stay at their initial values, the same for every output.
void on_logical_position(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto* output = static_cast<compositor_output*>(data);
    output->x = x;
    output->y = y;
}
void on_logical_size(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
void on_named_done(void*, zxdg_output_v1*) {}
// An output without a name keeps an empty string, which choose_output and compositor_output_names
// test for.
void on_name(void* data, zxdg_output_v1*, const char* name) {
    static_cast<compositor_output*>(data)->name = name != nullptr ? name : "";
}
void on_description(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener named_output_listener{on_logical_position, on_logical_size,
                                                    on_named_done, on_name, on_description};

// Binds at the lower of the two versions, since asking for more than is offered is a protocol
// error that ends the connection. With 4 wanted, an offer of 6 gives 4 and an offer of 3 gives 3.
template <typename Interface>
Interface* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
                std::uint32_t offered, std::uint32_t wanted) {
    return static_cast<Interface*>(
        wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

// Runs once for each global, in whatever order the compositor announces them. The null checks keep
// the first of each kind; outputs are the exception, and each one is added to the list.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    auto& connection = *static_cast<compositor_connection*>(data);
    const auto is = [interface](const wl_interface& known) {
        return std::strcmp(interface, known.name) == 0;
    };
    if (connection.compositor == nullptr && is(wl_compositor_interface)) {
        // Version 3 for the buffer scale, 4 for damage in the buffer's pixels.
        connection.compositor =
            bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (connection.shm == nullptr && is(wl_shm_interface)) {
        connection.shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (connection.shell == nullptr && is(xdg_wm_base_interface)) {
        connection.shell = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 1);
        xdg_wm_base_add_listener(connection.shell, &shell_listener, nullptr);
    } else if (connection.output_names == nullptr && is(zxdg_output_manager_v1_interface) &&
               version >= ZXDG_OUTPUT_V1_NAME_SINCE_VERSION) {
        // Taken only at a version that sends names. With an older one the pointer stays null, and
        // connect_to_compositor goes on without names or positions.
        connection.output_names = bind<zxdg_output_manager_v1>(
            registry, name, &zxdg_output_manager_v1_interface, version, 3);
    } else if (connection.seat == nullptr && is(wl_seat_interface)) {
        connection.seat = bind<wl_seat>(registry, name, &wl_seat_interface, version, 1);
    } else if (is(wl_output_interface)) {
        compositor_output& output = connection.outputs.emplace_back();
        // Version 2 for the scale.
        output.output = bind<wl_output>(registry, name, &wl_output_interface, version, 2);
        // The output's address is the listener's data, so adding further outputs must not move
        // this one.
        wl_output_add_listener(output.output, &output_listener, &output);
    }
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener{on_global, on_global_remove};

// The data is the flag on round_trip's stack.
void on_synced(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener sync_listener{on_synced};

// Rounded up, so that 0.4 ms left waits 1 ms instead of spinning through polls of 0 ms; a deadline
// already past gives 0.
int milliseconds_until(compositor_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - compositor_clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

}  // namespace

// Dispatches events until done() holds, the deadline passes, wake becomes readable or the
// connection breaks. Each successful prepare_read must be paired with one read_events or
// cancel_read, hence the cancel on every way out before the read. done() runs between the two, so
// it may only look at state and must not wait on the display itself.
compositor_wait wait_on_compositor(compositor_connection& connection,
                                   const std::function<bool()>& done,
                                   compositor_clock::time_point deadline, int wake) {
    const wayland_library& wl = *connection.wl;
    wl_display* const display = connection.display;
    for (;;) {
        // What has been read already is answered first.
        while (wl.display_prepare_read(display) != 0) {
            if (wl.display_dispatch_pending(display) < 0) {
                return compositor_wait::broken;
            }
        }
        if (done()) {
            wl.display_cancel_read(display);
            return compositor_wait::done;
        }
        // Requests must be sent before sleeping, or the compositor would have nothing to answer.
        // EAGAIN means that the socket is full: the rest stays buffered for the flush of a later
        // pass.
        if (wl.display_flush(display) < 0 && errno != EAGAIN) {
            wl.display_cancel_read(display);
            return compositor_wait::broken;
        }
        const int left_ms = milliseconds_until(deadline);
        pollfd readable[2] = {{wl.display_get_fd(display), POLLIN, 0}, {wake, POLLIN, 0}};
        // A negative wake leaves only the display to be watched.
        const int ready = poll(readable, wake >= 0 ? 2 : 1, left_ms);
        // Only wake is ready. When both are, the display's events go first; wake is not read here,
        // so it stays readable for a later pass and for the caller to take.
        if (ready > 0 && readable[0].revents == 0) {
            wl.display_cancel_read(display);
            return compositor_wait::woken;
        }
        if (ready <= 0) {
            wl.display_cancel_read(display);
            // Timed out only after a poll of 0 ms. With 15 ms left, the poll runs out, the loop
            // asks done() once more, and the next poll, now of 0 ms, ends the wait.
            if (ready == 0 && left_ms == 0) {
                return compositor_wait::timed_out;
            }
            continue;  // a signal, or the deadline to look once more after
        }
        if (wl.display_read_events(display) < 0 || wl.display_dispatch_pending(display) < 0) {
            return compositor_wait::broken;
        }
    }
}

// The compositor handles requests in order, so once the sync is answered, the events caused by
// earlier requests have reached their listeners.
compositor_wait round_trip(compositor_connection& connection,
                           compositor_clock::time_point deadline) {
    bool synced = false;
    wl_callback* callback = wl_display_sync(connection.display);
    wl_callback_add_listener(callback, &sync_listener, &synced);
    const compositor_wait waited = wait_on_compositor(
        connection, [&synced] { return synced; }, deadline);
    // Destroyed on a timeout too: a late answer must not write to synced after this function has
    // returned.
    wl_callback_destroy(callback);
    return waited;
}

// Returns true only with a compositor, shared memory, a shell and at least one output; the seat
// and the output names may be missing. longest_silence applies to each of the two round trips, so
// the call can take about twice as long.
bool connect_to_compositor(compositor_connection& connection,
                           compositor_clock::duration longest_silence) {
    // Overwritten without releasing anything, so an earlier connection must be disconnected first.
    connection = {};
    connection.wl = load_wayland();
    if (connection.wl == nullptr || !wayland_compositor_reachable()) {
        return false;
    }
    connection.display = connection.wl->display_connect(nullptr);
    if (connection.display == nullptr) {
        return false;
    }
    connection.registry = wl_display_get_registry(connection.display);
    wl_registry_add_listener(connection.registry, &registry_listener, &connection);
    bool whole = round_trip(connection, compositor_clock::now() + longest_silence) ==
                     compositor_wait::done &&
                 connection.compositor != nullptr && connection.shm != nullptr &&
                 connection.shell != nullptr && !connection.outputs.empty();
    // Asked for only now because the manager may be announced after the outputs. The outputs were
    // bound during the first trip, after its sync was sent, so their own events also need the
    // second trip.
    if (whole && connection.output_names != nullptr) {
        for (compositor_output& output : connection.outputs) {
            output.named =
                zxdg_output_manager_v1_get_xdg_output(connection.output_names, output.output);
            zxdg_output_v1_add_listener(output.named, &named_output_listener, &output);
        }
    }
    // The outputs' modes, scales and names.
    whole = whole && round_trip(connection, compositor_clock::now() + longest_silence) ==
                         compositor_wait::done;
    if (!whole) {
        disconnect_from_compositor(connection);
    }
    return whole;
}

// Can be called again, or after a failed connect: the connection is left blank, and a null display
// means that nothing is held.
void disconnect_from_compositor(compositor_connection& connection) {
    if (connection.display == nullptr) {
        connection = {};
        return;
    }
    for (compositor_output& output : connection.outputs) {
        if (output.named != nullptr) zxdg_output_v1_destroy(output.named);
        if (output.output != nullptr) wl_output_destroy(output.output);
    }
    if (connection.output_names != nullptr) zxdg_output_manager_v1_destroy(connection.output_names);
    if (connection.seat != nullptr) wl_seat_destroy(connection.seat);
    // The shell must outlive the windows made from it: destroying it while they exist is a
    // protocol error.
    if (connection.shell != nullptr) xdg_wm_base_destroy(connection.shell);
    if (connection.shm != nullptr) wl_shm_destroy(connection.shm);
    if (connection.compositor != nullptr) wl_compositor_destroy(connection.compositor);
    if (connection.registry != nullptr) wl_registry_destroy(connection.registry);
    // Sends the destroy requests still buffered. The display goes last, since all the objects
    // above belong to it.
    connection.wl->display_flush(connection.display);
    connection.wl->display_disconnect(connection.display);
    connection = {};
}

// Sorts pointers and leaves the list itself alone, because the listeners hold the addresses of its
// elements. The sort is stable, so outputs at equal positions keep the order in which they were
// announced.
std::vector<compositor_output*> numbered_outputs(compositor_connection& connection) {
    std::vector<compositor_output*> outputs;
    for (compositor_output& output : connection.outputs) outputs.push_back(&output);
    std::stable_sort(outputs.begin(), outputs.end(),
                     [](const compositor_output* a, const compositor_output* b) {
                         return numbered_before({a->x, a->y}, {b->x, b->y});
                     });
    return outputs;
}

compositor_output* choose_output(compositor_connection& connection, const std::string& wanted,
                                 std::string& error) {
    const std::vector<compositor_output*> outputs = numbered_outputs(connection);
    if (wanted.empty()) {
        // Needs at least one output, which a successful connect_to_compositor ensures.
        return outputs.front();
    }
    display_names names;
    for (const compositor_output* output : outputs) {
        // An unnamed output still gets an entry, an empty one, so that names and outputs share
        // their indexes. With DP-1, an unnamed one and HDMI-A-1, index 2 is HDMI-A-1 in both.
        names.push_back(output->name.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{output->name});
    }
    const std::optional<int> found = pick_display(wanted, names);
    if (!found) {
        error = "no display \"" + wanted + "\"; the displays are " + describe_displays(names);
        return nullptr;
    }
    return outputs[static_cast<std::size_t>(*found)];
}

// Opens a connection of its own and closes it again. The result is empty when there is no
// compositor, when it does not answer in time or when it gives no names.
std::vector<output_name_at> compositor_output_names() {
    std::vector<output_name_at> names;
    const auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value != nullptr && value[0] != '\0';
    };
    compositor_connection connection;
    // Checked first because a connect without a name falls back to a default socket when neither
    // variable is set.
    if ((named("WAYLAND_DISPLAY") || named("WAYLAND_SOCKET")) &&
        connect_to_compositor(connection, std::chrono::seconds(1))) {
        for (const compositor_output& output : connection.outputs) {
            if (!output.name.empty()) {
                // Copied, as the outputs are gone after the disconnect below.
                names.push_back({output.name, output.x, output.y});
            }
        }
        disconnect_from_compositor(connection);
    }
    return names;
}
