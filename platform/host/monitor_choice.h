// Which display a full-screen window covers: SHAPEGEN_MONITOR for the
// program's window, --monitor for the viewer. A number counts the displays
// from 1; a name is an output's name as the desktop reports it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The names that each display goes by, in the desktop's order of the displays.
using display_names = std::vector<std::vector<std::string>>;

// The display (from 0) that wanted names: a number from 1 to the count, or
// one of a display's names. Nothing when there is no such display.
std::optional<int> pick_display(std::string_view wanted, const display_names& names);

// The displays as a message lists them: "1 (HEADLESS-1), 2 (HEADLESS-2)".
std::string describe_displays(const display_names& names);

// An output's name as a compositor gives it, at its place in the layout: for
// the displays of an X server under XWayland.
struct output_name_at {
    std::string name;
    int x = 0;
    int y = 0;
};
using output_names_source = std::vector<output_name_at> (*)();
