// The screen viewer's window on Windows: not in this build yet. The viewer
// says so when it starts, and shapegen-screen show ends with exit status 1
// before anything else is done.
#include "platform/host/viewer_window.h"

bool start_viewer_video(std::string& message) {
    message = "the window viewer is not in this build for Windows";
    return false;
}

bool choose_viewer_display(const std::string&, std::string& message) {
    message = "the window viewer is not in this build for Windows";
    return false;
}

bool open_viewer_window(const char*, bool, std::string& message) {
    message = "the window viewer is not in this build for Windows";
    return false;
}

void draw_viewer_screen(const std::uint8_t*, const std::uint8_t*, bool) {}

void set_viewer_title(const std::string&) {}

std::string viewer_title() { return {}; }

viewer_wake wait_for_viewer() { return viewer_wake::quit; }

void note_viewer_screen_changed() {}

void close_viewer_window() {}
