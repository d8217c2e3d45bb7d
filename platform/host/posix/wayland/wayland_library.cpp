/*
 * Fills one table of libwayland-client's functions at run time and sends the generated protocol
 * code's calls through it. The table is shared by the whole file, so load_wayland must have
 * succeeded before any request is made or proxy touched. Plain calls pass straight on, while a
 * request's variable arguments are first gathered into an array by its signature. The check for a
 * reachable compositor reads only the environment and needs no library.
 */
#include "platform/host/posix/wayland/wayland_library.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <wayland-client-protocol.h>
#include <xdg-output-client-protocol.h>
#include <xdg-shell-client-protocol.h>

namespace {

wayland_library wl;

// The interfaces whose requests the program makes, found by name.
const wl_interface* const interfaces[] = {
    &wl_display_interface,     &wl_registry_interface,  &wl_compositor_interface,
    &wl_surface_interface,     &wl_shm_interface,       &wl_shm_pool_interface,
    &wl_buffer_interface,      &wl_callback_interface,  &wl_output_interface,
    &wl_seat_interface,        &wl_keyboard_interface,  &xdg_wm_base_interface,
    &xdg_surface_interface,    &xdg_toplevel_interface, &zxdg_output_manager_v1_interface,
    &zxdg_output_v1_interface,
};

// Compares names, not addresses: the class name comes from libwayland as a string. Null when the
// name is not in the table, so an interface whose requests are newly used must be added there.
const wl_interface* interface_named(const char* name) {
    for (const wl_interface* interface : interfaces) {
        if (std::strcmp(interface->name, name) == 0) {
            return interface;
        }
    }
    return nullptr;
}

constexpr int most_arguments = 20;  // libwayland's own bound on a message

}  // namespace

const wayland_library* load_wayland() {
    // Runs once, at the first call; a failure is remembered too, and later calls return null
    // without trying again.
    static const bool loaded = [] {
        if (!load_library(wl)) {
            return false;
        }
        wl.log_set_handler_client([](const char*, std::va_list) {});
        return true;
    }();
    return loaded ? &wl : nullptr;
}

bool wayland_compositor_reachable() {
    const char* socket = std::getenv("WAYLAND_SOCKET");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime_directory = std::getenv("XDG_RUNTIME_DIR");
    if (socket != nullptr && socket[0] != '\0') {
        return true;
    }
    // An absolute WAYLAND_DISPLAY needs no runtime directory. Otherwise an absolute
    // XDG_RUNTIME_DIR is enough, even with WAYLAND_DISPLAY unset, as libwayland then falls back to
    // a default name.
    const bool absolute = display != nullptr && display[0] == '/';
    return absolute || (runtime_directory != nullptr && runtime_directory[0] == '/');
}

// The functions that the generated requests call, over the loaded library.
extern "C" {

wl_proxy* wl_proxy_marshal_flags(wl_proxy* proxy, std::uint32_t opcode,
                                 const wl_interface* interface, std::uint32_t version,
                                 std::uint32_t flags, ...) {
    const wl_interface* own = interface_named(wl.proxy_get_class(proxy));
    // The opcode indexes the interface's request table, so it is checked before the signature is
    // read.
    if (own == nullptr || opcode >= static_cast<std::uint32_t>(own->method_count)) {
        return nullptr;
    }
    const char* signature = own->methods[opcode].signature;
    wl_argument arguments[most_arguments] = {};
    int count = 0;
    std::va_list given;
    va_start(given, flags);
    // Each letter takes one argument of its own type, in order. With "?o" the '?' is passed over
    // and the object lands in arguments[0]; "niiiiu" fills six entries.
    for (const char* type = signature; *type != '\0' && count < most_arguments; ++type) {
        wl_argument& argument = arguments[count];
        switch (*type) {
            case 'i':
                argument.i = va_arg(given, std::int32_t);
                break;
            case 'u':
                argument.u = va_arg(given, std::uint32_t);
                break;
            case 'f':
                argument.f = va_arg(given, wl_fixed_t);
                break;
            case 's':
                argument.s = va_arg(given, const char*);
                break;
            case 'o':
                argument.o = va_arg(given, wl_object*);
                break;
            // A new object's place: the generated code passes null here, and libwayland puts in
            // the proxy it creates from interface.
            case 'n':
                argument.o = va_arg(given, wl_object*);
                break;
            case 'a':
                argument.a = va_arg(given, wl_array*);
                break;
            case 'h':
                argument.h = va_arg(given, std::int32_t);
                break;
            default:
                // Goes on with the next letter without reaching ++count, so no entry is left
                // empty.
                continue;  // the version it is new in, or '?' for nullable
        }
        ++count;
    }
    va_end(given);
    return wl.proxy_marshal_array_flags(proxy, opcode, interface, version, flags, arguments);
}

int wl_proxy_add_listener(wl_proxy* proxy, void (**implementation)(void), void* data) {
    return wl.proxy_add_listener(proxy, implementation, data);
}

void wl_proxy_destroy(wl_proxy* proxy) { wl.proxy_destroy(proxy); }

std::uint32_t wl_proxy_get_version(wl_proxy* proxy) { return wl.proxy_get_version(proxy); }

void wl_proxy_set_user_data(wl_proxy* proxy, void* user_data) {
    wl.proxy_set_user_data(proxy, user_data);
}

void* wl_proxy_get_user_data(wl_proxy* proxy) { return wl.proxy_get_user_data(proxy); }

}  // extern "C"
