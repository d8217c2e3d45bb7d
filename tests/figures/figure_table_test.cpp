// The figure number drawn from the first random value, and the table of
// generators it selects from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "figure_test_support.h"
#include "figures/figures.h"

namespace {

using figure_test::value_of;

TEST(FigureNumber, TwelveEqualIntervalsOfTheFirstValue) {
    struct number_case {
        std::uint32_t numerator;  // the first random value times 2^24
        int figure_number;
    };
    // 2^24 / 12 = 1398101.33...: 1398101 is the last value of figure 1.
    // 15379114 / 2^24 times 12 is 10.9999995..., which a single product
    // would round up to 11 and so to figure 12.
    const number_case cases[] = {
        {0, 1},       {1398101, 1},   {1398102, 2},   {8388607, 6},
        {8388608, 7}, {15379114, 11}, {15379115, 12}, {16777215, 12},
    };
    for (const auto& c : cases) {
        const float value = value_of(c.numerator);
        script_random_values(&value, 1);
        EXPECT_EQ(draw_figure_number(), c.figure_number) << c.numerator;
        EXPECT_EQ(random_draw_count(), 1U) << c.numerator;
    }
    script_random_values(nullptr, 0);
}

TEST(FigureNumber, TableNamesTheGeneratorOfEachNumber) {
    const char* names[figure_count] = {
        "draw_dot_rectangle", "draw_mirrored_dots",  "draw_rotated_dots",
        "draw_line_stack",    "draw_cross",          "draw_open_frame",
        "draw_frame",         "draw_nested_frames",  "draw_h_figure",
        "draw_twin_bars",     "draw_diagonal_cross", "draw_even_diagonal_cross",
    };
    void (*generators[figure_count])() = {
        draw_dot_rectangle, draw_mirrored_dots, draw_rotated_dots,   draw_line_stack,
        draw_cross,         draw_open_frame,    draw_frame,          draw_nested_frames,
        draw_h_figure,      draw_twin_bars,     draw_diagonal_cross, draw_even_diagonal_cross,
    };
    for (int number = 1; number <= figure_count; ++number) {
        EXPECT_EQ(std::string(figure_generators[number - 1].name), names[number - 1]) << number;
        EXPECT_EQ(figure_generators[number - 1].draw, generators[number - 1]) << number;
    }
}

}  // namespace
