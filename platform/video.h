// The real display behind the in-memory screen: the shared screen file named by
// SHAPEGEN_SCREEN, or else SHAPEGEN's own window.
#pragma once

// Switches the display to the 320 x 200 mode with 256 colours and resets the
// in-memory screen (display.h). A display that cannot show the mode ends the
// run with "Illegal function call".
void set_graphics_mode();

// Makes the framebuffer as it stands visible on the display, and returns only
// once it is: the figure has been seen before the run goes on.
void present_screen();

// Program end: if this run set the graphics mode and the start-up mode was
// different, the start-up mode is set again (which clears the screen). Closes
// the display. Does nothing when the display was never used.
void restore_display();

// From a signal handler: sets the start-up mode again on a screen file, as
// restore_display does, and nothing more (a window closes with the process).
// Async-signal-safe.
void restore_display_on_signal();

// Keeps the display answering while the program waits (the key prompt of the
// error report): a window is redrawn when the desktop asks for it.
void service_display();
