// Shared helpers for the figure tests: scripted random values, pixel sets and
// a runner that draws one figure on a fresh screen.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/display.h"
#include "platform/numbers.h"

namespace figure_test {

using pixel_set = std::set<std::pair<int, int>>;

// The random value k / 2^24, exact as a single.
inline float value_of(std::uint32_t numerator) {
    return static_cast<float>(static_cast<double>(numerator) / 16777216.0);
}

// values, then fill repeated until the script holds count values.
inline std::vector<float> padded(std::vector<float> values, std::size_t count, float fill) {
    while (values.size() < count) values.push_back(fill);
    return values;
}

inline pixel_set row(int y, int x1, int x2) {
    pixel_set pixels;
    for (int x = x1; x <= x2; ++x) pixels.insert({x, y});
    return pixels;
}

inline pixel_set column(int x, int y1, int y2) {
    pixel_set pixels;
    for (int y = y1; y <= y2; ++y) pixels.insert({x, y});
    return pixels;
}

// count pixels from (x, y), each sx across and sy down from the one before.
inline pixel_set diagonal(int x, int y, int sx, int sy, int count) {
    pixel_set pixels;
    for (int i = 0; i < count; ++i) pixels.insert({x + i * sx, y + i * sy});
    return pixels;
}

// The outline of the rectangle with these corners, x1 <= x2 and y1 <= y2.
inline pixel_set outline(int x1, int y1, int x2, int y2) {
    pixel_set pixels = row(y1, x1, x2);
    pixels.merge(row(y2, x1, x2));
    pixels.merge(column(x1, y1, y2));
    pixels.merge(column(x2, y1, y2));
    return pixels;
}

inline pixel_set unite(std::initializer_list<pixel_set> parts) {
    pixel_set all;
    for (const auto& part : parts) all.insert(part.begin(), part.end());
    return all;
}

// Only the pixels on the screen.
inline pixel_set on_screen(const pixel_set& pixels) {
    pixel_set visible;
    for (const auto& pixel : pixels) {
        if (pixel.first >= 0 && pixel.first < screen_width && pixel.second >= 0 &&
            pixel.second < screen_height) {
            visible.insert(pixel);
        }
    }
    return visible;
}

struct drawn_figure {
    pixel_set pixels;
    std::size_t draws = 0;
    bool only_colour_1 = true;
};

// Draws one figure on a screen set up as a run sets it up, with the random
// values taken from the script, and reports what it drew.
inline drawn_figure draw_scripted(void (*generator)(), const std::vector<float>& script) {
    reset_graphics_state();
    set_foreground_colour(1);
    clear_screen();
    script_random_values(script.data(), script.size());
    generator();
    drawn_figure result;
    result.draws = random_draw_count();
    script_random_values(nullptr, 0);
    const std::uint8_t* pixels = screen_pixels();
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const std::uint8_t colour = pixels[y * screen_width + x];
            if (colour != 0) result.pixels.insert({x, y});
            if (colour != 0 && colour != 1) result.only_colour_1 = false;
        }
    }
    return result;
}

// One worked example: a script, the pixels it must give and the number of
// values the figure must draw from it.
struct figure_case {
    std::string name;
    void (*generator)();
    std::vector<float> script;
    std::function<pixel_set()> expected;
    std::size_t draws;
};

inline void check_cases(const std::vector<figure_case>& cases) {
    for (const auto& c : cases) {
        const drawn_figure drawn = draw_scripted(c.generator, c.script);
        EXPECT_EQ(drawn.draws, c.draws) << c.name;
        EXPECT_TRUE(drawn.only_colour_1) << c.name;
        EXPECT_EQ(drawn.pixels, c.expected()) << c.name;
    }
}

}  // namespace figure_test
