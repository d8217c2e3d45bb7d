// Shared helpers for the figure tests: scripted random values, pixel sets and
// a runner that draws one figure on a fresh screen, by its generator and by
// its figure number.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "figures/figures.h"
#include "platform/display.h"
#include "support/pixel_sets.h"
#include "support/scripted_random.h"

namespace figure_test {

using namespace pixel_sets;

// The random value k / 2^24, exact as a single.
inline float value_of(std::uint32_t numerator) {
    return static_cast<float>(static_cast<double>(numerator) / 16777216.0);
}

// The smallest first value that gives this figure number.
inline float first_value_of_figure(int number) {
    return value_of(
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(number - 1) * 16777216U + 11) / 12));
}

// values, then fill repeated until the script holds count values.
inline std::vector<float> padded(std::vector<float> values, std::size_t count, float fill) {
    while (values.size() < count) values.push_back(fill);
    return values;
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
    clear_screen();
    script_random_values(script.data(), script.size());
    generator();
    drawn_figure result;
    result.draws = random_draw_count();
    script_random_values(nullptr, 0);
    result.pixels = lit_pixels();
    result.only_colour_1 = only_colour(1);
    return result;
}

// Draws the figure that a run draws when the first random value gives this
// figure number and the script follows it, as a run draws it after the
// graphics mode's set-up.
struct numbered_figure {
    drawn_figure drawn;
    int number = 0;
};

inline numbered_figure draw_scripted_number(int number, const std::vector<float>& script) {
    std::vector<float> values = {first_value_of_figure(number)};
    values.insert(values.end(), script.begin(), script.end());
    reset_graphics_state();
    script_random_values(values.data(), values.size());
    numbered_figure result;
    result.number = draw_seeded_figure(0);
    result.drawn.draws = random_draw_count();
    script_random_values(nullptr, 0);
    result.drawn.pixels = lit_pixels();
    result.drawn.only_colour_1 = only_colour(1);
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

// One figure number, whose generator the worked examples are for.
struct figure {
    explicit figure(int figure_number) : number(figure_number) {}

    int number;

    // Each case drawn by its generator, and again as the figure of this number
    // in a run, which draws one value more, the figure number's.
    void check_cases(const std::vector<figure_case>& cases) const {
        for (const auto& c : cases) {
            const pixel_set expected = c.expected();
            const drawn_figure drawn = draw_scripted(c.generator, c.script);
            EXPECT_EQ(drawn.draws, c.draws) << c.name;
            EXPECT_TRUE(drawn.only_colour_1) << c.name;
            EXPECT_EQ(drawn.pixels, expected) << c.name;

            const numbered_figure run = draw_scripted_number(number, c.script);
            EXPECT_EQ(run.number, number) << c.name << ", as figure " << number;
            EXPECT_EQ(run.drawn.draws, c.draws + 1) << c.name << ", as figure " << number;
            EXPECT_TRUE(run.drawn.only_colour_1) << c.name << ", as figure " << number;
            EXPECT_EQ(run.drawn.pixels, expected) << c.name << ", as figure " << number;
        }
    }
};

}  // namespace figure_test
