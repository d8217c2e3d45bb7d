/*
 * Decides how colours are written and maps a 24-bit colour to the fixed part of the 256-colour
 * palette. Two functions turn a text into a terminal_colours value; the third finds the nearest
 * cube colour channel by channel, then lets a grey replace it only when strictly nearer. The
 * results depend on the arguments alone, with no state kept between calls.
 */
#include "tools/terminal_colours.h"

#include <array>

namespace {

constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};
constexpr int cube_first_index = 16;
constexpr int grey_first_index = 232;
constexpr int grey_count = 24;

constexpr int grey_level(int step) { return 8 + 10 * step; }

// The cube level nearest to a channel (the lower of two as near), as its
// place 0..5. The cube's nearest colour is the nearest level on each channel.
int nearest_cube_step(int value) {
    int best = 0;
    for (int step = 1; step < static_cast<int>(cube_levels.size()); ++step) {
        const int distance = value - cube_levels[static_cast<std::size_t>(step)];
        const int best_distance = value - cube_levels[static_cast<std::size_t>(best)];
        // Being strict, the comparison keeps the lower level on a tie: 115 is 20 away from both 95
        // and 135 and gives step 1.
        if (distance * distance < best_distance * best_distance) {
            best = step;
        }
    }
    return best;
}

int squared_distance(int red, int green, int blue, int to_red, int to_green, int to_blue) {
    return (red - to_red) * (red - to_red) + (green - to_green) * (green - to_green) +
           (blue - to_blue) * (blue - to_blue);
}

}  // namespace

std::optional<terminal_colours> parse_terminal_colours(std::string_view name) {
    if (name == "256") {
        return terminal_colours::palette_256;
    }
    if (name == "truecolor") {
        return terminal_colours::truecolor;
    }
    return std::nullopt;
}

terminal_colours terminal_colours_from_colorterm(const char* colorterm) {
    // A string_view cannot be built from a null pointer, so an unset variable is read as an empty
    // text.
    const std::string_view value = colorterm != nullptr ? colorterm : "";
    return value == "truecolor" || value == "24bit" ? terminal_colours::truecolor
                                                    : terminal_colours::palette_256;
}

std::uint8_t nearest_palette_256_index(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const int r = nearest_cube_step(red);
    const int g = nearest_cube_step(green);
    const int b = nearest_cube_step(blue);
    // Red counts in 36s and green in 6s: 255, 0, 0 has steps 5, 0, 0 and gives 16 + 180 = 196.
    int best_index = cube_first_index + 36 * r + 6 * g + b;
    int best_distance = squared_distance(red, green, blue, cube_levels[static_cast<std::size_t>(r)],
                                         cube_levels[static_cast<std::size_t>(g)],
                                         cube_levels[static_cast<std::size_t>(b)]);
    // The greys come after the cube: one of them is taken only when nearer.
    for (int step = 0; step < grey_count; ++step) {
        const int level = grey_level(step);
        const int distance = squared_distance(red, green, blue, level, level, level);
        // For 128, 128, 128 the cube offers 135 on each channel, a distance of 147, but grey step
        // 12 is exactly 128, so 244 wins.
        if (distance < best_distance) {
            best_distance = distance;
            best_index = grey_first_index + step;
        }
    }
    return static_cast<std::uint8_t>(best_index);
}
