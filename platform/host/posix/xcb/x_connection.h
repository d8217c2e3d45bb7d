// One connection to the X server through xcb, taken from the library at run
// time, and every wait on the server: one poll of the connection against a
// deadline. A server that breaks the connection or stays silent past a wait's
// bound makes the connection lost; nothing more is asked of it then. Where xcb
// itself would block on the socket (the set-up's answer, writes to a full
// socket), the call is bounded as well: a server that neither answers nor
// takes anything of it in time has the socket shut under xcb.
#pragma once

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/monitor_choice.h"
#include "platform/host/posix/loader/loaded_library.h"

#define SHAPEGEN_XCB_SYMBOLS(SYMBOL)           \
    SYMBOL(xcb_, change_property)              \
    SYMBOL(xcb_, change_window_attributes)     \
    SYMBOL(xcb_, configure_window)             \
    SYMBOL(xcb_, connect_to_fd)                \
    SYMBOL(xcb_, connection_has_error)         \
    SYMBOL(xcb_, create_cursor)                \
    SYMBOL(xcb_, create_gc)                    \
    SYMBOL(xcb_, create_pixmap)                \
    SYMBOL(xcb_, create_window)                \
    SYMBOL(xcb_, destroy_window)               \
    SYMBOL(xcb_, disconnect)                   \
    SYMBOL(xcb_, flush)                        \
    SYMBOL(xcb_, free_pixmap)                  \
    SYMBOL(xcb_, generate_id)                  \
    SYMBOL(xcb_, get_atom_name)                \
    SYMBOL(xcb_, get_atom_name_name)           \
    SYMBOL(xcb_, get_atom_name_name_length)    \
    SYMBOL(xcb_, get_extension_data)           \
    SYMBOL(xcb_, get_file_descriptor)          \
    SYMBOL(xcb_, get_input_focus)              \
    SYMBOL(xcb_, get_keyboard_mapping)         \
    SYMBOL(xcb_, get_keyboard_mapping_keysyms) \
    SYMBOL(xcb_, get_property)                 \
    SYMBOL(xcb_, get_property_value_length)    \
    SYMBOL(xcb_, get_setup)                    \
    SYMBOL(xcb_, intern_atom)                  \
    SYMBOL(xcb_, map_window)                   \
    SYMBOL(xcb_, parse_display)                \
    SYMBOL(xcb_, poll_for_event)               \
    SYMBOL(xcb_, poll_for_reply)               \
    SYMBOL(xcb_, poly_fill_rectangle)          \
    SYMBOL(xcb_, prefetch_extension_data)      \
    SYMBOL(xcb_, put_image)                    \
    SYMBOL(xcb_, send_event)                   \
    SYMBOL(xcb_, set_input_focus)              \
    SYMBOL(xcb_, setup_roots_iterator)         \
    SYMBOL(xcb_, unmap_window)                 \
    SYMBOL(xcb_, screen_next)

#define SHAPEGEN_XCB_SHM_SYMBOLS(SYMBOL) \
    SYMBOL(xcb_, shm_attach)             \
    SYMBOL(xcb_, shm_attach_checked)     \
    SYMBOL(xcb_, shm_detach)             \
    SYMBOL(xcb_, shm_id)                 \
    SYMBOL(xcb_, shm_put_image)

#define SHAPEGEN_XCB_RANDR_SYMBOLS(SYMBOL)           \
    SYMBOL(xcb_, randr_get_monitors)                 \
    SYMBOL(xcb_, randr_get_monitors_monitors_iterator) \
    SYMBOL(xcb_, randr_id)                           \
    SYMBOL(xcb_, randr_monitor_info_next)

struct xcb_library {
    static constexpr library_file file{"libxcb.so.1", RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_XCB_SYMBOLS)
};
struct xcb_shm_library {
    static constexpr library_file file{"libxcb-shm.so.0", RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_XCB_SHM_SYMBOLS)
};
struct xcb_randr_library {
    static constexpr library_file file{"libxcb-randr.so.0", RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_XCB_RANDR_SYMBOLS)
};

// How a connection went.
enum class x_loss { none, no_answer, connection_closed };

// A monitor: its place on the root window and the names it goes by.
struct x_monitor {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::string> names;  // once asked for (find_x_monitor)
    xcb_atom_t name = XCB_NONE;
    bool primary = false;
};

struct x_connection {
    xcb_library xcb;
    xcb_shm_library shm;  // null pointers where the library is missing
    xcb_randr_library randr;
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    int descriptor = -1;
    int send_buffer_bytes = 0;  // the socket's, as the kernel counts them
    x_loss loss = x_loss::none;
    bool shm_present = false;    // the server has MIT-SHM
    bool randr_present = false;  // and RandR
    bool window_manager = false;  // a window manager (EWMH) runs
    std::uint32_t max_request_bytes = 0;  // once frames go without shared memory
    std::vector<x_monitor> monitors;  // the primary one first
    // The atoms the windows use.
    xcb_atom_t net_supporting_wm_check = XCB_NONE;
    xcb_atom_t net_wm_state = XCB_NONE;
    xcb_atom_t net_wm_state_fullscreen = XCB_NONE;
    xcb_atom_t net_wm_name = XCB_NONE;
    xcb_atom_t utf8_string = XCB_NONE;
    xcb_atom_t motif_wm_hints = XCB_NONE;
    xcb_atom_t wm_protocols = XCB_NONE;
    xcb_atom_t wm_delete_window = XCB_NONE;
};

// Whether DISPLAY names an X server to try.
bool x_display_named();

// Connects and learns the server: its extensions, monitors and window
// manager, each wait bounded by timeout_ms. False when no server answers; the
// connection is then closed.
bool open_x_connection(x_connection& x, int timeout_ms);
void close_x_connection(x_connection& x);

// The reply to the request of that sequence number (to be freed with free),
// or null: an error reply, or the connection lost waiting for it.
void* wait_for_x_reply(x_connection& x, unsigned sequence, int timeout_ms);

// The next event, waiting at most timeout_ms (0: only what has arrived), or
// null: none in time, or the connection lost (x.loss says which).
xcb_generic_event_t* wait_for_x_event(x_connection& x, int timeout_ms);

// The next event, waiting without a bound for it or for wake_descriptor to
// be readable (then null, with the connection whole). Null as well when the
// connection is lost.
xcb_generic_event_t* wait_for_x_event_or_wake(x_connection& x, int wake_descriptor);

// A round trip: true once the server has handled every request before it.
bool sync_x_connection(x_connection& x, int timeout_ms);

// Whether the connection is lost; marks it so when xcb has found it broken.
bool x_connection_lost(x_connection& x);

// Sends what xcb holds, bounded as every write is.
void flush_x_connection(x_connection& x);

// The monitor (from 0) by number (from 1) or name, or -1 with the reason in
// error. A name that the X server does not know is looked for among
// compositor_names (when there is a source), each at its monitor's place.
int find_x_monitor(x_connection& x, const std::string& wanted,
                   output_names_source compositor_names, std::string& error);

// A frame of the window's size, drawn by the CPU and put in the window: in
// shared memory where the server has MIT-SHM and can reach it, otherwise
// sent in pieces with PutImage.
struct x_frame {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    xcb_shm_seg_t segment = 0;
    unsigned attach_sequence = 0;  // the attachment, until it is known to have worked
    std::vector<std::uint32_t> own_pixels;  // without shared memory
};

// Makes the frame width x height (or keeps it), without waiting for the
// server: shared memory's attachment is confirmed by confirm_x_frame. False
// when the connection is lost.
bool size_x_frame(x_connection& x, x_frame& frame, int width, int height);

// Before the frame is drawn: whether its shared memory was attached, known
// from whatever the server has sent since (a round trip, bounded by
// timeout_ms, only if it has sent nothing). False when the server could not
// attach it: the frame is then in the process's own memory.
bool confirm_x_frame(x_connection& x, x_frame& frame, int timeout_ms);

// Puts the frame's rows [first_row, end_row) in the window, the first at the
// window's row to_row. What xcb writes of it on the way is bounded as every
// write is; without shared memory it is all sent, otherwise the request goes
// with the next flush_x_connection.
void put_x_frame(x_connection& x, xcb_window_t window, xcb_gcontext_t gc, const x_frame& frame,
                 int first_row, int end_row, int to_row);
void free_x_frame(x_connection& x, x_frame& frame);
