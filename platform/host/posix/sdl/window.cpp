#include "platform/host/posix/sdl/window.h"

#include "platform/host/posix/sdl/sdl_library.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/display.h"
#include "platform/host/posix/sdl/display_guard.h"
#include "platform/host/posix/sdl/fullscreen.h"
#include "platform/host/posix/sdl/monitor.h"
#include "platform/host/posix/sdl/presentation.h"
#include "platform/host/posix/sdl/wayland_frame.h"
#include "platform/host/posix/sdl/window_events.h"

namespace {

// The window and everything about it, owned by this file.
struct program_window {
    SDL_Window* window = nullptr;
    presentation shown;
    // On Wayland the frames are drawn into the canvas of a wayland_frame and
    // handed to the compositor by the program (SDL would need OpenGL for them).
    wayland_frame frame;
    bool own_frames = false;
    bool on_view = false;     // the desktop has shown the window
    bool redraw_due = false;  // uncovered, resized or the renderer was reset
    // The screen last presented, drawn again when the desktop asks.
    const std::uint8_t* last_pixels = nullptr;
    const std::uint8_t* last_palette = nullptr;
};

program_window the_window;

// How long presenting waits at most for the desktop to show the window. The
// desktop normally shows it within a frame or two; a window that is never
// shown (another workspace, a locked screen) must not hold up the run.
constexpr Uint32 longest_wait_for_view_ms = 2000;

// How long any other call into the display may wait for the server. It
// answers within milliseconds; one that has not answered after this is not
// going to (stopped, frozen).
constexpr int longest_display_silence_ms = 3000;

// How the window learns that it is on view: on X11 from its first expose,
// with frames of its own on Wayland once the compositor has shown one, and
// elsewhere once it is shown.
bool expose_means_on_view() { return video_driver_is("x11"); }

bool open_window_presentation() {
    std::string ignored;
    if (the_window.own_frames) {
        return open_canvas_presentation(the_window.frame.canvas, the_window.shown, ignored);
    }
    return open_presentation(the_window.window, renderer_choice::quick_start, the_window.shown,
                             ignored);
}

void redraw() {
    if (the_window.own_frames && !wayland_canvas_fits(the_window.window, the_window.frame)) {
        // A new size: a canvas to match, and a presentation drawing into it.
        close_presentation(the_window.shown);
        if (!remake_wayland_canvas(the_window.window, the_window.frame) ||
            !open_window_presentation()) {
            return;
        }
    }
    if (the_window.shown.renderer == nullptr) {
        return;
    }
    if (the_window.last_pixels != nullptr) {
        update_presentation(the_window.shown, the_window.last_pixels, the_window.last_palette,
                            true);
    }
    draw_presentation(the_window.shown);
    if (the_window.own_frames) {
        show_wayland_frame(the_window.frame);
    }
    the_window.redraw_due = false;
}

void handle_event(const SDL_Event& event) {
    switch (classify_window_event(event)) {
        case window_event::shown:
            if (!expose_means_on_view() && !the_window.own_frames) {
                the_window.on_view = true;
            }
            break;
        case window_event::exposed:
            the_window.on_view = true;
            the_window.redraw_due = true;
            break;
        case window_event::resized:
            the_window.redraw_due = true;
            break;
        case window_event::render_targets_lost:
            forget_scaled_texture(the_window.shown);
            the_window.redraw_due = true;
            break;
        case window_event::render_device_lost:
            // Every texture is gone: start the presentation again.
            close_presentation(the_window.shown);
            the_window.redraw_due = open_window_presentation();
            break;
        default:
            // Close requests and keys are ignored: the run is short and the
            // controller expects its records.
            break;
    }
}

void handle_pending_events() {
    SDL_Event event;
    while (sdl.PollEvent(&event) == 1) {
        handle_event(event);
    }
}

// The display of SHAPEGEN_MONITOR, the first without it. One that does not
// exist is a display without the mode: the run reports that as ever, and
// standard error says why.
std::optional<int> chosen_display() {
    const char* wanted = std::getenv("SHAPEGEN_MONITOR");
    if (wanted == nullptr || wanted[0] == '\0') {
        return 0;
    }
    std::string error;
    const std::optional<int> display = find_display(wanted, error);
    if (!display) {
        std::fprintf(stderr, "shapegen: SHAPEGEN_MONITOR: %s\n", error.c_str());
    }
    return display;
}

// Presents the last screen, waiting for the desktop to show the window.
void present_until_on_view();
// Lets whatever there is of the window go: its presentation, its frames on
// Wayland and the window itself.
void close_window();

// A set-up that cannot be finished: the window goes, and SDL's video with it.
void give_up_window() {
    close_window();
    if (!display_lost()) {
        sdl.QuitSubSystem(SDL_INIT_VIDEO);
    }
    the_window = {};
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
    choose_video_drivers();
    quieten_wayland();
    if (!start_display_guard()) {
        return false;
    }
    // The set-up as a whole, from the connection to the first events read.
    const bounded_display_wait set_up(longest_display_silence_ms);
    if ((wayland_may_be_tried() && !wayland_compositor_answers(longest_display_silence_ms)) ||
        start_video_for_one_frame() != 0) {
        return false;
    }
    if (!video_driver_shows_windows()) {
        give_up_window();
        return false;
    }
    // The desktop's full-screen state, undecorated, over the display chosen.
    const std::optional<int> display = chosen_display();
    if (!display) {
        give_up_window();
        return false;
    }
    the_window.window = open_fullscreen_window("SHAPEGEN", 0, *display);
    if (the_window.window == nullptr) {
        give_up_window();
        return false;
    }
    the_window.own_frames =
        video_driver_is("wayland") && open_wayland_frame(the_window.window, the_window.frame);
    if (!open_window_presentation()) {
        give_up_window();
        return false;
    }
    show_fullscreen_window(the_window.window);
    sdl.ShowCursor(SDL_DISABLE);
    // No frame yet: drawing the figure takes microseconds, so the first frame
    // presented already holds it (a black frame before it would only double
    // the time to the figure).
    handle_pending_events();
    if (display_lost()) {
        give_up_window();
        return false;
    }
    guard_window_connection(the_window.window);
    return true;
}

void present_program_window(const std::uint8_t* pixels, const std::uint8_t* palette) {
    if (the_window.window == nullptr) {
        return;
    }
    the_window.last_pixels = pixels;
    the_window.last_palette = palette;
    // A display lost from here on leaves the figure drawn and the step whole.
    if (!while_display_answers(
            static_cast<int>(longest_wait_for_view_ms) + longest_display_silence_ms,
            present_until_on_view)) {
        report_lost_display();
    }
}

namespace {

void present_until_on_view() {
    handle_pending_events();
    const Uint64 deadline = sdl.GetTicks64() + longest_wait_for_view_ms;
    if (the_window.own_frames) {
        // On view once the compositor has shown a frame holding the screen in
        // the window's latest configuration: compositors may put a new window
        // into its state only once its first frame came (sway makes it full
        // screen then), and each new configuration takes a frame committed
        // after it. The first frame's callback is not taken for the window on
        // view either: sway answers it as it maps the window, before the
        // window is on the output and before it has sent the full-screen
        // configuration.
        watch_wayland_configurations(the_window.frame, true);
        redraw();
        bool first_frame = true;
        for (;;) {
            const Uint64 now = sdl.GetTicks64();
            const wayland_frame_wait waited =
                now < deadline
                    ? wait_for_wayland_frame(the_window.frame, static_cast<int>(deadline - now))
                    : wayland_frame_wait::not_shown;
            handle_pending_events();
            if (wayland_connection_broken(the_window.frame)) {
                note_display_connection_closed();
            }
            const bool shown = waited == wayland_frame_wait::shown;
            if (waited == wayland_frame_wait::configured || (shown && first_frame)) {
                the_window.redraw_due = true;
            }
            first_frame = first_frame && !shown;
            const bool frame_to_wait_for =
                the_window.redraw_due || (!shown && wayland_frame_on_its_way(the_window.frame));
            if (display_lost() || sdl.GetTicks64() >= deadline || !frame_to_wait_for) {
                the_window.on_view = the_window.on_view || shown;
                break;
            }
            if (the_window.redraw_due) {
                // The canvas holds the figure at the window's size already
                // unless the size changed: drawing it again would only take
                // time.
                if (wayland_canvas_fits(the_window.window, the_window.frame)) {
                    show_wayland_frame(the_window.frame);
                    the_window.redraw_due = false;
                } else {
                    redraw();
                }
                if (!wayland_frame_on_its_way(the_window.frame)) {
                    break;  // no frame could be handed over
                }
            }
        }
        watch_wayland_configurations(the_window.frame, false);
        return;
    }
    while (!the_window.on_view && !display_lost()) {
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
    if (display_lost()) {
        return;
    }
    redraw();
    finish_presentation(the_window.shown);
}

}  // namespace

void service_program_window() {
    if (the_window.window == nullptr || display_lost()) {
        return;
    }
    const auto answer_desktop = [] {
        handle_pending_events();
        if (the_window.own_frames) {
            service_wayland_frame(the_window.frame);
        }
        if (the_window.redraw_due && !display_lost()) {
            redraw();
        }
    };
    if (!while_display_answers(longest_display_silence_ms, answer_desktop)) {
        report_lost_display();
    }
}

void close_program_window() {
    if (the_window.window == nullptr) {
        return;
    }
    while_display_answers(longest_display_silence_ms, close_window);
    report_lost_display();
    the_window = {};
}

namespace {

void close_window() {
    if (display_lost()) {
        return;  // nothing more is asked of the server: the process ends without it
    }
    close_presentation(the_window.shown);
    if (the_window.own_frames) {
        const bool whole = close_wayland_frame(the_window.frame);
        the_window.own_frames = false;
        if (!whole) {
            // A compositor that went away leaves libwayland's connection
            // broken; SDL only posts a quit event for it.
            note_display_connection_closed();
            return;
        }
    }
    if (the_window.window != nullptr && !display_lost()) {
        sdl.DestroyWindow(the_window.window);
    }
}

}  // namespace
