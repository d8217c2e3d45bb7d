#include "platform/video.h"

#include "platform/display.h"
#include "platform/runtime.h"

// Placeholder: no display yet, so the mode cannot be shown.
void set_graphics_mode() { fail_run("Illegal function call", {0x1A2F, 0x0210}); }
void present_screen() {}
void restore_display() {}
void service_display() {}
