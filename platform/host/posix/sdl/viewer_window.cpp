/*
 * Shows the viewer's screen in an SDL window and turns desktop events into the two answers its
 * caller acts on: draw again, or quit. Video is started first, then a display is chosen, then the
 * window is opened; all of these steps share the_viewer. After that the caller alternates between
 * waiting and drawing, and a change noted elsewhere reaches the wait as an event of SDL's own
 * queue. No pixels are kept here, so each redraw needs the screen passed in again.
 */
#include "platform/host/viewer_backend.h"

#include <atomic>
#include <cstdio>
#include <optional>

#include "platform/host/posix/sdl/fullscreen.h"
#include "platform/host/posix/sdl/monitor.h"
#include "platform/host/posix/sdl/presentation.h"
#include "platform/host/posix/sdl/sdl_library.h"
#include "platform/host/posix/sdl/window_events.h"

namespace {

// The window and everything about it, owned by this file.
struct viewer_window {
    SDL_Window* window = nullptr;
    int display = 0;  // the display it opens on, from 0
    presentation shown;
    bool fullscreen = false;
    SDL_Rect windowed{};  // where the window was before full screen
    // sdl_set_viewer_title leaves this alone, so sdl_viewer_title keeps returning the title given
    // at opening.
    std::string title;    // as opened
    // The event that note_viewer_screen_changed posts, and whether one is
    // waiting to be taken.
    Uint32 change_event = static_cast<Uint32>(-1);
    std::atomic<bool> change_posted{false};
};

viewer_window the_viewer;

// The initial window: three times the 4:3 picture, smaller on a small display.
void initial_window_size(int display, int& width, int& height) {
    width = 960;
    height = 720;
    SDL_Rect usable{};
    if (sdl.GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // Steps down by 320x240 until both sides fit in nine tenths of the usable area, keeping
        // 4:3. With 1366x728 usable the limits are 1229 and 655: 720 is too high, so the window
        // becomes 640x480. It stops at 320x240 however small the display is, and stays 960x720
        // when the usable area cannot be had.
        while (width > 320 && (width > usable.w * 9 / 10 || height > usable.h * 9 / 10)) {
            width -= 320;
            height -= 240;
        }
    }
}

void switch_fullscreen() {
    // The flag turns only when the switch succeeded, so a refused one leaves it matching the
    // window and the next key press tries the same direction again.
    if (set_desktop_fullscreen(the_viewer.window, !the_viewer.fullscreen, the_viewer.windowed)) {
        the_viewer.fullscreen = !the_viewer.fullscreen;
    }
}

// What one event asks of the viewer: nothing, a redraw, or its end.
enum class event_outcome { nothing, redraw, quit };

event_outcome handle_event(const SDL_Event& event) {
    if (event.type == the_viewer.change_event) {
        // Cleared before the caller redraws: a change noted during the drawing then posts a new
        // event instead of being lost.
        the_viewer.change_posted.store(false);
        return event_outcome::redraw;
    }
    switch (classify_window_event(event)) {
        case window_event::close_requested:
        case window_event::escape_key:
            return event_outcome::quit;
        case window_event::fullscreen_key:
            switch_fullscreen();
            return event_outcome::redraw;
        case window_event::shown:
        case window_event::exposed:
        case window_event::resized:
            return event_outcome::redraw;
        case window_event::render_targets_lost:
            forget_scaled_texture(the_viewer.shown);
            return event_outcome::redraw;
        case window_event::render_device_lost: {
            // The renderer's textures went with the device, so the whole presentation is made
            // again on the same window. Without a new renderer nothing can be drawn, and the
            // viewer ends.
            close_presentation(the_viewer.shown);
            std::string error;
            if (!open_presentation(the_viewer.window, renderer_choice::accelerated,
                                   the_viewer.shown, error)) {
                std::fprintf(stderr, "shapegen-screen: the renderer was lost: %s\n", error.c_str());
                return event_outcome::quit;
            }
            return event_outcome::redraw;
        }
        case window_event::other:
            return event_outcome::nothing;
    }
    return event_outcome::nothing;
}

}  // namespace

namespace {

bool sdl_start_viewer_video(std::string& message) {
    if (!load_sdl()) {
        message = "SDL cannot be loaded";
        return false;
    }
    // The hint, the choice of drivers and the Wayland log handler must all be in place before
    // InitSubSystem, which picks and starts the driver.
    sdl.SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    choose_video_drivers();
    quieten_wayland();
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
        message = sdl.GetError();
        return false;
    }
    if (!video_driver_shows_windows()) {
        message = "no display";
        return false;
    }
    return true;
}

bool sdl_choose_viewer_display(const std::string& monitor, std::string& message) {
    const std::optional<int> found = find_display(monitor, message);
    if (!found) {
        message = "--monitor: " + message;
        return false;
    }
    the_viewer.display = *found;
    return true;
}

bool sdl_open_viewer_window(const char* title, bool fullscreen, std::string& message) {
    const int display = the_viewer.display;
    int width = 0;
    int height = 0;
    initial_window_size(display, width, height);
    the_viewer.title = title;
    // These are not coordinates but SDL's request to centre on that display. They are set for a
    // full-screen start too, so that leaving full screen has a position and size to use.
    the_viewer.windowed = {static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                           static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)), width,
                           height};
    the_viewer.fullscreen = fullscreen;
    the_viewer.window = fullscreen
                            ? open_fullscreen_window(title, SDL_WINDOW_RESIZABLE, display)
                            : sdl.CreateWindow(title, the_viewer.windowed.x, the_viewer.windowed.y,
                                               width, height, SDL_WINDOW_RESIZABLE);
    if (the_viewer.window == nullptr) {
        message = std::string("cannot open a window: ") + sdl.GetError();
        return false;
    }
    sdl.SetWindowMinimumSize(the_viewer.window, 160, 120);
    std::string error;
    if (!open_presentation(the_viewer.window, renderer_choice::accelerated, the_viewer.shown,
                           error)) {
        message = "cannot draw in the window: " + error;
        return false;
    }
    // A plain window is already shown by CreateWindow; the full-screen one is put on view here,
    // once its presentation exists.
    if (fullscreen) {
        show_fullscreen_window(the_viewer.window);
    }
    the_viewer.change_event = sdl.RegisterEvents(1);
    if (the_viewer.change_event == static_cast<Uint32>(-1)) {
        message = sdl.GetError();
        return false;
    }
    return true;
}

void sdl_draw_viewer_screen(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics) {
    update_presentation(the_viewer.shown, pixels, palette, graphics);
    draw_presentation(the_viewer.shown);
}

void sdl_set_viewer_title(const std::string& title) {
    sdl.SetWindowTitle(the_viewer.window, title.c_str());
}

std::string sdl_viewer_title() { return the_viewer.title; }

viewer_wake sdl_wait_for_viewer() {
    for (;;) {
        SDL_Event event;
        if (sdl.WaitEvent(&event) != 1) {
            continue;
        }
        bool redraw = false;
        // Takes everything already queued before returning, so a burst of resize and expose events
        // costs one redraw. A quit returns at once and drops a redraw gathered before it.
        do {
            switch (handle_event(event)) {
                case event_outcome::quit:
                    return viewer_wake::quit;
                case event_outcome::redraw:
                    redraw = true;
                    break;
                case event_outcome::nothing:
                    break;
            }
        } while (sdl.PollEvent(&event) == 1);
        if (redraw) {
            return viewer_wake::redraw;
        }
    }
}

void sdl_note_viewer_screen_changed() {
    // Only the call that turns the flag from false to true posts: three changes before the viewer
    // wakes make one event. The event type must have been registered by sdl_open_viewer_window.
    if (!the_viewer.change_posted.exchange(true)) {
        SDL_Event event{};
        event.type = the_viewer.change_event;
        sdl.PushEvent(&event);
    }
}

void sdl_close_viewer_window() {
    // The presentation goes first because its renderer draws into the window. The null check lets
    // this run when no window was opened.
    close_presentation(the_viewer.shown);
    if (the_viewer.window != nullptr) {
        sdl.DestroyWindow(the_viewer.window);
        the_viewer.window = nullptr;
    }
    sdl.Quit();
}

}  // namespace

const viewer_backend sdl_viewer_window = {
    .start_video = sdl_start_viewer_video,
    .choose_display = sdl_choose_viewer_display,
    .open = sdl_open_viewer_window,
    .draw = sdl_draw_viewer_screen,
    .set_title = sdl_set_viewer_title,
    .title = sdl_viewer_title,
    .wait = sdl_wait_for_viewer,
    .note_screen_changed = sdl_note_viewer_screen_changed,
    .close = sdl_close_viewer_window,
};
