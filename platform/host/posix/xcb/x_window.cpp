/*
 * Makes, draws and destroys a window on an X server. Making and mapping are separate steps, so
 * that a caller can set further properties before a window manager sees the window. The struct
 * carries the window's ids, size and frame between calls, and drawing goes by the size stored
 * there, which the caller must keep up with the server's. The picture goes out in bands through
 * the two halves of a small frame, so that the server can copy one half while the other is being
 * drawn.
 */
#include "platform/host/posix/xcb/x_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/host/picture_fit.h"

output_names_source compositor_names_for_x11 = nullptr;

namespace {

// A window's picture is drawn and put in this many bands, of at least so many
// rows, through a frame of two bands' rows: each band is put as soon as it
// is drawn, and the server copies it while the next is drawn into the
// frame's other half.
constexpr int bands_in_picture = 16;
constexpr int minimum_band_rows = 16;
constexpr int bands_in_frame = 2;

// Rounded up, so that there are never more than 16 bands: 1080 rows give bands of 68, the last of
// 60. At 200 rows the minimum of 16 wins, for 13 bands, the last of 8.
int band_rows_for(int height) {
    return std::max(minimum_band_rows, (height + bands_in_picture - 1) / bands_in_picture);
}

}  // namespace

bool make_x_window(x_connection& x, x_window& window, const char* title, const x_monitor& place,
                   bool fullscreen, bool over_first_monitor) {
    auto& xcb = x.xcb;
    xcb_connection_t* const c = x.connection;
    // Forgets whatever the struct held without releasing it, so an earlier window must have gone
    // through destroy_x_window.
    window = {};
    window.override_redirect = fullscreen && (!x.window_manager || !over_first_monitor);
    window.fullscreen = fullscreen && !window.override_redirect;
    window.width = place.width;
    window.height = place.height;
    // No cursor: one of a single blank pixel.
    const xcb_pixmap_t blank = xcb.generate_id(c);
    xcb.create_pixmap(c, 1, blank, x.screen->root, 1, 1);
    const xcb_gcontext_t blank_gc = xcb.generate_id(c);
    const std::uint32_t zero = 0;
    xcb.create_gc(c, blank_gc, blank, XCB_GC_FOREGROUND, &zero);
    const xcb_rectangle_t pixel{0, 0, 1, 1};
    // A new pixmap's contents are undefined, so its pixel is cleared. It serves as the cursor's
    // mask as well as its source, and a mask of 0 shows nothing.
    xcb.poly_fill_rectangle(c, blank, blank_gc, 1, &pixel);
    const xcb_cursor_t cursor = xcb.generate_id(c);
    xcb.create_cursor(c, cursor, blank, blank, 0, 0, 0, 0, 0, 0, 0, 0);
    // The cursor stays valid without the pixmap it was made from.
    xcb.free_pixmap(c, blank);

    window.window = xcb.generate_id(c);
    // In the order of the mask's bits, lowest first, as X reads them: a value added here must
    // stand where its flag's bit falls.
    const std::uint32_t values[] = {
        x.screen->black_pixel,
        window.override_redirect ? 1u : 0u,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS,
        cursor,
    };
    xcb.create_window(c, XCB_COPY_FROM_PARENT, window.window, x.screen->root,
                      static_cast<std::int16_t>(place.x), static_cast<std::int16_t>(place.y),
                      static_cast<std::uint16_t>(place.width),
                      static_cast<std::uint16_t>(place.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK |
                          XCB_CW_CURSOR,
                      values);
    window.gc = xcb.generate_id(c);
    xcb.create_gc(c, window.gc, window.window, 0, nullptr);
    set_x_window_title(x, window, title);
    // Makes the window manager send a message when the window is closed, instead of cutting the
    // program's connection.
    xcb.change_property(c, XCB_PROP_MODE_REPLACE, window.window, x.wm_protocols, XCB_ATOM_ATOM,
                        32, 1, &x.wm_delete_window);
    if (window.fullscreen) {
        // Read by window managers when the window is first mapped.
        xcb.change_property(c, XCB_PROP_MODE_REPLACE, window.window, x.net_wm_state,
                            XCB_ATOM_ATOM, 32, 1, &x.net_wm_state_fullscreen);
        // Undecorated: flags (decorations), functions, decorations 0.
        const std::uint32_t hints[5] = {2, 0, 0, 0, 0};
        xcb.change_property(c, XCB_PROP_MODE_REPLACE, window.window, x.motif_wm_hints,
                            x.motif_wm_hints, 32, 5, hints);
    }
    // Requests are only queued, and an error in one of them is not seen here; false means just
    // that the connection is gone.
    return !x_connection_lost(x);
}

void map_x_window(x_connection& x, const x_window& window) {
    x.xcb.map_window(x.connection, window.window);
    if (window.override_redirect) {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        // No window manager will raise this window or give it the keyboard, so both are asked for
        // directly.
        x.xcb.configure_window(x.connection, window.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        x.xcb.set_input_focus(x.connection, XCB_INPUT_FOCUS_POINTER_ROOT, window.window,
                              XCB_CURRENT_TIME);
    }
    if (window.fullscreen) {
        ask_x_fullscreen(x, window, true);
    }
    flush_x_connection(x);
}

void ask_x_fullscreen(x_connection& x, const x_window& window, bool fullscreen) {
    // Zeroed, so that the third data word, a second state to change, stays empty.
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window.window;
    request.type = x.net_wm_state;
    request.data.data32[0] = fullscreen ? 1 : 0;  // add, remove
    request.data.data32[1] = x.net_wm_state_fullscreen;
    request.data.data32[3] = 1;  // from an application
    // Goes to the root window with these masks because that is where a window manager listens; the
    // window itself would not pass it on.
    x.xcb.send_event(x.connection, 0, x.screen->root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&request));
}

bool size_x_window_frame(x_connection& x, x_window& window) {
    // Two bands' rows, or the window's own height if that is less: 720 rows need a frame of 90,
    // and 20 rows one of 20, whose second band has only 4.
    return size_x_frame(x, window.frame, window.width,
                        std::min(window.height, bands_in_frame * band_rows_for(window.height)));
}

bool draw_x_window(x_connection& x, x_window& window, const std::uint8_t* pixels,
                   const std::uint8_t* palette, bool graphics, int timeout_ms) {
    if (!size_x_window_frame(x, window)) {
        return false;
    }
    x_frame& frame = window.frame;
    confirm_x_frame(x, frame, timeout_ms);
    const int band_rows = band_rows_for(window.height);
    // For each half of a frame in shared memory, the round trip after its
    // last band's put: once it has come back, the server has copied the
    // band and the half can take the next.
    unsigned copied[bands_in_frame] = {};
    // A sequence of 0 means nothing is outstanding. It is cleared before the answer is judged, so
    // no reply is waited for twice; a missing reply gives up the drawing.
    const auto wait_until_copied = [&](unsigned& sequence) {
        if (sequence == 0) {
            return true;
        }
        void* reply = wait_for_x_reply(x, sequence, timeout_ms);
        sequence = 0;
        const bool answered = reply != nullptr;
        std::free(reply);
        return answered;
    };
    int band = 0;
    for (int first_row = 0; first_row < window.height; first_row += band_rows, ++band) {
        const int end_row = std::min(window.height, first_row + band_rows);
        const int half = band % bands_in_frame;
        // Waits for this half's previous band, two bands back; drawing sooner could change pixels
        // the server is still copying.
        if (!wait_until_copied(copied[half]) || x_connection_lost(x)) {
            return false;
        }
        // With 720 rows and bands of 45, band 3 uses half 1: window rows 135 to 179 are drawn into
        // frame rows 45 to 89 and put at row 135.
        const int half_row = half * band_rows;
        draw_picture_rows(pixels, palette, graphics,
                          frame.pixels + static_cast<std::ptrdiff_t>(half_row) * frame.width,
                          window.width, window.height, frame.width, first_row, end_row);
        put_x_frame(x, window.window, window.gc, frame, half_row, half_row + end_row - first_row,
                    first_row);
        if (frame.segment != 0) {
            // The focus is of no interest, only the reply: the server takes a connection's
            // requests in order, so the answer proves the put before it is done. Without shared
            // memory the pixels travel in the request itself and need no wait.
            copied[half] = x.xcb.get_input_focus(x.connection).sequence;
        }
        // Sent band by band, so that the server copies while the next is drawn.
        flush_x_connection(x);
    }
    // The sequences are local to this call, so the last bands are waited for here; the next call
    // then finds both halves free.
    for (unsigned& sequence : copied) {
        if (!wait_until_copied(sequence)) {
            return false;
        }
    }
    return true;
}

void set_x_window_title(x_connection& x, const x_window& window, const std::string& title) {
    const auto length = static_cast<std::uint32_t>(title.size());
    // The same bytes go into both properties, the old name and the UTF-8 one that newer window
    // managers prefer; the length counts bytes, not characters.
    x.xcb.change_property(x.connection, XCB_PROP_MODE_REPLACE, window.window, XCB_ATOM_WM_NAME,
                          XCB_ATOM_STRING, 8, length, title.data());
    x.xcb.change_property(x.connection, XCB_PROP_MODE_REPLACE, window.window, x.net_wm_name,
                          x.utf8_string, 8, length, title.data());
}

void destroy_x_window(x_connection& x, x_window& window) {
    free_x_frame(x, window.frame);
    if (window.window != XCB_NONE && !x_connection_lost(x)) {
        x.xcb.destroy_window(x.connection, window.window);
    }
    // With the ids back at none, a second call has no window to destroy.
    window = {};
}
