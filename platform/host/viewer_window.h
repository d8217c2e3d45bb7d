// The screen viewer's window (shapegen-screen show): resizable or full
// screen, showing a screen as large as fits at 4:3. Alt+Enter switches full
// screen on and off; Escape or closing the window quits. One viewer window
// at a time; every call but note_viewer_screen_changed from one thread.
#pragma once

#include <cstdint>
#include <string>

// Connects to the window system chosen for the run. False, with the reason,
// when no window can be shown: its library cannot be loaded, or there is no
// display.
bool start_viewer_video(std::string& message);

// Chooses the display that the window opens on, by number or name (see
// monitor_choice.h), once the video is started; without it, the first. False, with
// the reason, when there is no such display.
bool choose_viewer_display(const std::string& monitor, std::string& message);

// Opens the window, titled title: three times the 4:3 picture (smaller on a
// small display), or over the whole display in the desktop's full-screen
// state. False, with the reason, when it cannot be opened or drawn in.
bool open_viewer_window(const char* title, bool fullscreen, std::string& message);

// Draws the screen (64000 palette indexes, 256 x RGB 0..63): with graphics
// false it is the text screen, shown black.
void draw_viewer_screen(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics);

// The window's title, replaced.
void set_viewer_title(const std::string& title);
// The title the window was opened with.
std::string viewer_title();

enum class viewer_wake {
    redraw,  // the screen changed, or the desktop wants the window drawn again
    quit,    // Escape, the window closed, or the renderer was lost for good
};

// Blocks until there is something to draw or the viewer is to end. Full
// screen switches are done here.
viewer_wake wait_for_viewer();

// From any thread: the screen has changed, and wait_for_viewer wakes to draw
// it (once, however often this is called before it does).
void note_viewer_screen_changed();

// Closes the window and lets the window system go.
void close_viewer_window();
