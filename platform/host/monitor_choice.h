// Which display a full-screen window covers: SHAPEGEN_MONITOR for the
// program's window, --monitor for the viewer. A number counts the displays
// from 1; a name is an output's name as the desktop reports it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a display lies in the desktop's layout (its top-left corner), and
// whether the desktop calls it the primary one.
struct display_place {
    int x = 0;
    int y = 0;
    bool primary = false;
};

// The order in which the displays are numbered, whatever order the desktop
// lists them in (sway 1.10 announces its outputs and XWayland 24.1 its
// monitors the last first): the primary display first, then the others from
// left to right, those at one x from top to bottom. For std::stable_sort, so
// that displays at one place keep the desktop's order.
bool numbered_before(const display_place& a, const display_place& b);

// The names that each display goes by, in the order of their numbers.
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
