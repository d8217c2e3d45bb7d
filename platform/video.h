// The real display behind the in-memory screen: the shared screen file named by
// SHAPEGEN_SCREEN, or else SHAPEGEN's own window. At the program's end the
// display is set back to the mode it had at start, if that was another one
// (which clears the screen), and let go.
#pragma once

// Switches the display to the 320 x 200 mode with 256 colours and resets the
// in-memory screen (display.h). A display that cannot show the mode ends the
// run with "Illegal function call".
void set_graphics_mode();

// Makes the framebuffer as it stands visible on the display, and returns only
// once it is: the figure has been seen before the run goes on.
void present_screen();
