// libwayland-client, taken at run time through the loader, never linked: a
// run on a screen file, or on X11, loads nothing of Wayland's.
//
// The protocols' code is generated with wayland-scanner: the interfaces
// (wl_surface_interface, xdg_toplevel_interface, ...) are the program's own
// objects, and the requests are the generated inline functions, which call a
// handful of libwayland's wl_proxy_* functions. Those few are defined here,
// each forwarding to the loaded library. The variadic one,
// wl_proxy_marshal_flags, cannot be forwarded as it is: its arguments are
// read by the request's signature, found through the interface of the
// proxy's class (wl_proxy_get_class), and handed on as an array to
// wl_proxy_marshal_array_flags. So every request goes through libwayland's
// own marshalling, and the generated code is used unchanged.
#pragma once

#include <wayland-client-core.h>

#include "platform/host/posix/loader/loaded_library.h"

#define SHAPEGEN_WAYLAND_SYMBOLS(SYMBOL)   \
    SYMBOL(wl_, display_connect)           \
    SYMBOL(wl_, display_disconnect)        \
    SYMBOL(wl_, display_get_fd)            \
    SYMBOL(wl_, display_get_error)         \
    SYMBOL(wl_, display_prepare_read)      \
    SYMBOL(wl_, display_cancel_read)       \
    SYMBOL(wl_, display_read_events)       \
    SYMBOL(wl_, display_dispatch_pending)  \
    SYMBOL(wl_, display_flush)             \
    SYMBOL(wl_, proxy_marshal_array_flags) \
    SYMBOL(wl_, proxy_add_listener)        \
    SYMBOL(wl_, proxy_destroy)             \
    SYMBOL(wl_, proxy_get_version)         \
    SYMBOL(wl_, proxy_get_class)           \
    SYMBOL(wl_, proxy_set_user_data)       \
    SYMBOL(wl_, proxy_get_user_data)       \
    SYMBOL(wl_, log_set_handler_client)

struct wayland_library {
    static constexpr library_file file{"libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_WAYLAND_SYMBOLS)
};

// The library, loaded once for the run; its log handler says nothing (its
// messages, such as a runtime directory that is not set, are not the
// program's). Null when it cannot be loaded.
const wayland_library* load_wayland();

// Whether libwayland could find a compositor at all, so that it is never
// asked to look for one where it would only say on standard error that it
// cannot: WAYLAND_SOCKET, an absolute WAYLAND_DISPLAY, or a WAYLAND_DISPLAY
// in an absolute XDG_RUNTIME_DIR.
bool wayland_compositor_reachable();
