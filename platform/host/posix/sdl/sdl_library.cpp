#include "platform/host/posix/sdl/sdl_library.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>
#include <string>

sdl_library sdl;

namespace {

enum class load_state { not_tried, loaded, failed };
load_state state = load_state::not_tried;

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace

bool load_sdl() {
    if (state == load_state::not_tried) {
        state = load_state::failed;
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr) {
            bool complete = true;
#define SHAPEGEN_SDL_RESOLVE(name) complete = resolve(library, "SDL_" #name, sdl.name) && complete;
            SHAPEGEN_SDL_FUNCTIONS(SHAPEGEN_SDL_RESOLVE)
#undef SHAPEGEN_SDL_RESOLVE
            if (complete) {
                state = load_state::loaded;
            }
        }
    }
    return state == load_state::loaded;
}

void quieten_wayland() {
    const char* runtime_directory = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_directory != nullptr && runtime_directory[0] == '/') {
        return;
    }
    void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (wayland == nullptr) {
        return;
    }
    using log_handler = void (*)(const char*, std::va_list);
    const auto set_handler =
        reinterpret_cast<void (*)(log_handler)>(dlsym(wayland, "wl_log_set_handler_client"));
    if (set_handler != nullptr) {
        set_handler([](const char*, std::va_list) {});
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
        s.was_set = given != nullptr;
        s.before = s.was_set ? given : "";
        setenv(s.variable, s.value, 1);
    }
    const int started = sdl.InitSubSystem(SDL_INIT_VIDEO);
    for (const auto& s : settings) {
        if (s.was_set) {
            setenv(s.variable, s.before.c_str(), 1);
        } else {
            unsetenv(s.variable);
        }
    }
    return started;
}
