#include "platform/host/sdl/window.h"

#include "platform/host/sdl/sdl_library.h"

#include <cstring>
#include <string>

#include "platform/host/sdl/presentation.h"
#include "platform/display.h"

namespace {

SDL_Window* window = nullptr;
presentation shown;
bool on_view = false;     // the desktop has shown the window
bool redraw_due = false;  // uncovered, resized or the renderer was reset
const std::uint8_t* last_pixels = nullptr;
const std::uint8_t* last_palette = nullptr;

// How long presenting waits at most for the desktop to show the window. The
// desktop normally shows it within a frame or two; a window that is never
// shown (another workspace, a locked screen) must not hold up the run.
constexpr Uint32 longest_wait_for_view_ms = 2000;

// X11 tells a window that it is on view with an expose; other drivers may
// not, and there the window is on view once shown.
bool expose_means_on_view() {
    const char* driver = sdl.GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

void redraw() {
    if (shown.renderer == nullptr) {
        return;
    }
    if (last_pixels != nullptr) {
        update_presentation(shown, last_pixels, last_palette, true);
    }
    draw_presentation(shown);
    redraw_due = false;
}

void handle_event(const SDL_Event& event) {
    if (event.type == SDL_WINDOWEVENT) {
        switch (event.window.event) {
            case SDL_WINDOWEVENT_SHOWN:
                if (!expose_means_on_view()) {
                    on_view = true;
                }
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                on_view = true;
                redraw_due = true;
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                redraw_due = true;
                break;
            default:
                break;
        }
    } else if (event.type == SDL_RENDER_TARGETS_RESET) {
        forget_scaled_texture(shown);
        redraw_due = true;
    } else if (event.type == SDL_RENDER_DEVICE_RESET) {
        // Every texture is gone: start the presentation again.
        close_presentation(shown);
        std::string ignored;
        open_presentation(window, renderer_choice::quick_start, shown, ignored);
        redraw_due = shown.renderer != nullptr;
    }
    // Everything else, close requests and keys among it, is ignored: the run
    // is short and the controller expects its records.
}

void handle_pending_events() {
    SDL_Event event;
    while (sdl.PollEvent(&event) == 1) {
        handle_event(event);
    }
}

void give_up_window() {
    close_presentation(shown);
    if (window != nullptr) {
        sdl.DestroyWindow(window);
    }
    window = nullptr;
    sdl.QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

bool open_program_window() {
    if (!load_sdl()) {
        return false;
    }
    // The rest of the program keeps its own signal handling, and the window
    // stays up when another window takes the focus.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The window is drawn by the CPU straight into its own framebuffer: no
    // graphics driver is loaded behind it, which would take longer than the
    // whole run does otherwise.
    sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    quieten_wayland();
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    if (!video_driver_shows_windows()) {
        sdl.QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_Rect desktop{};
    if (sdl.GetDisplayBounds(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) {
        desktop = {0, 0, 640, 480};
    }
    // A borderless window exactly over the desktop: the video mode is never
    // changed, and desktops take such a window for a full-screen one. (Asking
    // the window manager for full screen instead makes SDL wait for its
    // answer, longer than the whole run takes otherwise.)
    window = sdl.CreateWindow("SHAPEGEN", desktop.x, desktop.y, desktop.w, desktop.h,
                              SDL_WINDOW_BORDERLESS);
    if (window == nullptr) {
        give_up_window();
        return false;
    }
    std::string ignored;
    if (!open_presentation(window, renderer_choice::quick_start, shown, ignored)) {
        give_up_window();
        return false;
    }
    sdl.ShowCursor(SDL_DISABLE);
    // No frame yet: drawing the figure takes microseconds, so the first frame
    // presented already holds it (a black frame before it would only double
    // the time to the figure).
    handle_pending_events();
    return true;
}

void present_program_window(const std::uint8_t* pixels, const std::uint8_t* palette) {
    if (window == nullptr) {
        return;
    }
    last_pixels = pixels;
    last_palette = palette;
    handle_pending_events();
    const Uint64 deadline = sdl.GetTicks64() + longest_wait_for_view_ms;
    while (!on_view) {
        const Uint64 now = sdl.GetTicks64();
        if (now >= deadline) {
            break;
        }
        SDL_Event event;
        if (sdl.WaitEventTimeout(&event, static_cast<int>(deadline - now)) == 1) {
            handle_event(event);
        }
    }
    handle_pending_events();
    redraw();
    finish_presentation(shown);
}

void service_program_window() {
    if (window == nullptr) {
        return;
    }
    handle_pending_events();
    if (redraw_due && shown.renderer != nullptr) {
        redraw();
    }
}

void close_program_window() {
    if (window == nullptr) {
        return;
    }
    close_presentation(shown);
    sdl.DestroyWindow(window);
    window = nullptr;
    last_pixels = nullptr;
    last_palette = nullptr;
    on_view = false;
}
