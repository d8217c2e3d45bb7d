// A real display behind the in-memory screen (display.h): the shared screen
// file, or SHAPEGEN's own window. video.cpp drives whichever the run uses
// through this one interface.
#pragma once

#include <chrono>
#include <cstdint>

// How long a window's present waits at most for the desktop to put the
// window on view, which it may never do (another workspace, a locked
// screen): the run is not held up.
inline constexpr std::chrono::milliseconds longest_wait_for_view{2000};

// How long a window system's server may take to answer, or to take what is
// written to it. It answers within milliseconds; one that has not after this
// is not going to (stopped, frozen).
inline constexpr std::chrono::milliseconds longest_display_silence{3000};

struct display_backend {
    // Takes the display over. False when it cannot show the 320 x 200 mode
    // with 256 colours; the display is then left as it was.
    bool (*open)();
    // The mode set-up on the display: the 320 x 200 mode, the given palette
    // and every pixel 0. False when the display can no longer take it; it has
    // then been let go. Null for a display that open already leaves so.
    bool (*set_graphics_mode)(const std::uint8_t* palette);
    // Shows the screen (64000 palette indexes, 256 x RGB 0..63) and returns
    // once it is on view. False when the display can no longer show it.
    bool (*present)(const std::uint8_t* pixels, const std::uint8_t* palette);
    // Program end: the mode the display had before open, if it was another
    // one, then the display is let go.
    void (*restore)();
    // From the handler of a signal that ends the run, async-signal-safe: the
    // part of restore that would outlive the process. Null when the
    // process's end is enough.
    void (*restore_on_signal)();
    // While the program waits for a key: answers the desktop. Null for a
    // display with nothing to answer.
    void (*service)();
};

// The screen file that SHAPEGEN_SCREEN names (docs/screen-file.md), or null
// when it names none. It is never created here: one that is missing or is not
// a screen file cannot be opened.
const display_backend* screen_file_display();

// SHAPEGEN's own window over the whole desktop.
extern const display_backend program_window_display;
