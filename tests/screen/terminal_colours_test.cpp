// The terminal view's choice of colours: the nearest fixed colour of the
// 256-colour palette, and what COLORTERM and --colors say.
#include <gtest/gtest.h>

#include "tools/terminal_colours.h"

namespace {

// The expected indexes are written as sums to show their place: 16 + 36 * r + 6 * g + b in the
// cube, with steps 0 to 5 for the levels 0, 95, 135, 175, 215 and 255, and 232 + n for the grey 8
// + 10 * n.
TEST(TerminalColours, TheNearestOfThe240FixedColours) {
    struct nearest_case {
        const char* name;
        std::uint8_t red, green, blue;
        int index;
    };
    // Grey 170 is 2 from grey 168 (n = 16) but 5 from the cube's 175. 115 is 20 from both 95 and
    // 135, so the lower index wins, and 116 tips to 135. For 100 100 110 the squared distances
    // decide: 64 + 64 + 4 = 132 to grey 108 against 4 + 4 + 144 = 152 to grey 98; plain sums of
    // differences would pick 98.
    const nearest_case cases[] = {
        {"black: the cube's first, not the user's colour 0", 0, 0, 0, 16},
        {"white: the cube's last", 255, 255, 255, 231},
        {"pure red", 255, 0, 0, 196},
        {"a cube colour exactly", 95, 135, 175, 16 + 36 * 1 + 6 * 2 + 3},
        {"the default palette's blue, 0 0 170", 0, 0, 170, 16 + 3},
        {"the default palette's brown, 170 85 0", 170, 85, 0, 16 + 36 * 3 + 6 * 1},
        {"the default palette's grey, 170 170 170: a grey is nearer", 170, 170, 170, 232 + 16},
        {"dark grey 8: the first grey", 8, 8, 8, 232},
        {"grey 238: the last grey", 238, 238, 238, 255},
        {"near black, 4 4 4: black is as near as grey 8, the lower index wins", 4, 4, 4, 16},
        {"between two levels, 115: the lower of the two as near", 115, 0, 0, 16 + 36 * 1},
        {"just past the middle, 116", 116, 0, 0, 16 + 36 * 2},
        {"a grey between cube greys, 50 50 50", 50, 50, 50, 232 + 4},
        {"almost grey but tinted, 100 100 110: grey 108", 100, 100, 110, 232 + 10},
        {"orange 255 130 0", 255, 130, 0, 16 + 36 * 5 + 6 * 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_palette_256_index(c.red, c.green, c.blue), c.index) << c.name;
    }
}

TEST(TerminalColours, WhatTheTerminalSaysAndWhatTheCommandLineChooses) {
    struct environment_case {
        const char* colorterm;  // nullptr: unset
        terminal_colours colours;
    };
    // The match is exact, in case and spelling, and whatever isn't recognised, unset and empty
    // included, falls back to the palette.
    const environment_case environments[] = {
        {nullptr, terminal_colours::palette_256},      {"", terminal_colours::palette_256},
        {"truecolor", terminal_colours::truecolor},    {"24bit", terminal_colours::truecolor},
        {"256color", terminal_colours::palette_256},   {"TRUECOLOR", terminal_colours::palette_256},
        {"truecolour", terminal_colours::palette_256},
    };
    for (const auto& c : environments) {
        EXPECT_EQ(terminal_colours_from_colorterm(c.colorterm), c.colours)
            << "COLORTERM " << (c.colorterm != nullptr ? c.colorterm : "unset");
    }
    struct option_case {
        const char* value;
        std::optional<terminal_colours> colours;
    };
    // Unlike COLORTERM, an unknown value gives no choice at all instead of a fallback, so the
    // caller can tell a wrong option from a right one. "24bit" is taken from the environment but
    // not here.
    const option_case options[] = {
        {"256", terminal_colours::palette_256},
        {"truecolor", terminal_colours::truecolor},
        {"24bit", std::nullopt},
        {"", std::nullopt},
        {"16", std::nullopt},
    };
    for (const auto& c : options) {
        EXPECT_EQ(parse_terminal_colours(c.value), c.colours) << "--colors " << c.value;
    }
}

}  // namespace
