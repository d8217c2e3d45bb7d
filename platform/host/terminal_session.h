// The terminal on standard output as shapegen-screen's terminal view uses it,
// one host's part each (posix/terminal_session.cpp, windows/...): the
// terminal taken over and given back, its size, the text written to it, and
// the one wait for what the view does next. What the view draws is the
// tools' own (tools/terminal_view.cpp, tools/terminal_picture.h).
#pragma once

#include <string>
#include <string_view>

struct terminal_size {
    int columns = 0;
    int rows = 0;
    // The terminal's size in pixels, 0 when it does not say.
    int width_px = 0;
    int height_px = 0;
};

enum class terminal_wake {
    screen_changed,  // the screen file's watcher told of a change
    size_changed,    // the terminal changed size, or has to be drawn again
    quit,            // q or Escape, or what ends the program
};

// Takes the terminal over: the alternate screen, no cursor, no wrapping,
// keys one by one without echo from standard input when that is the
// terminal; what would end the program is held for the wait. Call before any
// other thread starts. False, with the reason, when the terminal cannot be
// used.
bool open_terminal_session(std::string& error);

// The terminal's size now; false, with the reason, when it cannot be told.
bool terminal_session_size(terminal_size& size, std::string& error);

// Writes all of the text to the terminal; false, with the reason, when it
// cannot.
bool write_to_terminal_session(std::string_view text, std::string& error);

// From any thread: the screen has changed (the wait wakes with
// screen_changed).
void post_terminal_screen_change();

// Blocks until there is something to do.
terminal_wake wait_for_terminal_session();

// Gives the terminal back as it was (its screen, its cursor and its modes).
// When what ended the view would have ended the program (a signal, a
// console's control event), the program then ends as it would have.
void close_terminal_session();

// Whether standard error is the terminal (where the view's messages are
// left out).
bool standard_error_is_terminal();
