// Figure numbers 6 to 9: the open frame, the frame, the nested frames and the
// H figure.
#include <gtest/gtest.h>

#include "figure_test_support.h"
#include "figures/figures.h"

namespace {

using namespace figure_test;

// The eight pixels around the centre: a rectangle with a = b = 1.
pixel_set smallest_rectangle() { return outline(159, 99, 161, 101); }

// a is the whole part of 80 r plus 1 and b the whole part of 50 r plus 1. The frame spans columns
// 160 - a to 160 + a and rows 100 - b to 100 + b - c, and its right side stays open.
TEST(OpenFrame, WorkedExamples) {
    figure(6).check_cases({
        {"a = 21, b = 26, c = 1",
         draw_open_frame,
         {0.25F, 0.5F, 0.75F},
         [] {
             // a = 20 + 1 and b = 25 + 1 give columns 139 to 181 and a top row of 74; c = 1 lifts
             // the bottom row from 126 to 125.
             return unite({row(74, 139, 181), row(125, 139, 181), column(139, 74, 125)});
         },
         3},
        {"c = 0 for exactly 0.5",
         draw_open_frame,
         {0.25F, 0.5F, 0.5F},
         [] {
             return unite({row(74, 139, 181), row(126, 139, 181), column(139, 74, 126)});
         },
         3},
        {"at its smallest",
         draw_open_frame,
         {0, 0, 0.75F},
         [] {
             // With a = b = 1 and c = 1 the bottom row is 101 - 1 = 100, directly under the top
             // one. The left side lies wholly within these two rows.
             return unite({row(99, 159, 161), row(100, 159, 161)});
         },
         3},
        // 80 r = 78.9999962 and 50 r = 47.9999989: a = 79 and b = 48 exactly,
        // 80 and 49 in single precision.
        {"a and b from exact products",
         draw_open_frame,
         {value_of(16567500), value_of(16106127), 0},
         [] {
             // A product rounded up to 79 or 48 would make a = 80 and b = 49, moving every edge
             // out by one pixel, to columns 80 and 240 and rows 51 and 149.
             return unite({row(52, 81, 239), row(148, 81, 239), column(81, 52, 148)});
         },
         3},
    });
}

// The sizes come from the first two values as for the open frame. c then shortens the bottom and d
// the right side: a = 41, b = 13, c = 0 and d = 1 give right = 160 + 41 - 1 = 200 and bottom = 100
// + 13 = 113.
TEST(Frame, WorkedExamples) {
    figure(7).check_cases({
        {"a = 41, b = 13, c = 0, d = 1",
         draw_frame,
         {0.5F, 0.25F, 0.5F, 0.9375F},
         [] { return outline(119, 87, 200, 113); },
         4},
        {"at its smallest: a filled 2 x 2 square",
         draw_frame,
         {0, 0, 0.75F, 0.75F},
         [] { return outline(159, 99, 160, 100); },
         4},
        {"c = 1, d = 0",
         draw_frame,
         {0.5F, 0.25F, 0.75F, 0.5F},
         [] { return outline(119, 87, 201, 112); },
         4},
    });
}

TEST(NestedFrames, CountAndDraws) {
    struct count_case {
        const char* name;
        float first_value;
        std::size_t rectangles;
    };
    // The count is 15 r + 2 rounded with ties to even. The ties at 2.5 and 16.5 belong to r = 1/30
    // and 29/30, which no k / 2^24 equals, so the nearest values on either side are used.
    const count_case cases[] = {
        {"0.5: 9.5 goes to 10", 0.5F, 10},
        {"0.25: 5.75 gives 6", 0.25F, 6},
        {"just below 1/30", value_of(559240), 2},
        {"just above 1/30", value_of(559241), 3},
        // 15 r + 2 = 3.4999999: 3 exactly, 3.5 and so 4 in single precision.
        {"just below 0.1, formed exactly", value_of(1677721), 3},
        {"just below 29/30", value_of(16217975), 16},
        {"just above 29/30", value_of(16217976), 17},
        {"the largest value", value_of(16777215), 17},
    };
    for (const auto& c : cases) {
        // Each rectangle takes two values, and the zeros make all of them the smallest one. 40
        // values are enough for the largest count, 17, which needs 1 + 2 x 17 = 35.
        const drawn_figure drawn =
            draw_scripted(draw_nested_frames, padded({c.first_value}, 40, 0));
        // The rectangles cover each other, so the pixels cannot show how many there are; the draw
        // count can, such as 21 draws for 10 rectangles.
        EXPECT_EQ(drawn.draws, 1 + 2 * c.rectangles) << c.name;
        EXPECT_EQ(drawn.pixels, smallest_rectangle()) << c.name;
    }
}

TEST(NestedFrames, WorkedExamples) {
    figure(8).check_cases({
        {"two rectangles of their own sizes",
         draw_nested_frames,
         {0, 0.5F, 0.25F, 0.25F, 0.5F},
         [] {
             // The pair (0.5, 0.25) gives a = 41 and b = 13, and (0.25, 0.5) gives a = 21 and b =
             // 26. Both are centred on (160, 100), with no side shortened.
             return unite({outline(119, 87, 201, 113), outline(139, 74, 181, 126)});
         },
         5},
    });
}

// The first value gives a as in the frames and the third gives c, which moves the right upright to
// 160 + a - c. The uprights run from row 101 minus the whole part of 50 times the fifth value to
// row 101 plus that of the sixth: 0.25 and 0.5 give 101 - 12 = 89 and 101 + 25 = 126.
TEST(HFigure, WorkedExamples) {
    // The crossbar is a row of its own, because uprights that start on row 101 do not cover row
    // 100.
    const auto h_shape = [](int x1, int x2, int top, int bottom) {
        return unite({row(100, x1, x2), column(x1, top, bottom), column(x2, top, bottom)});
    };
    figure(9).check_cases({
        {"a = 41, c = 1, uprights 89..126",
         draw_h_figure,
         {0.5F, 0.3F, 0.75F, 0.6F, 0.25F, 0.5F},
         [=] { return h_shape(119, 200, 89, 126); },
         6},
        {"the second and fourth values change nothing",
         draw_h_figure,
         {0.5F, 0.9F, 0.75F, 0.1F, 0.25F, 0.5F},
         [=] { return h_shape(119, 200, 89, 126); },
         6},
        {"c = 0 for exactly 0.5",
         draw_h_figure,
         {0.5F, 0, 0.5F, 0, 0.5F, 0.5F},
         [=] { return h_shape(119, 201, 76, 126); },
         6},
        {"fifth value below 0.02: the uprights start on row 101",
         draw_h_figure,
         {0.5F, 0, 0.75F, 0, 0.01F, 0.5F},
         [=] { return h_shape(119, 200, 101, 126); },
         6},
        {"fifth and sixth below 0.02: one pixel under each end",
         draw_h_figure,
         {0.5F, 0, 0.75F, 0, 0.01F, 0.01F},
         [] {
             // Below 0.02 the product with 50 has a whole part of 0, so both ends of each upright
             // are row 101.
             return unite({row(100, 119, 200), pixel_set{{119, 101}, {200, 101}}});
         },
         6},
        {"fifth value at its largest: the top row is 52",
         draw_h_figure,
         {0, 0, 0, 0, value_of(16777215), value_of(16777215)},
         [=] { return h_shape(159, 161, 52, 150); },
         6},
    });
}

}  // namespace
