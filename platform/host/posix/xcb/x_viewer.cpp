// The screen viewer's window on an X server: resizable, or over its monitor
// at full screen, with the screen drawn by the CPU at every change.
#include <cstdlib>
#include <string>

#include "platform/host/display_backend.h"
#include "platform/host/viewer_backend.h"
#include "platform/host/posix/xcb/x_window.h"

namespace {

// The helpers take their timeouts as a plain int, so the shared limit is converted once, for
// connecting, for the keyboard's mapping and for drawing.
constexpr int longest_display_silence_ms = static_cast<int>(longest_display_silence.count());

// The keys the viewer answers, by their keysyms.
constexpr xcb_keysym_t escape_keysym = 0xff1b;
// The unshifted letter; keysym_of reads only a key's first keysym, so Shift or Caps Lock held with
// it makes no difference.
constexpr xcb_keysym_t q_keysym = 0x71;
constexpr xcb_keysym_t return_keysym = 0xff0d;
constexpr xcb_keysym_t keypad_enter_keysym = 0xff8d;

// The functions in the backend's table get no context argument, so everything they share from one
// call to the next is kept here, in a single global.
struct viewer {
    x_connection x;
    x_window window;
    // An index into x.monitors, used unchecked by open_window and switch_fullscreen, so
    // choose_display stores it only when a monitor was found.
    int monitor = 0;
    x_monitor windowed;  // the window's place out of full screen
    bool fullscreen = false;
    // The X server refuses the focus to a window that is not viewable, so the request waits for
    // the first Expose.
    bool focus_due = false;  // to be given the keyboard once it is shown
    std::string title;
    std::vector<xcb_keysym_t> keysyms;  // by keycode from the first
    xcb_keycode_t first_keycode = 0;
    int keysyms_per_keycode = 0;
};

viewer the_viewer;

bool start_video(std::string& message) {
    if (!open_x_connection(the_viewer.x, longest_display_silence_ms)) {
        message = "no display";
        return false;
    }
    return true;
}

// Needs the connection from start_video. On failure the finder's message gets the option's name in
// front and the earlier choice stays.
bool choose_display(const std::string& monitor, std::string& message) {
    const int found =
        find_x_monitor(the_viewer.x, monitor, compositor_names_for_x11, message);
    if (found < 0) {
        message = "--monitor: " + message;
        return false;
    }
    the_viewer.monitor = found;
    return true;
}

void learn_keyboard() {
    x_connection& x = the_viewer.x;
    const xcb_setup_t* setup = x.xcb.get_setup(x.connection);
    // Both ends count: keycodes 8 to 255 make 248. X keycodes start at 8 or above, so the count
    // fits in a byte.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const unsigned sequence =
        x.xcb.get_keyboard_mapping(x.connection, setup->min_keycode, count).sequence;
    auto* reply = static_cast<xcb_get_keyboard_mapping_reply_t*>(
        wait_for_x_reply(x, sequence, longest_display_silence_ms));
    // Without a reply the table stays empty and keysym_of answers 0 for each key, so the viewer
    // runs on without its keys.
    if (reply == nullptr) {
        return;
    }
    const xcb_keysym_t* keysyms = x.xcb.get_keyboard_mapping_keysyms(reply);
    // A reply's length counts 4-byte units, and a keysym is 4 bytes, so it is also the number of
    // keysyms. They are copied because they lie inside the reply, which is freed below.
    the_viewer.keysyms.assign(keysyms, keysyms + reply->length);
    the_viewer.first_keycode = setup->min_keycode;
    the_viewer.keysyms_per_keycode = reply->keysyms_per_keycode;
    std::free(reply);
}

xcb_keysym_t keysym_of(xcb_keycode_t keycode) {
    const int per = the_viewer.keysyms_per_keycode;
    // Each keycode has a row of keysyms, and its first entry is taken. With first keycode 8 and 7
    // keysyms a row, keycode 36 reads entry 28 * 7 = 196.
    const long at = static_cast<long>(keycode - the_viewer.first_keycode) * per;
    if (per == 0 || at < 0 || at >= static_cast<long>(the_viewer.keysyms.size())) {
        return 0;
    }
    return the_viewer.keysyms[static_cast<std::size_t>(at)];
}

// Three times the 4:3 picture, smaller on a small monitor, centred on it.
x_monitor windowed_place(const x_monitor& monitor) {
    int width = 960;
    int height = 720;
    // Steps from 960x720 to 640x480 to 320x240 until both sides fit in nine tenths of the monitor.
    // On 1024x768 the limits are 921 and 691, so 640x480 is taken, 192 from the left and 144 from
    // the top. 320x240 is the floor, even where it does not fit.
    while (width > 320 && (width > monitor.width * 9 / 10 || height > monitor.height * 9 / 10)) {
        width -= 320;
        height -= 240;
    }
    return {monitor.x + (monitor.width - width) / 2, monitor.y + (monitor.height - height) / 2,
            width, height, {}};
}

// Where the window manager should put it: its place as given, and no
// smaller than a quarter of the window.
void set_size_hints(const x_monitor& place) {
    x_connection& x = the_viewer.x;
    // WM_NORMAL_HINTS: flags (USPosition, USSize, PMinSize), x, y, width,
    // height, minimum width and height, then fields left unset.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2 | 16;
    // The property is made of 32-bit words; a negative coordinate keeps its bits through the cast.
    hints[1] = static_cast<std::uint32_t>(place.x);
    hints[2] = static_cast<std::uint32_t>(place.y);
    hints[3] = static_cast<std::uint32_t>(place.width);
    hints[4] = static_cast<std::uint32_t>(place.height);
    hints[5] = 160;
    hints[6] = 120;
    x.xcb.change_property(x.connection, XCB_PROP_MODE_REPLACE, the_viewer.window.window,
                          XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

bool open_window(const char* title, bool fullscreen, std::string& message) {
    x_connection& x = the_viewer.x;
    const x_monitor& monitor = x.monitors[static_cast<std::size_t>(the_viewer.monitor)];
    the_viewer.title = title;
    the_viewer.fullscreen = fullscreen;
    // Worked out for a full-screen start too, so that Alt+Enter has a place to return to.
    the_viewer.windowed = windowed_place(monitor);
    learn_keyboard();
    const bool placed =
        make_x_window(x, the_viewer.window, title, fullscreen ? monitor : the_viewer.windowed,
                      fullscreen, the_viewer.monitor == 0);
    if (placed) {
        // Set between making and mapping, since window managers read these hints when the window
        // is mapped.
        set_size_hints(the_viewer.windowed);
        map_x_window(x, the_viewer.window);
    }
    if (!placed || x_connection_lost(x)) {
        message = "cannot open a window: the X server is gone";
        return false;
    }
    // With no window manager, or with a window it does not manage, nobody else hands over the
    // keyboard.
    the_viewer.focus_due = !x.window_manager || the_viewer.window.override_redirect;
    return true;
}

// The result is dropped here; a lost connection is noticed by the next wait, which then answers
// quit.
void draw(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics) {
    draw_x_window(the_viewer.x, the_viewer.window, pixels, palette, graphics,
                  longest_display_silence_ms);
}

void set_title(const std::string& title) {
    set_x_window_title(the_viewer.x, the_viewer.window, title);
    flush_x_connection(the_viewer.x);
}

// The title given at opening; set_title changes what the window shows, not this one.
std::string title() { return the_viewer.title; }

void place_window(const x_monitor& place) {
    x_connection& x = the_viewer.x;
    // X reads the values in the order of the mask's bits, lowest first, so this list and the mask
    // below must change together. Nothing is flushed here; switch_fullscreen does that at its end.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(place.x),
                                    static_cast<std::uint32_t>(place.y),
                                    static_cast<std::uint32_t>(place.width),
                                    static_cast<std::uint32_t>(place.height),
                                    XCB_STACK_MODE_ABOVE};
    x.xcb.configure_window(x.connection, the_viewer.window.window,
                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                               XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                           values);
}

// Alt+Enter: the window manager is asked where it manages the window;
// otherwise the window moves itself, and out of the window manager's hands
// (override-redirect) for full screen on another monitor than the first.
void switch_fullscreen() {
    x_connection& x = the_viewer.x;
    x_window& window = the_viewer.window;
    const bool fullscreen = !the_viewer.fullscreen;
    const x_monitor& monitor = x.monitors[static_cast<std::size_t>(the_viewer.monitor)];
    the_viewer.fullscreen = fullscreen;
    // A window opened override-redirect is unknown to the window manager, so it cannot be asked
    // even on the way out of full screen.
    const bool managed = x.window_manager && (the_viewer.monitor == 0 || !fullscreen) &&
                         !window.override_redirect;
    if (managed) {
        window.fullscreen = fullscreen;
        ask_x_fullscreen(x, window, fullscreen);
        flush_x_connection(x);
        return;
    }
    // Without a window manager this is false both ways: a window opened override-redirect loses
    // the flag at its first switch, and later switches only move and resize it.
    const bool override_redirect = x.window_manager && fullscreen;
    if (override_redirect != window.override_redirect) {
        // A window manager looks at override-redirect when a window is mapped, so the flag is
        // changed while the window is unmapped, and mapping it again hands it over or takes it
        // away.
        x.xcb.unmap_window(x.connection, window.window);
        const std::uint32_t value = override_redirect ? 1 : 0;
        x.xcb.change_window_attributes(x.connection, window.window, XCB_CW_OVERRIDE_REDIRECT,
                                       &value);
        window.override_redirect = override_redirect;
        place_window(fullscreen ? monitor : the_viewer.windowed);
        x.xcb.map_window(x.connection, window.window);
    } else {
        place_window(fullscreen ? monitor : the_viewer.windowed);
    }
    the_viewer.focus_due = true;
    flush_x_connection(x);
}

// What one event asks of the viewer.
enum class event_outcome { nothing, redraw, quit };

event_outcome handle_event(const xcb_generic_event_t& event) {
    x_connection& x = the_viewer.x;
    // The top bit marks events sent by another client, as a window manager's close request is;
    // masked off, they reach the same cases as the server's own.
    switch (event.response_type & 0x7F) {
        case XCB_EXPOSE:
            // An Expose shows that the window is viewable, so the focus can be given now; the flag
            // is cleared so that later exposures do not take the keyboard back.
            if (the_viewer.focus_due) {
                the_viewer.focus_due = false;
                x.xcb.set_input_focus(x.connection, XCB_INPUT_FOCUS_POINTER_ROOT,
                                      the_viewer.window.window, XCB_CURRENT_TIME);
            }
            // count tells how many Expose events of the same batch still follow; only the last
            // asks for a redraw.
            return reinterpret_cast<const xcb_expose_event_t&>(event).count == 0
                       ? event_outcome::redraw
                       : event_outcome::nothing;
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configured = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            // This event also comes when the window only moves, which needs no new picture.
            if (configured.width == the_viewer.window.width &&
                configured.height == the_viewer.window.height) {
                return event_outcome::nothing;
            }
            // The next draw takes its size from here; place_window leaves these fields alone, so
            // its resizes are learned from this event too.
            the_viewer.window.width = configured.width;
            the_viewer.window.height = configured.height;
            return event_outcome::redraw;
        }
        case XCB_KEY_PRESS: {
            const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
            const xcb_keysym_t keysym = keysym_of(key.detail);
            if (keysym == escape_keysym || keysym == q_keysym) {
                return event_outcome::quit;
            }
            // Mod1 is Alt on usual keyboard layouts. The switch itself asks for no redraw: the
            // change of size brings its own events.
            if ((keysym == return_keysym || keysym == keypad_enter_keysym) &&
                (key.state & XCB_MOD_MASK_1) != 0) {
                switch_fullscreen();
            }
            return event_outcome::nothing;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
            // The protocol's atom alone is not enough, as the first data word says which protocol
            // is meant.
            return message.type == x.wm_protocols &&
                           message.data.data32[0] == x.wm_delete_window
                       ? event_outcome::quit
                       : event_outcome::nothing;
        }
        default:
            return event_outcome::nothing;
    }
}

// Blocks until there is something to draw or the viewer should end; events that ask for neither
// are handled and the wait goes on.
viewer_wake wait(int wake_descriptor) {
    x_connection& x = the_viewer.x;
    for (;;) {
        xcb_generic_event_t* event = wait_for_x_event_or_wake(x, wake_descriptor);
        if (x_connection_lost(x)) {
            return viewer_wake::quit;
        }
        // No event on a live connection means the wake descriptor ended the wait, so a new picture
        // is due.
        bool redraw = event == nullptr;
        // Everything that has arrived, then one redraw for all of it.
        while (event != nullptr) {
            const event_outcome outcome = handle_event(*event);
            // xcb hands each event over as allocated memory for the caller to free, which is done
            // only once its outcome is known.
            std::free(event);
            if (outcome == event_outcome::quit) {
                return viewer_wake::quit;
            }
            redraw = redraw || outcome == event_outcome::redraw;
            // A timeout of 0 takes only what is already there, so dragging the window's edge does
            // not cost a redraw for each size passed through.
            event = wait_for_x_event(x, 0);
        }
        if (redraw) {
            return viewer_wake::redraw;
        }
    }
}

// The window goes first, since destroying it and its frame needs the connection.
void close_window() {
    destroy_x_window(the_viewer.x, the_viewer.window);
    close_x_connection(the_viewer.x);
}

}  // namespace

// The order of calls matters: start_video makes the connection, choose_display picks among its
// monitors, and open makes the window that draw, set_title and wait work on.
const viewer_backend x11_viewer_window = {
    .start_video = start_video,
    .choose_display = choose_display,
    .open = open_window,
    .draw = draw,
    .set_title = set_title,
    .title = title,
    .wait = wait,
    .close = close_window,
};
