/*
 * Holds the one table of SDL functions that the program calls through, and starts SDL's video
 * under a temporary environment. load_sdl has to succeed first, since start_video_for_one_frame
 * and video_driver_is call through that table.
 */
#include "platform/host/posix/sdl/sdl_library.h"

#include "platform/host/posix/sdl/presentation.h"

#include <wayland-client-core.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

sdl_library sdl;

bool load_sdl() {
    // Loading is tried once; later calls return the first result, a failure included.
    static const bool loaded = load_library(sdl);
    return loaded;
}

namespace {

// libwayland-client's log handler alone.
#define SHAPEGEN_WAYLAND_LOG_SYMBOLS(SYMBOL) SYMBOL(wl_, log_set_handler_client)

struct wayland_log_library {
    static constexpr library_file file{wayland_client_soname, RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SHAPEGEN_WAYLAND_LOG_SYMBOLS)
};

}  // namespace

void quieten_wayland() {
    if (!wayland_may_be_tried()) {
        return;
    }
    if (wayland_log_library wayland; load_library(wayland)) {
        // Replaces the handler that prints to standard error with one that drops the message.
        wayland.log_set_handler_client([](const char*, std::va_list) {});
    }
}

int start_video_for_one_frame() {
    struct setting {
        const char* variable;
        const char* value;
        bool was_set;
        std::string before;
    };
    // An address of a kind libdbus does not know: the connection fails at
    // once, and nothing is started or looked for.
    setting settings[] = {{"DBUS_SESSION_BUS_ADDRESS", "disabled:", false, {}},
                          {"XMODIFIERS", "@im=none", false, {}},
                          {"LC_ALL", "C", false, {}}};
    for (auto& s : settings) {
        const char* given = std::getenv(s.variable);
        // Kept apart from the text so that a variable set to nothing is restored as empty and not
        // removed.
        s.was_set = given != nullptr;
        s.before = s.was_set ? given : "";
        setenv(s.variable, s.value, 1);
    }
    const int started = sdl.InitSubSystem(SDL_INIT_VIDEO);
    // Restored whether or not SDL started, so the rest of the program sees its own environment
    // again.
    for (const auto& s : settings) {
        if (s.was_set) {
            setenv(s.variable, s.before.c_str(), 1);
        } else {
            unsetenv(s.variable);
        }
    }
    return started;
}

bool video_driver_is(const char* name) {
    const char* driver = sdl.GetCurrentVideoDriver();
    // SDL gives null while no video driver is running, which matches no name.
    return driver != nullptr && std::strcmp(driver, name) == 0;
}
