// One connection to the compositor, its globals and outputs, and the one wait
// on it: every wait of the Wayland window is a poll on the connection's
// descriptor against a deadline (wait_on_compositor). A broken connection is
// what a wait returns, never a signal or a jump.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/monitor_choice.h"

struct wayland_library;
struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct xdg_wm_base;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

using compositor_clock = std::chrono::steady_clock;

struct compositor_output {
    wl_output* output = nullptr;
    zxdg_output_v1* named = nullptr;
    std::string name;  // as the compositor gives it (xdg-output), or empty
    std::int32_t x = 0;  // its place in the layout (xdg-output)
    std::int32_t y = 0;
    std::int32_t scale = 1;
    std::int32_t width = 0;  // the current mode's, in the output's pixels
    std::int32_t height = 0;
};

struct compositor_connection {
    const wayland_library* wl = nullptr;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    zxdg_output_manager_v1* output_names = nullptr;
    wl_seat* seat = nullptr;
    std::deque<compositor_output> outputs;  // in the compositor's order; stay in place
};

enum class compositor_wait {
    done,       // what was waited for came
    timed_out,  // the deadline passed, with everything that had arrived read
    broken,     // the connection broke (the compositor went away or refused us)
    woken,      // the other descriptor given became readable
};

// Reads and answers the compositor until done() or the deadline. The time is
// measured on the monotonic clock, which goes on while the process is
// stopped: so the socket is looked at once more after the deadline, and what
// had arrived by then is read before the wait counts as timed out.
// With wake a descriptor, the wait also ends when it becomes readable.
compositor_wait wait_on_compositor(compositor_connection& connection,
                                   const std::function<bool()>& done,
                                   compositor_clock::time_point deadline, int wake = -1);

// A round trip: everything the compositor sent before it has been read.
compositor_wait round_trip(compositor_connection& connection,
                           compositor_clock::time_point deadline);

// Connects, binds the globals (xdg-shell, wl_shm, the outputs with their
// names) and reads the outputs' descriptions, each of its two round trips
// answered within longest_silence (a bound for each, not for the whole: the
// process itself may have been stopped for longer in the first). False with
// nothing left open when the compositor cannot be had, does not answer, or
// lacks what a window needs.
bool connect_to_compositor(compositor_connection& connection,
                           compositor_clock::duration longest_silence);

// Lets everything go, the connection last.
void disconnect_from_compositor(compositor_connection& connection);

// The outputs in the order of their numbers.
std::vector<compositor_output*> numbered_outputs(compositor_connection& connection);

// The output that wanted names: a number from 1, or an output's name; the
// first without one. Null, with the reason, when there is no such output.
compositor_output* choose_output(compositor_connection& connection, const std::string& wanted,
                                 std::string& error);

// The compositor's output names and places, asked of it on a connection of
// its own answered within 1 s: for the displays of an X server under
// XWayland. None without a compositor named (WAYLAND_DISPLAY, WAYLAND_SOCKET).
std::vector<output_name_at> compositor_output_names();
