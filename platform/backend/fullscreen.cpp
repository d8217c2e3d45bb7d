/*
 * Opens and switches full-screen windows, with one path for Wayland and one for every other video
 * driver. On Wayland the request goes through SDL alone. Otherwise the window is sized to its
 * display by hand and, where the driver is X11, the window manager is told through Xlib calls
 * looked up at run time. That second step is optional: if it cannot be done, the placing by hand
 * still stands.
 */
#include "platform/backend/fullscreen.h"

#include "platform/backend/sdl_library.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

#include <cstring>

namespace {

bool video_driver_is(const char* name) {
    const char* driver = sdl.GetCurrentVideoDriver();
    // SDL reports a null driver name while video is not initialised, and that counts as no match.
    return driver != nullptr && std::strcmp(driver, name) == 0;
}

SDL_Rect display_bounds(SDL_Window* window) {
    SDL_Rect bounds{0, 0, 0, 0};
    const int display = window != nullptr ? sdl.GetWindowDisplayIndex(window) : 0;
    // A failed display lookup gives a negative index and falls back to display 0. If the bounds
    // cannot be had or are empty, 640 x 480 at the origin is used, so callers get a usable size.
    if (sdl.GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0 || bounds.w <= 0 ||
        bounds.h <= 0) {
        bounds = {0, 0, 640, 480};
    }
    return bounds;
}

// Xlib, SDL's own copy, for the window manager's full-screen state.
struct xlib_functions {
    decltype(&XInternAtom) intern_atom = nullptr;
    decltype(&XChangeProperty) change_property = nullptr;
    decltype(&XSendEvent) send_event = nullptr;
    decltype(&XDefaultRootWindow) default_root_window = nullptr;
    decltype(&XFlush) flush = nullptr;
};

bool load_xlib(xlib_functions& x) {
    // RTLD_NOLOAD yields a handle only if the library is already in the process and never loads
    // it. The static keeps the first answer, a null one included, so the first call has to come
    // after SDL has brought Xlib in.
    static void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr) {
        return false;
    }
    x.intern_atom = reinterpret_cast<decltype(x.intern_atom)>(dlsym(library, "XInternAtom"));
    x.change_property =
        reinterpret_cast<decltype(x.change_property)>(dlsym(library, "XChangeProperty"));
    x.send_event = reinterpret_cast<decltype(x.send_event)>(dlsym(library, "XSendEvent"));
    x.default_root_window =
        reinterpret_cast<decltype(x.default_root_window)>(dlsym(library, "XDefaultRootWindow"));
    x.flush = reinterpret_cast<decltype(x.flush)>(dlsym(library, "XFlush"));
    // All five functions or none: the caller uses them without further checks.
    return x.intern_atom != nullptr && x.change_property != nullptr && x.send_event != nullptr &&
           x.default_root_window != nullptr && x.flush != nullptr;
}

// The window manager's full-screen state: set as a property on a window not
// mapped yet, asked of the window manager for a mapped one.
void set_x11_fullscreen_state(SDL_Window* window, bool fullscreen, bool mapped) {
    SDL_SysWMinfo info;
    // SDL needs the version filled in before the query, to know which layout of the structure the
    // caller was built with.
    SDL_VERSION(&info.version);
    xlib_functions x;
    if (sdl.GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        !load_xlib(x)) {
        return;
    }
    Display* display = info.info.x11.display;
    const Atom state = x.intern_atom(display, "_NET_WM_STATE", False);
    Atom fullscreen_state = x.intern_atom(display, "_NET_WM_STATE_FULLSCREEN", False);
    if (!mapped) {
        // Replacing with a count of 1 leaves full screen as the only state in the list, and a
        // count of 0 leaves the list empty.
        x.change_property(display, info.info.x11.window, state, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&fullscreen_state), fullscreen ? 1 : 0);
    } else {
        // Once a window is mapped, the window manager owns this property, so the change is
        // requested by a message to the root window. The unset l[2] stays 0, meaning that no
        // second state changes.
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = info.info.x11.window;
        request.xclient.message_type = state;
        request.xclient.format = 32;
        request.xclient.data.l[0] = fullscreen ? 1 : 0;  // add, remove
        request.xclient.data.l[1] = static_cast<long>(fullscreen_state);
        request.xclient.data.l[3] = 1;  // from an application
        x.send_event(display, x.default_root_window(display), False,
                     SubstructureRedirectMask | SubstructureNotifyMask, &request);
    }
    // Xlib queues requests, so they are pushed out here, without waiting for a reply.
    x.flush(display);
}

}  // namespace

SDL_Window* open_fullscreen_window(const char* title, std::uint32_t flags) {
    const SDL_Rect bounds = display_bounds(nullptr);
    if (video_driver_is("wayland")) {
        return sdl.CreateWindow(title, bounds.x, bounds.y, bounds.w, bounds.h,
                                flags | SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    // Created hidden so that the state can be set before the first mapping; ShowWindow then maps
    // it.
    SDL_Window* window = sdl.CreateWindow(title, bounds.x, bounds.y, bounds.w, bounds.h,
                                          flags | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (window != nullptr) {
        set_x11_fullscreen_state(window, true, false);
        sdl.ShowWindow(window);
    }
    return window;
}

bool set_desktop_fullscreen(SDL_Window* window, bool fullscreen, SDL_Rect& windowed) {
    if (video_driver_is("wayland")) {
        // SDL restores the geometry itself here, so windowed is left untouched.
        return sdl.SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
    }
    // SDL moves no window that it takes for a full-screen one, and where no
    // window manager runs nothing else does: the window is placed here, and
    // the window manager, where one runs, is asked for its state besides.
    if (fullscreen) {
        // Saved before anything moves. Going full screen twice in a row would overwrite the saved
        // place with the full-screen one.
        sdl.GetWindowPosition(window, &windowed.x, &windowed.y);
        sdl.GetWindowSize(window, &windowed.w, &windowed.h);
        const SDL_Rect bounds = display_bounds(window);
        set_x11_fullscreen_state(window, true, true);
        sdl.SetWindowBordered(window, SDL_FALSE);
        sdl.SetWindowPosition(window, bounds.x, bounds.y);
        sdl.SetWindowSize(window, bounds.w, bounds.h);
        sdl.RaiseWindow(window);
    } else {
        // The state is given up first, then the border returns, and last the saved size and place.
        set_x11_fullscreen_state(window, false, true);
        sdl.SetWindowBordered(window, SDL_TRUE);
        sdl.SetWindowSize(window, windowed.w, windowed.h);
        sdl.SetWindowPosition(window, windowed.x, windowed.y);
    }
    // On this path true says that the steps were issued, not that a window manager granted the
    // state.
    return true;
}
