// SHAPEGEN's own window on a Wayland compositor, as the run's display.
#pragma once

#include "platform/host/display_backend.h"

extern const display_backend wayland_program_window_display;
