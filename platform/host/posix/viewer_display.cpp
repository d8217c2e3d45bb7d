// The screen viewer's window system, chosen once as its video starts, from a
// table: the first one wanted (wayland_window_wanted for Wayland), X11
// through SDL otherwise.
#include "platform/host/viewer_window.h"

#include "platform/host/posix/sdl/viewer_window.h"
#include "platform/host/posix/wayland/viewer_window.h"
#include "platform/host/posix/wayland/wayland_library.h"

namespace {

// One window system as a row of functions; the public functions at the end of the file forward to
// them. No pointer is tested before its call, so a row must fill every field.
struct viewer_system {
    bool (*wanted)();
    bool (*start)(std::string& message);
    bool (*choose_display)(const std::string& monitor, std::string& message);
    bool (*open)(const char* title, bool fullscreen, std::string& message);
    void (*draw)(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics);
    void (*set_title)(const std::string& title);
    std::string (*title)();
    viewer_wake (*wait)();
    void (*note_changed)();
    void (*close)();
};

// The condition of the last row: it makes the search in start_viewer_video end with a match.
bool always() { return true; }

// Searched from the top, so order is preference: a row placed after the one with always would not
// be reached.
const viewer_system viewer_systems[] = {
    {wayland_window_wanted, start_wayland_viewer, choose_wayland_viewer_display,
     open_wayland_viewer, draw_wayland_viewer, set_wayland_viewer_title, wayland_viewer_title,
     wait_for_wayland_viewer, note_wayland_viewer_changed, close_wayland_viewer},
    {always, start_sdl_viewer, choose_sdl_viewer_display, open_sdl_viewer, draw_sdl_viewer,
     set_sdl_viewer_title, sdl_viewer_title, wait_for_sdl_viewer, note_sdl_viewer_changed,
     close_sdl_viewer},
};

// Points at a row from the beginning, so the forwarding functions need no null check;
// start_viewer_video has to run first for it to be the wanted row.
const viewer_system* chosen = &viewer_systems[0];

}  // namespace

bool start_viewer_video(std::string& message) {
    for (const viewer_system& system : viewer_systems) {
        if (system.wanted()) {
            // Stored before the start, so that later calls reach the same system even if its start
            // fails. A failed start is returned as it is, without trying the next row.
            chosen = &system;
            return chosen->start(message);
        }
    }
    return false;
}

bool choose_viewer_display(const std::string& monitor, std::string& message) {
    return chosen->choose_display(monitor, message);
}

bool open_viewer_window(const char* title, bool fullscreen, std::string& message) {
    return chosen->open(title, fullscreen, message);
}

void draw_viewer_screen(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics) {
    chosen->draw(pixels, palette, graphics);
}

void set_viewer_title(const std::string& title) { chosen->set_title(title); }

std::string viewer_title() { return chosen->title(); }

viewer_wake wait_for_viewer() { return chosen->wait(); }

void note_viewer_screen_changed() { chosen->note_changed(); }

void close_viewer_window() { chosen->close(); }
