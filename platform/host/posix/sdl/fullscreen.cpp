#include "platform/host/posix/sdl/fullscreen.h"

#include "platform/host/posix/sdl/sdl_library.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>

namespace {

SDL_Rect bounds_of_display(int display) {
    SDL_Rect bounds{0, 0, 0, 0};
    if (sdl.GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0 || bounds.w <= 0 ||
        bounds.h <= 0) {
        bounds = {0, 0, 640, 480};
    }
    return bounds;
}

SDL_Rect display_bounds(SDL_Window* window) {
    return bounds_of_display(sdl.GetWindowDisplayIndex(window));
}

// Xlib, SDL's own copy, for the window manager's full-screen state. Its
// functions keep their whole names: Xlib.h has macros by some of the
// shorter ones (DefaultRootWindow).
#define SHAPEGEN_FULLSCREEN_XLIB_SYMBOLS(SYMBOL) \
    SYMBOL(, XChangeProperty)                    \
    SYMBOL(, XDefaultRootWindow)                 \
    SYMBOL(, XFlush)                             \
    SYMBOL(, XFree)                              \
    SYMBOL(, XGetWindowAttributes)               \
    SYMBOL(, XGetWindowProperty)                 \
    SYMBOL(, XInternAtom)                        \
    SYMBOL(, XSendEvent)

struct xlib_library {
    static constexpr library_file file{xlib_soname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_FULLSCREEN_XLIB_SYMBOLS)
};

xlib_library xlib;

// Taken the first time a window on X11 asks: SDL has loaded libX11 by then.
bool load_xlib() {
    static const bool loaded = load_library(xlib);
    return loaded;
}

struct x11_window {
    Display* display = nullptr;
    Window window = 0;
};

bool find_x11_window(SDL_Window* window, x11_window& found) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl.GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        !load_xlib()) {
        return false;
    }
    found.display = info.info.x11.display;
    found.window = info.info.x11.window;
    return true;
}

// Whether the window places itself, out of the window manager's hands (an
// override-redirect window; see open_fullscreen_window).
bool x11_window_places_itself(SDL_Window* window) {
    x11_window found;
    XWindowAttributes attributes{};
    return find_x11_window(window, found) &&
           xlib.XGetWindowAttributes(found.display, found.window, &attributes) != 0 &&
           attributes.override_redirect != 0;
}

// Whether a window manager runs that follows the desktop conventions (it
// names its check window on the root window) and manages this window.
bool window_manager_runs(SDL_Window* window) {
    x11_window found;
    if (!find_x11_window(window, found) || x11_window_places_itself(window)) {
        return false;
    }
    const Atom check = xlib.XInternAtom(found.display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* value = nullptr;
    const bool named = xlib.XGetWindowProperty(
                           found.display, xlib.XDefaultRootWindow(found.display), check, 0, 1,
                           False, XA_WINDOW, &type, &format, &items, &left, &value) == Success &&
                       type == XA_WINDOW && items == 1;
    if (value != nullptr) {
        xlib.XFree(value);
    }
    return named;
}

// The window manager's full-screen state: set as a property on a window not
// mapped yet, asked of the window manager for a mapped one.
void set_x11_fullscreen_state(SDL_Window* window, bool fullscreen, bool mapped) {
    x11_window found;
    if (!find_x11_window(window, found)) {
        return;
    }
    Display* display = found.display;
    const Atom state = xlib.XInternAtom(display, "_NET_WM_STATE", False);
    Atom fullscreen_state = xlib.XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    if (!mapped) {
        xlib.XChangeProperty(display, found.window, state, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<unsigned char*>(&fullscreen_state),
                             fullscreen ? 1 : 0);
    } else {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = found.window;
        request.xclient.message_type = state;
        request.xclient.format = 32;
        request.xclient.data.l[0] = fullscreen ? 1 : 0;  // add, remove
        request.xclient.data.l[1] = static_cast<long>(fullscreen_state);
        request.xclient.data.l[3] = 1;  // from an application
        xlib.XSendEvent(display, xlib.XDefaultRootWindow(display), False,
                        SubstructureRedirectMask | SubstructureNotifyMask, &request);
    }
    xlib.XFlush(display);
}

}  // namespace

SDL_Window* open_fullscreen_window(const char* title, std::uint32_t flags, int display) {
    const SDL_Rect bounds = bounds_of_display(display);
    if (video_driver_is("wayland")) {
        // The compositor is asked for full screen on the output at that place.
        return sdl.CreateWindow(title, bounds.x, bounds.y, bounds.w, bounds.h,
                                flags | SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    if (display == 0) {
        return sdl.CreateWindow(title, bounds.x, bounds.y, bounds.w, bounds.h,
                                flags | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    }
    // Window managers put a full-screen window on the monitor of their own
    // choosing (sway on the focused output, whatever the window's place): a
    // window for another display places itself over it, override-redirect.
    // The hint stays: SDL makes the window again when a renderer needs
    // another kind of window.
    sdl.SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, "1");
    return sdl.CreateWindow(title, bounds.x, bounds.y, bounds.w, bounds.h,
                            flags | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
}

void show_fullscreen_window(SDL_Window* window) {
    if ((sdl.GetWindowFlags(window) & SDL_WINDOW_HIDDEN) == 0) {
        return;
    }
    const bool places_itself = x11_window_places_itself(window);
    if (!places_itself) {
        set_x11_fullscreen_state(window, true, false);
    }
    sdl.ShowWindow(window);
    if (places_itself) {
        // No window manager gives it the keyboard.
        sdl.RaiseWindow(window);
        sdl.SetWindowInputFocus(window);
    }
}

bool set_desktop_fullscreen(SDL_Window* window, bool fullscreen, SDL_Rect& windowed) {
    if (video_driver_is("wayland")) {
        return sdl.SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
    }
    if (window_manager_runs(window)) {
        // The window manager places the window, takes its decoration away and
        // gives both back. Moving or resizing the window besides would only
        // race with it: a compositor may answer with the window's old place.
        set_x11_fullscreen_state(window, fullscreen, true);
        if (!fullscreen && (sdl.GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) != 0) {
            // Opened full screen, so never yet in a place of its own.
            sdl.SetWindowBordered(window, SDL_TRUE);
            sdl.SetWindowSize(window, windowed.w, windowed.h);
            sdl.SetWindowPosition(window, windowed.x, windowed.y);
        }
        return true;
    }
    // SDL moves no window that it takes for a full-screen one, and where no
    // window manager runs nothing else does: the window is placed here.
    if (fullscreen) {
        sdl.GetWindowPosition(window, &windowed.x, &windowed.y);
        sdl.GetWindowSize(window, &windowed.w, &windowed.h);
        const SDL_Rect bounds = display_bounds(window);
        sdl.SetWindowBordered(window, SDL_FALSE);
        sdl.SetWindowPosition(window, bounds.x, bounds.y);
        sdl.SetWindowSize(window, bounds.w, bounds.h);
        sdl.RaiseWindow(window);
    } else {
        sdl.SetWindowBordered(window, SDL_TRUE);
        sdl.SetWindowSize(window, windowed.w, windowed.h);
        sdl.SetWindowPosition(window, windowed.x, windowed.y);
    }
    return true;
}
