/*
 * Sorts one SDL event into a window_event by its type, then by its key or window sub-event,
 * keeping no state, so that callers switch on the meaning alone and whatever has none here comes
 * back as other.
 */
#include "platform/host/posix/sdl/window_events.h"

window_event classify_window_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            return window_event::close_requested;
        case SDL_KEYDOWN: {
            const SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_ESCAPE) {
                return window_event::escape_key;
            }
            // KMOD_ALT holds the bits of both Alt keys, so either one will do. Held down, the keys
            // give fullscreen_key once: the repeats that follow have a nonzero repeat and end as
            // other.
            if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) &&
                (event.key.keysym.mod & KMOD_ALT) != 0 && event.key.repeat == 0) {
                return window_event::fullscreen_key;
            }
            return window_event::other;
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_SHOWN:
                    return window_event::shown;
                case SDL_WINDOWEVENT_EXPOSED:
                    return window_event::exposed;
                // SDL follows this with SDL_WINDOWEVENT_RESIZED when the size was changed from
                // outside; that one falls to other, so one change is not counted twice.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    return window_event::resized;
                case SDL_WINDOWEVENT_CLOSE:
                    return window_event::close_requested;
                default:
                    return window_event::other;
            }
        case SDL_RENDER_TARGETS_RESET:
            return window_event::render_targets_lost;
        case SDL_RENDER_DEVICE_RESET:
            return window_event::render_device_lost;
        default:
            return window_event::other;
    }
}
