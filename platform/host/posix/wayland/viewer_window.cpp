// The screen viewer's window on a Wayland compositor: windowed (960 x 720,
// smaller on a small output, resizable) or full screen on the chosen output.
// Escape and q quit, Alt+Enter switches full screen. The keys are read
// through the keyboard's keymap with libxkbcommon, loaded at run time
// (virtual keyboards such as wtype's make keymaps of their own); without it,
// as evdev key codes.

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <wayland-client-protocol.h>
#include <xdg-shell-client-protocol.h>

#include "platform/display.h"
#include "platform/host/display_backend.h"
#include "platform/host/picture_fit.h"
#include "platform/host/viewer_backend.h"
#include "platform/host/posix/wayland/connection.h"
#include "platform/host/posix/wayland/wayland_library.h"
#include "platform/host/posix/wayland/wayland_window.h"

namespace {

// The evdev key codes (linux/input-event-codes.h) of the keys read.
constexpr std::uint32_t key_escape = 1;
// Without a keymap this is a place on the keyboard, not a letter: the key with code 16 quits
// whatever the layout prints on it.
constexpr std::uint32_t key_q = 16;
constexpr std::uint32_t key_enter = 28;
constexpr std::uint32_t key_left_alt = 56;
constexpr std::uint32_t key_right_alt = 100;

// Prefix and name are given apart, and the calls below use the name alone, as in xkb.state_new. A
// further libxkbcommon function must be listed here before it can be called.
#define SHAPEGEN_XKB_SYMBOLS(SYMBOL)     \
    SYMBOL(xkb_, context_new)            \
    SYMBOL(xkb_, context_unref)          \
    SYMBOL(xkb_, keymap_new_from_string) \
    SYMBOL(xkb_, keymap_unref)           \
    SYMBOL(xkb_, state_new)              \
    SYMBOL(xkb_, state_unref)            \
    SYMBOL(xkb_, state_update_mask)      \
    SYMBOL(xkb_, state_key_get_one_sym)  \
    SYMBOL(xkb_, state_mod_name_is_active)

struct xkb_library {
    static constexpr library_file file{"libxkbcommon.so.0", RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_XKB_SYMBOLS)
};

// The keyboard's keymap and state, when libxkbcommon is there.
struct keyboard_map {
    xkb_library xkb;
    bool loaded = false;
    // Null when the library did not load; on_keymap then ignores the keymaps it is sent.
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    // The one pointer that decides how keys are read: null means evdev codes, otherwise the
    // keymap's symbols.
    xkb_state* state = nullptr;
};

// The viewer and everything about it, owned by this file.
struct viewer {
    compositor_connection connection;
    wayland_window window;
    // Points into connection.outputs, whose elements stay in place, so it holds until the
    // connection is let go.
    const compositor_output* output = nullptr;
    std::string title;
    wl_keyboard* keyboard = nullptr;
    keyboard_map keys;
    // Counted from key events, so that Alt+Enter also works without a keymap. Never below 0.
    int alt_keys_down = 0;
    bool quit = false;
    // Set by on_key and carried out by wait_for_wayland_viewer, so that the key handler itself
    // sends no window requests.
    bool switch_fullscreen = false;
    bool fullscreen = false;
    // The value of window.configurations at the last draw; a difference between the two means that
    // a redraw is due.
    unsigned configurations_drawn = 0;
    // The screen last drawn, for a new size.
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette;
    bool graphics = false;
};

viewer the_viewer;

constexpr auto longest_silence = longest_display_silence;

// Run before each new keymap and at the close. The pointers are set to null, so a second call does
// nothing and key_meaning falls back to the evdev codes.
void forget_keymap() {
    keyboard_map& keys = the_viewer.keys;
    if (keys.state != nullptr) keys.xkb.state_unref(keys.state);
    if (keys.keymap != nullptr) keys.xkb.keymap_unref(keys.keymap);
    keys.state = nullptr;
    keys.keymap = nullptr;
}

// The descriptor belongs to the receiver, so it is closed on each path, also when the keymap is
// not used. The old keymap goes first: if the new one cannot be read, keys are taken by their
// evdev codes rather than through an outdated map.
void on_keymap(void*, wl_keyboard*, std::uint32_t format, std::int32_t keymap, std::uint32_t size) {
    keyboard_map& keys = the_viewer.keys;
    forget_keymap();
    if (keys.context != nullptr && format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        // A private mapping, which the protocol demands from version 7 of the seat on and which
        // works for earlier ones too.
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, keymap, 0);
        if (text != MAP_FAILED) {
            keys.keymap = keys.xkb.keymap_new_from_string(
                keys.context, static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1,
                XKB_KEYMAP_COMPILE_NO_FLAGS);
            // The keymap has been compiled from the text by now and does not refer to it any more.
            munmap(text, size);
        }
        if (keys.keymap != nullptr) keys.state = keys.xkb.state_new(keys.keymap);
    }
    close(keymap);
}
void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
// A release after the focus has gone is sent to another window, so an Alt held while leaving would
// otherwise count as down for good.
void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) { the_viewer.alt_keys_down = 0; }

enum class viewer_key { other, quit, enter, alt };

// Both ways of reading lead to the same four meanings, so on_key need not know whether there is a
// keymap. With one, the symbol depends on the layout and the modifiers in force.
viewer_key key_meaning(std::uint32_t key) {
    const keyboard_map& keys = the_viewer.keys;
    if (keys.state == nullptr) {
        switch (key) {
            case key_escape:
            case key_q:
                return viewer_key::quit;
            case key_enter:
                return viewer_key::enter;
            case key_left_alt:
            case key_right_alt:
                return viewer_key::alt;
            default:
                return viewer_key::other;
        }
    }
    // xkb's key codes are evdev's plus 8.
    switch (keys.xkb.state_key_get_one_sym(keys.state, key + 8)) {
        case XKB_KEY_Escape:
        case XKB_KEY_q:
        // Shift or Caps Lock turns the symbol into the capital, which has to quit as well.
        case XKB_KEY_Q:
            return viewer_key::quit;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter:
            return viewer_key::enter;
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
            return viewer_key::alt;
        default:
            return viewer_key::other;
    }
}

// Either source is enough. The count works without a keymap; the modifier state also knows an Alt
// that was pressed before the window had the focus, for which on_key saw no press.
bool alt_held() {
    const keyboard_map& keys = the_viewer.keys;
    return the_viewer.alt_keys_down > 0 ||
           (keys.state != nullptr &&
            keys.xkb.state_mod_name_is_active(keys.state, XKB_MOD_NAME_ALT,
                                              XKB_STATE_MODS_EFFECTIVE) > 0);
}

// Runs while events are dispatched and only records what was asked. quit and switch_fullscreen are
// only ever set here, never cleared, so a key released before the wait looks at them is not lost.
void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
            std::uint32_t state) {
    const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    switch (key_meaning(key)) {
        case viewer_key::alt:
            // The release of an Alt pressed before the focus came has no counted press; without
            // the bound the count would fall to -1 and hide the next press.
            the_viewer.alt_keys_down = std::max(the_viewer.alt_keys_down + (pressed ? 1 : -1), 0);
            break;
        case viewer_key::quit:
            the_viewer.quit = the_viewer.quit || pressed;
            break;
        case viewer_key::enter:
            the_viewer.switch_fullscreen = the_viewer.switch_fullscreen || (pressed && alt_held());
            break;
        case viewer_key::other:
            break;
    }
}
void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                  std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    const keyboard_map& keys = the_viewer.keys;
    if (keys.state != nullptr) {
        // The compositor sends one effective layout, which goes in as the locked one; the
        // depressed and latched layouts stay 0.
        keys.xkb.state_update_mask(keys.state, depressed, latched, locked, 0, 0, group);
    }
}
void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
// Bound at version 1: repeat_info never comes.
const wl_keyboard_listener keyboard_listener{on_keymap, on_enter,     on_leave,
                                             on_key,    on_modifiers, on_repeat_info};

// Can come again whenever the seat's devices change. The null checks keep it to one keyboard
// object: a repeated announcement makes no second one, and a keyboard that returns gets a new
// object and listener.
void on_capabilities(void*, wl_seat* seat, std::uint32_t capabilities) {
    const bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has_keyboard && the_viewer.keyboard == nullptr) {
        the_viewer.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(the_viewer.keyboard, &keyboard_listener, nullptr);
    } else if (!has_keyboard && the_viewer.keyboard != nullptr) {
        wl_keyboard_destroy(the_viewer.keyboard);
        the_viewer.keyboard = nullptr;
    }
}
void on_seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener seat_listener{on_capabilities, on_seat_name};

// Draws from the viewer's own copies, not from the caller's buffers, as wayland_window calls it
// with the size and stride of the buffer to fill.
void draw_screen(std::uint32_t* pixels, int width, int height, int stride) {
    draw_picture(the_viewer.pixels.data(), the_viewer.palette.data(), the_viewer.graphics, pixels,
                 width, height, stride);
}

// The initial window: three times the 4:3 picture, smaller on a small output.
void initial_window_size(int& width, int& height) {
    // Steps down by 320 x 240, which keeps 4:3, until the window takes at most nine tenths of the
    // output each way, but not below 320 x 240. A 1920 x 1080 output at scale 2 has 960 x 540
    // usable, so the limits are 864 and 486 and the window becomes 640 x 480. An output of unknown
    // size keeps 960 x 720.
    width = 960;
    height = 720;
    const compositor_output& output = *the_viewer.output;
    const int usable_width = output.width / output.scale;
    const int usable_height = output.height / output.scale;
    if (usable_width > 0 && usable_height > 0) {
        while (width > 320 && (width > usable_width * 9 / 10 || height > usable_height * 9 / 10)) {
            width -= 320;
            height -= 240;
        }
    }
}

// Requests are only buffered by libwayland; one made outside a wait could otherwise stay there
// unsent.
void flush() { the_viewer.connection.wl->display_flush(the_viewer.connection.display); }

bool start_wayland_viewer(std::string& message) {
    if (load_wayland() == nullptr) {
        message = "libwayland-client cannot be loaded";
        return false;
    }
    if (!connect_to_compositor(the_viewer.connection, longest_silence)) {
        message = "no display";
        return false;
    }
    // Output number 1 stands until choose_wayland_viewer_display replaces it.
    the_viewer.output = numbered_outputs(the_viewer.connection).front();
    return true;
}

// Needs the connection made by start_wayland_viewer. When there is no such output, the earlier
// choice stays.
bool choose_wayland_viewer_display(const std::string& monitor, std::string& message) {
    std::string error;
    const compositor_output* output = choose_output(the_viewer.connection, monitor, error);
    if (output == nullptr) {
        message = "--monitor: " + error;
        return false;
    }
    the_viewer.output = output;
    return true;
}

// Comes after start_wayland_viewer, which sets the output used here. The copies get their full
// size first, because draw_wayland_viewer copies into them without resizing.
bool open_wayland_viewer(const char* title, bool fullscreen, std::string& message) {
    the_viewer.title = title;
    the_viewer.fullscreen = fullscreen;
    the_viewer.pixels.assign(screen_pixel_count, 0);
    the_viewer.palette.assign(768, 0);
    wayland_window& window = the_viewer.window;
    initial_window_size(window.windowed_width, window.windowed_height);
    compositor_connection& connection = the_viewer.connection;
    keyboard_map& keys = the_viewer.keys;
    keys.loaded = load_library(keys.xkb);
    // The context has to exist before the seat's events are read, since on_keymap can only compile
    // a keymap with one. The compositor sends the keymap as complete text, so neither include
    // paths nor names from the environment are wanted.
    if (keys.loaded) {
        keys.context = keys.xkb.context_new(static_cast<xkb_context_flags>(
            XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    }
    // A compositor without a seat still gets a window, only without keys.
    if (connection.seat != nullptr) {
        wl_seat_add_listener(connection.seat, &seat_listener, nullptr);
    }
    if (!open_wayland_window(window, connection, title, the_viewer.output, fullscreen)) {
        message = "cannot open a window: the compositor closed the connection";
        return false;
    }
    xdg_toplevel_set_min_size(window.toplevel, 160, 120);
    // xdg-shell allows no buffer on the surface before the first configuration, so drawing must
    // not begin until it has come.
    const compositor_wait waited = wait_on_compositor(
        connection, [&] { return window.configurations > 0; },
        compositor_clock::now() + longest_silence);
    if (waited != compositor_wait::done) {
        message = "cannot open a window: the compositor did not configure it";
        return false;
    }
    return true;
}

// Copies the screen, so the caller's buffers need to last only for the call: 64000 palette indexes
// and 768 palette bytes.
void draw_wayland_viewer(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics) {
    std::memcpy(the_viewer.pixels.data(), pixels, screen_pixel_count);
    std::memcpy(the_viewer.palette.data(), palette, 768);
    the_viewer.graphics = graphics;
    // Noted before the frame is committed: a configuration that comes later makes the counts
    // differ, and the next wait asks for a redraw.
    the_viewer.configurations_drawn = the_viewer.window.configurations;
    commit_frame(the_viewer.window, draw_screen);
}

void set_wayland_viewer_title(const std::string& title) {
    xdg_toplevel_set_title(the_viewer.window.toplevel, title.c_str());
    flush();
}

std::string wayland_viewer_title() { return the_viewer.title; }

// Returns quit or redraw and handles the full-screen switch itself. Each pass first looks at what
// the handlers recorded, since events may have come in before the call, and waits only when
// nothing is left to do.
viewer_wake wait_for_wayland_viewer(int wake_descriptor) {
    wayland_window& window = the_viewer.window;
    for (;;) {
        if (the_viewer.switch_fullscreen) {
            the_viewer.switch_fullscreen = false;
            the_viewer.fullscreen = !the_viewer.fullscreen;
            if (the_viewer.fullscreen) {
                // The request does not resize the window at once. The compositor answers with a
                // new configuration, which ends the wait below and returns redraw.
                xdg_toplevel_set_fullscreen(window.toplevel, the_viewer.output->output);
            } else {
                xdg_toplevel_unset_fullscreen(window.toplevel);
            }
            window.fullscreen_asked = the_viewer.fullscreen;
        }
        // Tested before the configurations, so that a viewer asked to close is not made to draw
        // once more.
        if (the_viewer.quit || window.close_requested) {
            return viewer_wake::quit;
        }
        if (window.configurations != the_viewer.configurations_drawn) {
            return viewer_wake::redraw;
        }
        // The events are waited for without a bound: an idle viewer uses no time.
        const compositor_wait waited = wait_on_compositor(
            the_viewer.connection,
            [&] {
                // The same four conditions as those tested at the top of the loop. One found only
                // here would make the loop spin without waiting; one found only there would not
                // end the wait. When the 24 hours run out, the loop merely starts another wait.
                return the_viewer.quit || the_viewer.switch_fullscreen || window.close_requested ||
                       window.configurations != the_viewer.configurations_drawn;
            },
            compositor_clock::now() + std::chrono::hours(24), wake_descriptor);
        if (waited == compositor_wait::broken) {
            return viewer_wake::quit;
        }
        // The caller's descriptor became readable. It is not read here, so the caller has to empty
        // it, or the next wait returns at once.
        if (waited == compositor_wait::woken) {
            return viewer_wake::redraw;
        }
    }
}

// Each part is checked for null, so this also fits an opening that stopped halfway. The keyboard
// goes before the connection it belongs to, and the keymap and its state before their context.
void close_wayland_viewer() {
    if (the_viewer.keyboard != nullptr) {
        wl_keyboard_destroy(the_viewer.keyboard);
        the_viewer.keyboard = nullptr;
    }
    forget_keymap();
    if (the_viewer.keys.context != nullptr) {
        the_viewer.keys.xkb.context_unref(the_viewer.keys.context);
        the_viewer.keys.context = nullptr;
    }
    if (the_viewer.connection.display != nullptr) {
        close_wayland_window(the_viewer.window);
        disconnect_from_compositor(the_viewer.connection);
    }
}

}  // namespace

// The calls build on each other: start_video connects, choose_display may change the output, open
// makes the window and waits for its first configuration, then draw and wait alternate until wait
// returns quit, and close lets go of everything.
const viewer_backend wayland_viewer_window = {
    .start_video = start_wayland_viewer,
    .choose_display = choose_wayland_viewer_display,
    .open = open_wayland_viewer,
    .draw = draw_wayland_viewer,
    .set_title = set_wayland_viewer_title,
    .title = wayland_viewer_title,
    .wait = wait_for_wayland_viewer,
    .close = close_wayland_viewer,
};
