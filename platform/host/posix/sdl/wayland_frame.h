// Frames for a window of SDL's Wayland driver drawn by the CPU: the picture is
// drawn into an SDL surface (the canvas) and handed to the compositor in
// shared memory (wl_shm), as SDL's X11 driver does with its window
// framebuffer. SDL 2 offers no framebuffer on Wayland, only OpenGL, and
// loading and warming up a graphics driver takes longer than a whole run.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Surface;
struct wl_buffer;
struct wl_callback;
struct wl_display;
struct wl_event_queue;
struct wl_proxy;
struct wl_registry;
struct wl_shm;
struct wl_surface;

struct wayland_frame {
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;         // SDL's surface of the window
    wl_event_queue* queue = nullptr;       // ours, so that SDL never sees our events
    wl_display* queued_display = nullptr;  // the display, its events on our queue
    wl_surface* queued_surface = nullptr;  // the surface, its frame events on our queue
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    wl_buffer* buffer = nullptr;            // the frame last handed over
    wl_callback* frame_callback = nullptr;  // pending until the compositor has shown it
    bool shown = false;                     // the compositor has shown the last frame
    SDL_Surface* canvas = nullptr;          // ARGB8888, the window's size in pixels
    // While the window is being put on view, SDL's xdg_surface and
    // xdg_toplevel are read on a queue of their own, so that each new
    // configuration is seen as it comes: the compositor applies one only
    // with a frame committed after it, which SDL does not always ask for (a
    // new state at the same size).
    wl_event_queue* configure_queue = nullptr;
    wl_proxy* shell_surface = nullptr;  // SDL's xdg_surface
    wl_proxy* toplevel = nullptr;       // SDL's xdg_toplevel
    bool configurations_watched = false;
};

// True when the window is a Wayland surface and shared memory can be had from
// the compositor; the canvas is then made at the window's size.
bool open_wayland_frame(SDL_Window* window, wayland_frame& frame);

// Whether the canvas has the window's current size in pixels.
bool wayland_canvas_fits(SDL_Window* window, const wayland_frame& frame);

// Makes the canvas again at the window's current size; false when it cannot
// be made. A presentation drawing into the old canvas must be closed first.
bool remake_wayland_canvas(SDL_Window* window, wayland_frame& frame);

// Hands the canvas to the compositor as the window's next frame.
void show_wayland_frame(wayland_frame& frame);

// Reads SDL's window configurations on the frame's own queue (watched), or
// gives them back to SDL, with whatever has come for them handed over first.
void watch_wayland_configurations(wayland_frame& frame, bool watched);

enum class wayland_frame_wait {
    shown,       // the compositor has shown the last frame
    configured,  // a new configuration came first (SDL has answered it)
    not_shown,   // the time is up, or no frame is on its way
};

// Waits until the compositor has shown the last frame or, while
// configurations are watched, a new configuration has come, no longer than
// timeout_ms. A configuration sent before the frame was shown counts.
wayland_frame_wait wait_for_wayland_frame(wayland_frame& frame, int timeout_ms);

// Whether the last frame handed over is still waiting to be shown.
bool wayland_frame_on_its_way(const wayland_frame& frame);

// Answers what came in for the frames without waiting.
void service_wayland_frame(wayland_frame& frame);

// Lets the frames go; false when the compositor had broken the connection.
bool close_wayland_frame(wayland_frame& frame);

// Whether the compositor has broken the connection (gone away).
bool wayland_connection_broken(const wayland_frame& frame);

// Before SDL's video starts: whether the compositor that SDL would find (by
// WAYLAND_DISPLAY and XDG_RUNTIME_DIR) answers a round trip within
// timeout_ms, on a connection of its own. True as well when there is no
// compositor to ask: SDL then finds none. SDL's Wayland driver does not
// survive a compositor that stops answering during its start.
bool wayland_compositor_answers(int timeout_ms);
