// SHAPEGEN's own window and the viewer with no display at all, as asked for
// by SDL_VIDEODRIVER's headless names (offscreen, dummy): every call
// succeeds and nothing is shown. The viewer still follows its file and ends
// on SIGINT or SIGTERM.
#pragma once

#include "platform/host/display_backend.h"

extern const display_backend headless_program_window_display;
