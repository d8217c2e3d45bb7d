// Which display a full-screen window covers: SHAPEGEN_MONITOR for the
// program's window, --monitor for the viewer. A number counts the displays
// from 1; a name is an output's name as the desktop reports it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/monitor_choice.h"

// The display that wanted names on the desktop SDL's video runs on (started
// already), or nothing with the reason in error. SDL's own names are the
// X11 outputs' (as xrandr lists them); on Wayland, and for X11 clients of
// a Wayland compositor (XWayland), the compositor's output names are
// asked of it besides, and matched to the displays by their position.
std::optional<int> find_display(std::string_view wanted, std::string& error);

// The compositor's output names and places, asked of it on a connection of
// its own; none without a compositor.
std::vector<output_name_at> compositor_output_names();
