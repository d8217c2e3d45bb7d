// SHAPEGEN's own window: a borderless window over the whole desktop, titled
// "SHAPEGEN", that shows the in-memory screen while the program runs.
#pragma once

#include <cstdint>

// Opens the window, black. False when no window can be shown: no display
// server, or SDL fell back to a headless video driver nobody asked for.
bool open_program_window();

// Shows the screen (64000 palette indexes, 256 x RGB 0..63 palette). Returns
// once the window is on view and a frame holding this screen has been
// presented.
void present_program_window(const std::uint8_t* pixels, const std::uint8_t* palette);

// Answers the desktop while the program waits: redraws the last screen
// presented when the window was uncovered or resized; close requests and
// keys are ignored.
void service_program_window();

// Program end: lets the window go, waiting a bounded time on the display; a
// display lost by then is reported (display_guard.h).
void close_program_window();
