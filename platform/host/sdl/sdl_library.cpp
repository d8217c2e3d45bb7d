/*
 * Fills the table of SDL function pointers on the first load_sdl call and remembers the outcome
 * for later ones.
 */
#include "platform/host/sdl/sdl_library.h"

#include <dlfcn.h>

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
        // Stands unless every step below succeeds, so a failed load is not tried again.
        state = load_state::failed;
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr) {
            bool complete = true;
// resolve comes before &&, so the names after a missing one are still looked up.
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
